// kem-check: lints and maps kem games, with kem's own rules.
#include "check/check.hpp"
#include "check/explore.hpp"
#include "check/export.hpp"
#include "check/preview.hpp"

#include <clocale>
#include <cstdio>
#include <exception>
#include <new>
#include <string_view>

const Command check_command = {
    "kem-check",
    "usage: kem-check [lint] [--json] [--fix] [--severity LEVEL] [--ignore CHECK[,CHECK]] [DIR]\n"
    "       kem-check map [--explore] [--cluster] [--svg] [DIR]\n"
    "       kem-check export [-o FILE.html] [--title TEXT] [--author TEXT] [--lang TAG]\n"
    "                        [--font mono|serif|sans] [DIR]\n"
    "       kem-check explore [--json] [--max-states N] [--walkthroughs OUT [--clean]]\n"
    "                         [--to FILE:LINE] [DIR]\n"
    "       kem-check stats [--json] [--max-states N] [DIR]\n"
    "       kem-check preview [--port N] [DIR]\n"
    "       kem-check lsp [--stdio]",
    "Checks the game in DIR/game (DIR: the current directory by default).\n\n"
    "  lint        report what kem would do otherwise than a script looks (the\n"
    "              default), one finding a line: FILE:LINE:COL: SEVERITY: MESSAGE [CHECK]\n"
    "    --json    one JSON object a line instead\n"
    "    --fix     first repair CR LF line ends, bare carriage returns, a missing\n"
    "              last newline and blanks after lone directives\n"
    "    --severity LEVEL  show and count only findings of LEVEL (error, warning\n"
    "              or note, the default) and graver\n"
    "    --ignore CHECK[,CHECK]  report none of these checks; a line\n"
    "              \"kem-check: ignore CHECK\" silences them on the line after it\n"
    "  map         the story map in Graphviz DOT on standard output:\n"
    "              kem-check map | dot -Tsvg > map.svg\n"
    "    --svg     draw it as SVG instead, in one step\n"
    "    --explore colour it with explore's answers: maps never reached grey,\n"
    "              stuck maps and dead ends red, each ending and jump with the\n"
    "              chance that a reader choosing at random comes to it\n"
    "    --cluster group maps by the start of their names (a game of more\n"
    "              than 40 maps always is, with one arrow for each pair)\n"
    "  export      the game as one web page that plays it: FILE.html, or\n"
    "              DIR/<name of DIR>.html (needs the web player of `make web`)\n"
    "  explore     play every choice of every menu with kem's runner: the endings\n"
    "              with the fewest choices to each, what no player can reach, dead\n"
    "              ends (kem-check explore --help tells more)\n"
    "  stats       words and reading time, menus, options, maps, variables and\n"
    "              endings, and the shortest and longest ways to each ending\n"
    "              (kem-check stats --help tells more)\n"
    "  preview     serve the game's page to the browser at http://127.0.0.1:PORT/,\n"
    "              replayed at every save, with the author's panel beside it\n"
    "              (kem-check preview --help tells more)\n"
    "  lsp         a language server (LSP 3.17) on standard input and output, for\n"
    "              editors: the findings as you type, quick fixes, definitions,\n"
    "              references, renames, completion, hover, outline\n\n"
    "Exit status: 0 nothing found but notes; 1 an error or a warning found (or a\n"
    "file --fix could not write); 2 bad usage, or no game/ in DIR; 5 the output\n"
    "could not be written.\n"
    "See kem-check(1), and kem(5) for the script format.\n",
};

// No command ends by an uncaught exception: one that runs out of memory
// says so and fails.
int main(int argc, char **argv) try {
    checkOutputAtExit(check_command);
    // Characters take the cells they take on the user's terminal.
    setlocale(LC_CTYPE, "");
    std::string_view command = argc > 1 ? argv[1] : "";
    // Each subcommand reads the arguments after its name.
    if (command == "lint") {
        return runLint(argc - 1, argv + 1);
    }
    if (command == "map") {
        return runMap(argc - 1, argv + 1);
    }
    if (command == "export") {
        return runExport(argc - 1, argv + 1);
    }
    if (command == "lsp") {
        return runLsp(argc - 1, argv + 1);
    }
    if (command == "explore") {
        return runExplore(argc - 1, argv + 1);
    }
    if (command == "stats") {
        return runStats(argc - 1, argv + 1);
    }
    if (command == "preview") {
        return runPreview(argc - 1, argv + 1);
    }
    return runLint(argc, argv);
} catch (const std::exception &e) {
    fflush(stdout);
    fprintf(stderr, "kem-check: %s\n",
            dynamic_cast<const std::bad_alloc *>(&e) != nullptr ? "out of memory" : e.what());
    return 1;
}
