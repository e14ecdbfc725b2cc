// Apart from the rest because <term.h> defines macros named after every
// capability (lines, columns, ...).
#include "hardrun.hpp"

#include <curses.h>
#include <fcntl.h>
#include <term.h>
#include <unistd.h>

std::string capability(const std::string &termName, const std::string &name) {
    std::string result;
    TERMINAL *saved = cur_term;
    int devNull = open("/dev/null", O_RDWR | O_CLOEXEC);
    int status = 0;
    // setupterm makes the new entry cur_term, hence the saved pointer put back at the end.
    if (setupterm(termName.c_str(), devNull, &status) == OK) {
        std::string copy(name);
        const char *s = tigetstr(copy.data());
        // tigetstr gives null for a capability that is absent and -1 for a name that is no string
        // capability; both leave the result empty.
        if (s != nullptr && s != reinterpret_cast<char *>(-1)) {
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
