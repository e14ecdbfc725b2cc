// kem-check lint --fix: the repairs that cannot change what an author meant.
#pragma once

#include "check/finding.hpp"
#include "check/game.hpp"
#include "check/lint.hpp"

#include <vector>

// Repairs each script of the game: CR LF line ends to LF, bare CRs to
// newlines, a missing last newline, then blanks after the lone directives
// of the lines so repaired (lint's blank_fixes of them). The real file is fixed, links followed, as
// long as it lies in the game's folder: a file with one name is written whole to a new file beside
// it and renamed over it, with its owner, group and mode; one with several names (or whose owner a
// new file cannot have) is written in place. Returns one finding of severity "fixed" per change; a
// file that cannot be written is named on standard error and left as it was, and failed is set. The
// game then holds the fixed texts, so what is left can be linted without reading the files again.
std::vector<Finding> fixGame(Game &game, bool &failed);
