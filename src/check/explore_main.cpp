// Until kem-check's own main dispatches to it: the explorer on its own.
#include "check/explore.hpp"

int main(int argc, char **argv) {
    return runExplore(argc, argv);
}
