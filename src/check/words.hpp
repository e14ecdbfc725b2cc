// The names of kem's directives, for telling a slip of the pen from a note.
#pragma once

#include <string_view>

// True when word is exactly one of kem's directives.
bool isDirective(std::string_view word);

// The directive that word is a case slip of, or one letter away from (one
// added, dropped, changed, or two swapped); empty when there is none.
std::string_view closestDirective(std::string_view word);

// True when kem refuses the map name: a part of it between slashes is "..".
bool isUnsafeName(std::string_view map);
