// The command line as kem, kem-play and kem-check all read it: --help and
// --version, usage errors, option values, and the folder DIR that holds
// game/. Everything here happens before a program touches the terminal.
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

// --help (or -h): the usage and the help on standard output, exit 0.
// --version: "NAME VERSION" on standard output, exit 0. Returns for any
// other argument.
void answerHelpOrVersion(const Command &command, std::string_view arg);

// "NAME: WHY" and the usage on standard error, then exit status 2.
[[noreturn]] void failUsage(const Command &command, const char *format, ...)
    __attribute__((format(printf, 2, 3)));

// Whether arg is written as an option: "-" alone and "" are operands (a
// DIR), as are all arguments after "--".
bool isOption(std::string_view arg);

// The value of argv[i] when it is "OPTION VALUE" (i then moves onto VALUE)
// or "OPTION=VALUE"; null when argv[i] is another option. OPTION without a
// value is a usage error.
const char *takeValue(const Command &command, int argc, char **argv, int &i,
                      std::string_view option);

// A decimal number without sign that fits 64 bits.
bool parseCount(const char *text, uint64_t &value);

// The command line of a program whose one operand is DIR: answers --help
// and --version, fails on anything else but one DIR. Returns DIR, or null
// when none is given.
const char *takeOnlyDir(const Command &command, int argc, char **argv);

// Makes DIR the working folder, so that game/ is found in it; a DIR that
// cannot be entered is a usage error. A null DIR leaves the folder as it is.
void enterDir(const Command &command, const char *dir);
