// The author's word that a finding of explore is meant: a comment line
// "kem-check: ignore CHECK" above the line it speaks of, as lint reads them
// (comment lines in a row all speak of the line after the last). A dead
// end is silenced above its menu's .list line too, and a finding of a
// whole map (stuck-map, map-never-reached) by the comment lines that open
// its script.
#pragma once

#include "check/explore.hpp"

#include <map>
#include <string>
#include <vector>

// A script as the comments are read in it.
struct CommentedScript {
    std::vector<std::string> lines;
    std::vector<bool> in_desc; // by line: inside a description as written
};

// The scripts read so far.
struct SilenceReader {
    std::map<std::string, CommentedScript> scripts; // by file, "game/start.kem"
};

// Whether a comment silences check at line (from 1) of file.
bool isSilenced(SilenceReader &reader, const std::string &file, int32_t line,
                const std::string &check);

// Takes out of the report the dead ends, maps never reached, options never
// shown and lines never run that comments silence.
void dropSilenced(ExploreReport &report);
