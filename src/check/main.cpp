// kem-check: lints and maps kem games, with kem's own rules.
#include "check/check.hpp"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

void failUsage(const char *format, ...) {
    va_list args;
    va_start(args, format);
    fputs("kem-check: ", stderr);
    vfprintf(stderr, format, args);
    va_end(args);
    fprintf(stderr, "\n%s\n", check_usage);
    exit(2);
}

namespace {

void printHelp() {
    printf("%s\n\n"
           "Checks the game in DIR/game (DIR: the current directory by default).\n\n"
           "  lint           report what kem would do otherwise than the script looks\n"
           "                 (the default), one finding a line:\n"
           "                 FILE:LINE:COL: SEVERITY: MESSAGE [CHECK]\n"
           "    --json       one JSON object a line instead\n"
           "    --fix        repair line ends and blanks after lone directives first\n"
           "  map            the story map in Graphviz DOT on standard output:\n"
           "                 kem-check map | dot -Tsvg > map.svg\n\n"
           "Exit status: 0 nothing found; 1 something found; 2 bad usage, or no game/ in DIR.\n",
           check_usage);
}

} // namespace

int main(int argc, char **argv) {
    std::string_view command = argc > 1 ? argv[1] : "";
    if (command == "--help" || command == "-h") {
        printHelp();
        return 0;
    }
    // Each subcommand gets the arguments after its name.
    if (command == "lint") {
        return runLint(argc - 1, argv + 1);
    }
    if (command == "map") {
        return runMap(argc - 1, argv + 1);
    }
    return runLint(argc, argv);
}
