// The preview's port, in kem-check's library: the language server names the
// preview's page at a line of a map without a server of its own.
#include "check/preview.hpp"

#include <cstdint>

int defaultPort(const std::string &folder) {
    uint32_t digest = 2166136261u; // FNV-1a
    for (char c : folder) {
        digest = (digest ^ static_cast<unsigned char>(c)) * 16777619u;
    }
    return 49152 + static_cast<int>(digest % 16384u);
}
