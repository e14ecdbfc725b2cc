// A script's shape as kem pairs its blocks, for an editor's outline, folds
// and colours: a description runs to the line that spells .dend, a menu to
// its .lend, an option's body to the .tpo that the list machine counts, and
// an .if to the first .fi after it (blocks do not nest). A block kem never
// closes runs to where kem ends it: the end of its map or option body.
#pragma once

#include "check/game.hpp"

#include <cstdint>
#include <string>
#include <vector>

enum class BlockKind { name, desc, list, option, cond };

struct Block {
    BlockKind kind = BlockKind::name;
    int32_t first = 0; // lines from 0, both included
    int32_t last = 0;
    std::string label;           // the name, the option's label, a description's first words
    std::vector<Block> children; // a menu's options; an option's body
};

// What kem makes of a span of a line: the kinds an editor colours.
enum class TokenType {
    directive, // a directive kem acts on
    variable,
    map,
    text, // shown to the player: a name, a label, a description's line
    note, // a line kem ignores
    trap, // looks like a directive, and kem reads it as text or a note
};

struct Token {
    int32_t line = 0; // from 0
    size_t start = 0; // bytes in the line
    size_t end = 0;   // just past
    TokenType type = TokenType::note;
};

struct Outline {
    std::vector<Block> blocks; // top level of the map
    std::vector<Block> conds;  // every .if block, flat, for folding
    std::vector<Token> tokens; // by line, then start; none overlap
    std::vector<bool> in_desc; // per line: a description's text (or its .dend)
};

// The outline of a script, read as kem reads it.
Outline outlineScript(const Script &script);
