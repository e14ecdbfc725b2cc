// Until kem-check's own main dispatches to it: the explorer on its own,
// called as "kem-explore explore ...".
#include "check/explore.hpp"

#include <cstring>

int main(int argc, char **argv) {
    if (argc > 1 && strcmp(argv[1], "explore") == 0) {
        return runExplore(argc - 1, argv + 1);
    }
    return runExplore(argc, argv);
}
