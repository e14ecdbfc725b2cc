// The names of kem's directives, for telling a slip of the pen from a note.
#pragma once

#include "core/directives.hpp"

#include <string_view>
#include <vector>

// The runner's entry for word when it is exactly one of kem's directives,
// else null.
const DirectiveInfo *findDirective(std::string_view word);

inline bool isDirective(std::string_view word) {
    return findDirective(word) != nullptr;
}

// The directive that word is a case slip of, or one letter away from (one
// added, dropped, changed, or two swapped); empty when there is none.
std::string_view closestDirective(std::string_view word);

// True when kem refuses the map name: a part of it between slashes is "..".
bool isUnsafeName(std::string_view map);

// The name among names that word is most likely a slip of: one edit away
// (two for words of six bytes or more), the first of the nearest; empty
// when none is that near. Each name compared costs one unit of budget;
// with none left, nothing more is suggested.
std::string_view closestName(std::string_view word, const std::vector<std::string_view> &names,
                             long &budget);
