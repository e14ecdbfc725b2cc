// The names of every check kem-check reports, for telling a name given on
// the command line from a slip of the pen. A check added to lint or to
// explore is added here, and to the README's tables, which the tests read
// against this list.
#pragma once

#include <string_view>

constexpr std::string_view check_names[] = {
    // lint
    "crlf", "bare-cr", "last-newline", "unknown-directive", "directive-text", "else-blank",
    "fi-blank", "cond-mid-line", "outside-list", "blank-text", "desc-unclosed", "list-unclosed",
    "opt-unclosed", "if-unclosed", "if-nested", "without-if", "if-in-desc", "hidden-option",
    "no-effect", "go-missing", "go-path", "unreachable", "unreadable", "condition", "and-not-flag",
    "unset-variable", "unused-variable", "stuck", "desc-replaced", "desc-tall", "desc-wide",
    "label-wide", "menu-long", "menu-deep",
    // explore
    "missing-map", "stuck-map", "dead-end", "map-never-reached", "option-never-shown",
    "line-never-run"};

constexpr bool isCheckName(std::string_view name) {
    for (std::string_view known : check_names) {
        if (known == name) {
            return true;
        }
    }
    return false;
}
