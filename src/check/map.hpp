// kem-check map: the story map in Graphviz DOT.
#pragma once

#include "check/game.hpp"
#include "check/lint.hpp"

#include <cstdio>

struct MapOptions {
    // The explorer's answers, when the map is coloured by them: maps never
    // reached grey, stuck maps and dead ends red, each ending with its
    // chance, each arrow with the chance a reader takes it.
    const ExploreReport *explored = nullptr;
    // Group maps into clusters by their names even in a small game.
    bool cluster = false;
};

// A game of more maps than this is drawn in clusters, one arrow for each
// pair of maps.
constexpr size_t large_map_count = 40;

// A node per map (start marked, maps no chain of jumps reaches in grey), an
// edge per .go labelled with its option and the conditions around it, red
// dashed edges to maps with no file, and edges to a circle for each .win
// and .die line, labelled with its map and line.
int writeMap(FILE *out, const Game &game, const Analysis &analysis, const MapOptions &options = {});

// The cluster a map is drawn in: its folder ("rooms" for rooms/cellar), or
// the start of its name before a digit, '-', '_' or '.' ("cave" for cave-2,
// "room" for room12); empty when the name has none.
std::string clusterOf(const std::string &map);

// The DOT text drawn as SVG: by Graphviz's library where kem-check was
// built with it, else by running dot. Returns false, with why, when it
// cannot be drawn.
bool renderSvg(const std::string &dot, std::string &svg, std::string &why);
