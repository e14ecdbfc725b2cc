// What the language server's answers to requests share. Every answer about
// a game starts from a place in an open map and reads the analysis of the
// game as the editor holds it: the uses lint recorded where kem acts on a
// name, and the outline of each map, so that a name in a description's text
// (which kem shows and never acts on) is never taken for one kem reads.
// Nothing here keeps a pointer past the view it came from: a Place and the
// uses found point into the server's GameView, valid until it is analysed
// again.
#pragma once

#include "check/lsp_server.hpp"
#include "core/directives.hpp"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// The error code of a request that cannot be carried out as asked.
constexpr int request_failed = -32803;

// A position in an open map: its game's view, the script, and where.
struct Place {
    GameView *view = nullptr;
    const Script *script = nullptr;
    size_t index = 0; // of the script in the view
    int32_t line = 0; // from 0
    size_t byte = 0;  // in the line
};

// The place that params (a textDocument, and a position unless
// with_position is false) name. False when no game holds the document, or
// the position is not in it.
bool findPlace(LspServer &server, const nlohmann::json &params, Place &place,
               bool with_position = true);

// The uses of names lint recorded in the place's script.
const std::vector<NameUse> &usesOf(const Place &place);

// The use under the cursor: on its name, or just after it; null for none.
const NameUse *findUse(const Place &place);

// A use of a variable (set or tested), not a jump to a map.
bool isVariable(const NameUse &use);

// Every use in the game that keep accepts, with the index of the script it
// stands in.
template <typename Keep>
std::vector<std::pair<size_t, const NameUse *>> findUses(const GameView &view, Keep keep) {
    std::vector<std::pair<size_t, const NameUse *>> found;
    for (size_t i = 0; i < view.analysis.maps.size(); i++) {
        for (const NameUse &use : view.analysis.maps[i].uses) {
            if (keep(use)) {
                found.emplace_back(i, &use);
            }
        }
    }
    return found;
}

// The LSP locations of uses, in their order.
nlohmann::json locationsOf(const GameView &view,
                           const std::vector<std::pair<size_t, const NameUse *>> &uses,
                           Encoding encoding);

// An empty LSP range at the start of an editor's line (from 0).
nlohmann::json lineStart(int32_t line);

// An LSP text edit that puts text in place of range.
nlohmann::json textEdit(nlohmann::json range, const std::string &text);

// The name holds a blank or a control character: kem would read it as
// another name, or not as one.
bool hasBlankOrControl(const std::string &name);

// What a directive does, in a line of words (lsp_hover.cpp).
const char *describeDirective(Directive d);
