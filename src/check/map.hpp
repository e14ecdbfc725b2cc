// kem-check map: the story map in Graphviz DOT.
#pragma once

#include "check/game.hpp"
#include "check/lint.hpp"

#include <cstdio>

// A node per map (start marked, maps no chain of jumps reaches in grey), an
// edge per .go labelled with its option and the conditions around it, red
// dashed edges to maps with no file, and edges to a win and a death node.
int writeMap(FILE *out, const Game &game, const Analysis &analysis);
