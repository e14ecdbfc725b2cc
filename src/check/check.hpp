// kem-check's subcommands. Each takes the arguments from its name on (argv[0]
// is the subcommand's name, or the program's for the default lint) and
// returns the program's exit status.
#pragma once

#include "core/cmdline.hpp"

int runLint(int argc, char **argv);
int runMap(int argc, char **argv);
int runStats(int argc, char **argv);
// kem-check lsp: the language server on standard input and output.
int runLsp(int argc, char **argv);

extern const Command check_command;
