// Kept apart because <term.h> defines macros named after every capability
// (lines, columns, ...), which would clash with ordinary names elsewhere.
#include "vtterm.hpp"

#include <curses.h>
#include <fcntl.h>
#include <term.h>
#include <unistd.h>

namespace {

std::string capString(const char *name) {
    // tigetstr takes a non-const name in older headers.
    std::string copy(name);
    const char *s = tigetstr(copy.data());
    // tigetstr gives null for a capability the terminal lacks and -1 for a name that is no string
    // capability; both become an empty string.
    if (s == nullptr || s == reinterpret_cast<char *>(-1)) {
        return {};
    }
    return s;
}

} // namespace

TermKeys readTermKeys(const std::string &termName) {
    TermKeys keys;
    // setupterm replaces the global cur_term, so the caller's terminal is kept here and put back
    // on success and failure alike.
    TERMINAL *saved = cur_term;
    int devNull = open("/dev/null", O_RDWR | O_CLOEXEC);
    int status = 0;
    // Given a status pointer, setupterm returns an error for an unknown terminal instead of ending
    // the process.
    if (setupterm(termName.c_str(), devNull, &status) == OK) {
        keys.up = capString("kcuu1");
        keys.down = capString("kcud1");
        keys.backspace = capString("kbs");
        keys.page_up = capString("kpp");
        keys.page_down = capString("knp");
        keys.home = capString("khome");
        keys.end = capString("kend");
        // Frees the entry just loaded; the keys already hold their own copies.
        del_curterm(cur_term);
    }
    set_curterm(saved);
    if (devNull >= 0) {
        close(devNull);
    }
    return keys;
}

// Empty both for an unknown terminal and for a capability it lacks.
std::string capability(const std::string &termName, const std::string &name) {
    std::string result;
    TERMINAL *saved = cur_term;
    int devNull = open("/dev/null", O_RDWR | O_CLOEXEC);
    int status = 0;
    if (setupterm(termName.c_str(), devNull, &status) == OK) {
        std::string copy(name);
        const char *s = tigetstr(copy.data());
        if (s != nullptr && s != reinterpret_cast<char *>(-1)) {
            // Copied before del_curterm frees what s points into.
            result = s;
        }
        del_curterm(cur_term);
    }
    set_curterm(saved);
    if (devNull >= 0) {
        close(devNull);
    }
    return result;
}
