/*
 * Turns argv into options, values and one operand, and ends the process itself on bad usage, so
 * callers get no error codes to check. nextOption advances the index in ArgWalk, and takeValue
 * moves that same index past a value it consumes, which is why the loop never sees the value as a
 * DIR. The exits made here go through exit, so once checkOutputAtExit has registered finishOutput,
 * that handler can still replace their status.
 */
#include "core/cmdline.hpp"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#ifndef KEM_VERSION
#error "KEM_VERSION comes from the project's version in CMakeLists.txt"
#endif

const char *const kem_version = KEM_VERSION;

namespace {

// Kept at file level because an atexit handler takes no arguments.
const char *output_program = nullptr;

// Output cut short must not pass for output written: whatever status the
// program chose, a stream that failed makes it io_failure_status.
void finishOutput() {
    // Cleared so that a stale errno is not reported as the reason. When only ferror reports an
    // earlier failed write, reason stays 0 and the message goes without one.
    errno = 0;
    bool failed = fflush(stdout) != 0 || ferror(stdout) != 0;
    int reason = errno;
    if (fclose(stdout) != 0 && !failed) {
        failed = true;
        reason = errno;
    }
    if (failed) {
        if (reason != 0) {
            fprintf(stderr, "%s: error writing standard output: %s\n", output_program,
                    strerror(reason));
        } else {
            fprintf(stderr, "%s: error writing standard output\n", output_program);
        }
    }
    if (fflush(stderr) != 0 || ferror(stderr) != 0) {
        failed = true;
    }
    if (failed) {
        // exit must not be called again from an atexit handler; _exit sets the new status at once
        // but flushes nothing, hence the stderr flush above.
        _exit(io_failure_status);
    }
}

} // namespace

void checkOutputAtExit(const Command &command) {
    output_program = command.name;
    atexit(finishOutput);
}

void answerHelpOrVersion(const Command &command, std::string_view arg) {
    if (arg == "--help" || arg == "-h") {
        printf("%s\n\n%s", command.usage, command.help);
        exit(fflush(stdout) == 0 ? 0 : io_failure_status);
    }
    if (arg == "--version") {
        printf("%s %s\n", command.name, kem_version);
        exit(fflush(stdout) == 0 ? 0 : io_failure_status);
    }
}

void failUsage(const Command &command, const char *format, ...) {
    va_list args;
    va_start(args, format);
    fprintf(stderr, "%s: ", command.name);
    vfprintf(stderr, format, args);
    fprintf(stderr, "\n%s\n", command.usage);
    va_end(args);
    exit(2);
}

bool isOption(std::string_view arg) {
    return arg.size() >= 2 && arg[0] == '-';
}

const char *takeValue(const Command &command, int argc, char **argv, int &i,
                      std::string_view option) {
    std::string_view arg = argv[i];
    // substr clamps to the argument's length, so a shorter argument simply compares unequal.
    if (arg.substr(0, option.size()) != option) {
        return nullptr;
    }
    if (arg.size() == option.size()) {
        if (i + 1 >= argc) {
            failUsage(command, "%s needs a value", argv[i]);
        }
        i += 1;
        return argv[i];
    }
    // For option "--max", "--max=7" gives "7" and "--max=" gives an empty string, while
    // "--maximum" falls through to null.
    if (arg[option.size()] == '=') {
        return argv[i] + option.size() + 1;
    }
    return nullptr;
}

bool parseCount(const char *text, uint64_t &value) {
    if (*text == '\0') {
        return false;
    }
    value = 0;
    for (const char *c = text; *c != '\0'; c++) {
        if (*c < '0' || *c > '9') {
            return false;
        }
        auto digit = static_cast<uint64_t>(*c - '0');
        // Tests before multiplying, so value cannot wrap: 18446744073709551615 passes, but a last
        // digit of 6 lowers the limit to 1844674407370955160 and is refused. On failure value may
        // hold the digits read so far.
        if (value > (UINT64_MAX - digit) / 10) {
            return false;
        }
        value = value * 10 + digit;
    }
    return true;
}

bool nextOption(ArgWalk &walk) {
    // Incrementing first skips the program name, as i starts at 0.
    while (++walk.i < walk.argc) {
        std::string_view arg = walk.argv[walk.i];
        if (walk.options_done || !isOption(arg)) {
            if (walk.dir != nullptr) {
                failUsage(walk.command, "%s", walk.second_dir);
            }
            walk.dir = walk.argv[walk.i];
        } else if (arg == "--") {
            walk.options_done = true;
        } else {
            answerHelpOrVersion(walk.command, arg);
            walk.option = arg;
            return true;
        }
    }
    return false;
}

const char *optionValue(ArgWalk &walk, std::string_view option) {
    return takeValue(walk.command, walk.argc, walk.argv, walk.i, option);
}

void failOption(const ArgWalk &walk) {
    // Still names the option itself, since optionValue leaves i alone when it returns null.
    failUsage(walk.command, "unknown option %s", walk.argv[walk.i]);
}

const char *takeOnlyDir(const Command &command, int argc, char **argv) {
    ArgWalk walk{.command = command, .argc = argc, .argv = argv};
    while (nextOption(walk)) {
        failOption(walk);
    }
    return walk.dir;
}

void enterDir(const Command &command, const char *dir) {
    if (dir != nullptr && chdir(dir) != 0) {
        failUsage(command, "cannot enter %s: %s", dir, strerror(errno));
    }
}
