// The names of kem's directives, for telling a slip of the pen from a note.
#pragma once

#include "core/directives.hpp"

#include <string_view>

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
