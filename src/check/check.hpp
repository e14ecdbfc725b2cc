// kem-check's subcommands. Each takes the arguments after its name and
// returns the program's exit status.
#pragma once

int runLint(int argc, char **argv);
int runMap(int argc, char **argv);

// The usage lines, without a final newline.
constexpr const char *check_usage = "usage: kem-check [lint] [--json] [--fix] [DIR]\n"
                                    "       kem-check map [DIR]";

// Exit status 2 with the reason and the usage on standard error.
[[noreturn]] void failUsage(const char *format, ...) __attribute__((format(printf, 1, 2)));
