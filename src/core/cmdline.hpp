// The command line as kem, kem-play and kem-check all read it: --help and
// --version, usage errors, option values, and the folder DIR that holds
// game/. Everything here happens in a program's main before it touches the
// terminal and before any game: the one part of the core that ends the
// program itself (--help, --version, a usage error, output that could not
// be written), each function that can do so saying "ends the program".
#pragma once

#include <cstdint>
#include <string_view>

// The version of all three programs, set in one place: CMakeLists.txt.
extern const char *const kem_version;

struct Command {
    const char *name;  // as the user types it: "kem-play"
    const char *usage; // "usage: kem-play [--json] ... [DIR]"; may span lines, no last newline
    const char *help;  // what --help prints after the usage and a blank line; ends in a newline
};

// The exit status of every program whose output could not be written.
constexpr int io_failure_status = 5;

// From now on, the program ends with io_failure_status, saying so on standard
// error, when standard output cannot be written in full: it is flushed and
// closed when the program exits, however it exits. Call it first in main.
void checkOutputAtExit(const Command &command);

// --help (or -h): the usage and the help on standard output, then ends the
// program with status 0. --version: "NAME VERSION" on standard output, then
// ends the program with status 0. Returns for any other argument.
void answerHelpOrVersion(const Command &command, std::string_view arg);

// "NAME: WHY" and the usage on standard error, then ends the program with
// status 2.
[[noreturn]] void failUsage(const Command &command, const char *format, ...)
    __attribute__((format(printf, 2, 3)));

// Whether arg is written as an option: "-" alone and "" are operands (a
// DIR), as are all arguments after "--".
bool isOption(std::string_view arg);

// A walk over a command line as every tool reads one: options and at most
// one DIR in any order, "--" ending the options, --help and --version
// answered wherever they stand. A tool loops over nextOption, takes the
// options it knows, and hands any other to failOption:
//
//     ArgWalk walk{.command = my_command, .argc = argc, .argv = argv};
//     while (nextOption(walk)) {
//         if (walk.option == "--json") { ... }
//         else if (const char *n = optionValue(walk, "--max")) { ... }
//         else failOption(walk);
//     }
struct ArgWalk {
    const Command &command;
    int argc;
    char **argv;
    // The usage error for a second DIR.
    const char *second_dir = "only one DIR can be given";
    int i = 0;                    // argv[i] is the argument read last
    bool options_done = false;    // "--" was read: the rest are operands
    const char *dir = nullptr;    // the DIR given, or null
    std::string_view option = {}; // the option nextOption stopped at
};

// Reads on to the next option and returns true, taking DIR and "--" on the
// way; answers --help and --version, which ends the program (see
// answerHelpOrVersion), and a second DIR is a usage error. False once
// every argument is read.
bool nextOption(ArgWalk &walk);

// The value of the current option when it is OPTION, as takeValue reads it
// (the walk then moves past a value given as the next argument; an option
// without its value is a usage error, which ends the program); null when
// the current option is another one.
const char *optionValue(ArgWalk &walk, std::string_view option);

// "unknown option", for the current option: a usage error, which ends the
// program.
[[noreturn]] void failOption(const ArgWalk &walk);

// A decimal number without sign that fits 64 bits.
bool parseCount(const char *text, uint64_t &value);

// The command line of a program whose one operand is DIR: answers --help
// and --version, and ends the program with a usage error on anything else
// but one DIR. Returns DIR, or null when none is given.
const char *takeOnlyDir(const Command &command, int argc, char **argv);

// Makes DIR the working folder, so that game/ is found in it; a DIR that
// cannot be entered is a usage error, which ends the program. A null DIR
// leaves the folder as it is.
void enterDir(const Command &command, const char *dir);
