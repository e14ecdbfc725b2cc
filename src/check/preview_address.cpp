// Where a preview listens, and the names it answers to: kept apart from
// its server so that the language server can name the preview's page
// without linking the HTTP library.
#include "check/preview.hpp"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <string>

namespace {

bool isSameText(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return tolower(static_cast<unsigned char>(x)) ==
                      tolower(static_cast<unsigned char>(y));
           });
}

} // namespace

bool isOwnHost(std::string_view host, int port) {
    std::string suffix = ":" + std::to_string(port);
    if (!host.ends_with(suffix)) {
        return false;
    }
    std::string_view name = host.substr(0, host.size() - suffix.size());
    return name == "127.0.0.1" || isSameText(name, "localhost");
}

int defaultPort(const std::string &folder) {
    uint32_t digest = 2166136261u; // FNV-1a
    for (char c : folder) {
        digest = (digest ^ static_cast<unsigned char>(c)) * 16777619u;
    }
    return 49152 + static_cast<int>(digest % 16384u);
}
