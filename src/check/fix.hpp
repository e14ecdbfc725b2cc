// kem-check lint --fix: the repairs that cannot change what an author meant.
#pragma once

#include "check/finding.hpp"
#include "check/game.hpp"
#include "check/lint.hpp"

#include <vector>

// Repairs each script of the game: CR LF line ends to LF, a missing last
// newline, blanks after the lone directives of blank_fixes. Each changed
// file is written whole to a new file beside it, then renamed over it, with
// its permissions kept. Returns one finding of severity "fixed" per change;
// a file that cannot be written is named on standard error and left as it
// was, and failed is set.
// The game then holds the fixed texts, so what is left can be linted
// without reading the files again.
std::vector<Finding> fixGame(Game &game, const Analysis &analysis, bool &failed);
