// What an editor draws from a map's outline: its symbols (the name, the
// descriptions, the menus and their options), the game's maps and options
// for a search across the workspace, the folds, and the semantic tokens.
// Tokens never overlap and stop where the editor's line does (at a CR
// alone).
#include "check/lsp_answers.hpp"

#include <algorithm>
#include <set>
#include <string>
#include <sys/stat.h>
#include <vector>

using nlohmann::json;

namespace {

// The values index the tokenTypes array in semanticLegend, so the two lists must keep the same
// order; a type inserted in only one of them shifts the colours of those after it.
enum class TokenCode { keyword, variable, name_space, string, comment };

// A note and a trap share one code; answerSemanticTokens tells them apart by the modifier it sends
// with a trap.
int codeOf(TokenType type) {
    switch (type) {
    case TokenType::directive:
        return static_cast<int>(TokenCode::keyword);
    case TokenType::variable:
        return static_cast<int>(TokenCode::variable);
    case TokenType::map:
        return static_cast<int>(TokenCode::name_space);
    case TokenType::text:
        return static_cast<int>(TokenCode::string);
    case TokenType::note:
    case TokenType::trap:
        return static_cast<int>(TokenCode::comment);
    }
    return 0;
}

// Appends one symbol per block to out and recurses to nest the children, so the result has the
// shape of the outline's tree.
void addSymbols(const Script &script, const std::vector<Block> &blocks, Encoding encoding,
                json &out) {
    for (const Block &block : blocks) {
        auto last = static_cast<size_t>(block.last);
        // A byte column from 1, just past the line's last byte: a line of 5 bytes gives 6.
        auto end_col = last < script.lines.size() ? script.lines[last].len + 1 : 1;
        // Block lines count from 0 but makeRange counts from 1, hence last + 1. Only the end of
        // the range it makes is used.
        json range = {
            {"start", {{"line", findClientLine(script, block.first)}, {"character", 0}}},
            {"end", makeRange(script, block.last + 1, end_col, end_col, encoding)["end"]}};
        std::string name = block.label;
        // For a label of blanks alone the search gives npos, and erase then empties the name, so
        // the fallbacks below apply to it too.
        name.erase(0, name.find_first_not_of(" \t"));
        // An LSP SymbolKind number; a cond block keeps this default.
        int kind = 15;
        switch (block.kind) {
        case BlockKind::name:
            kind = 7;
            name = name.empty() ? "(name)" : name;
            break;
        case BlockKind::desc:
            kind = 15;
            name = name.empty() ? "(description)" : name;
            break;
        case BlockKind::list:
            kind = 18;
            break;
        case BlockKind::option:
            kind = 12;
            name = name.empty() ? "(option)" : name;
            break;
        case BlockKind::cond:
            break;
        }
        // LSP wants selectionRange inside range, so both start from the block's first line.
        json symbol = {{"name", name},
                       {"kind", kind},
                       {"range", range},
                       {"selectionRange", lineStart(findClientLine(script, block.first))}};
        json children = json::array();
        addSymbols(script, block.children, encoding, children);
        if (!children.empty()) {
            symbol["children"] = children;
        }
        out.push_back(symbol);
    }
}

// Walks the whole tree, going into blocks that don't match as well, since a matching option may
// sit at any depth below them.
void addOptionSymbols(const GameView &view, const Script &script, const std::vector<Block> &blocks,
                      const std::string &query, json &out) {
    for (const Block &block : blocks) {
        std::string label = block.label;
        label.erase(0, label.find_first_not_of(" \t"));
        // Ignores case for ASCII letters only; other bytes, such as those of UTF-8 characters,
        // must match exactly. An empty query matches every label.
        auto holds = [&](const std::string &name) {
            auto lower = [](std::string s) {
                std::transform(s.begin(), s.end(), s.begin(), [](char c) {
                    return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
                });
                return s;
            };
            return lower(name).find(lower(query)) != std::string::npos;
        };
        if (block.kind == BlockKind::option && !label.empty() && holds(label)) {
            out.push_back({{"name", label},
                           {"kind", 12},
                           {"containerName", script.map},
                           {"location",
                            {{"uri", scriptUri(view, script)},
                             {"range", lineStart(findClientLine(script, block.first))}}}});
        }
        addOptionSymbols(view, script, block.children, query, out);
    }
}

// rows holds the editor's line for each script line and one entry past the last, so rows[last + 1]
// exists whenever last is a line of the script.
void addFolds(const Script &script, const std::vector<int32_t> &rows,
              const std::vector<Block> &blocks, json &out) {
    for (const Block &block : blocks) {
        auto first = static_cast<size_t>(block.first);
        auto last = static_cast<size_t>(block.last);
        if (block.last > block.first && last < script.lines.size()) {
            // To the editor's last line of the block's last line.
            out.push_back({{"startLine", rows[first]}, {"endLine", rows[last + 1] - 1}});
        }
        addFolds(script, rows, block.children, out);
    }
}

} // namespace

json semanticLegend() {
    // Clients get only indexes into these arrays: tokenTypes in TokenCode's order, and modifiers
    // as bits, where "deprecated" is bit 0.
    return {{"tokenTypes", {"keyword", "variable", "namespace", "string", "comment"}},
            {"tokenModifiers", {"deprecated"}}};
}

json answerDocumentSymbols(LspServer &server, const json &params) {
    Place place;
    if (!findPlace(server, params, place, false)) {
        return json::array();
    }
    json out = json::array();
    addSymbols(*place.script, place.view->outlines[place.index].blocks, server.encoding, out);
    return out;
}

json answerWorkspaceSymbols(LspServer &server, const json &params) {
    std::string query = params.value("query", "");
    // A set, so that a game with several maps open, or one that is also the workspace's root, is
    // searched once.
    std::set<std::string> dirs;
    for (const auto &[path, doc] : server.documents) {
        if (std::string dir = findGameDir(server, path); !dir.empty()) {
            dirs.insert(dir);
        }
    }
    if (!server.root.empty()) {
        struct stat st {};
        // The root counts as a game only if it holds a game folder; this finds its maps even when
        // none is open.
        if (stat((server.root + "/game").c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
            dirs.insert(server.root);
        }
    }
    json out = json::array();
    for (const std::string &dir : dirs) {
        const GameView &view = viewGame(server, dir);
        for (size_t i = 0; i < view.game.scripts.size(); i++) {
            const Script &script = view.game.scripts[i];
            if (script.map.find(query) != std::string::npos) {
                out.push_back(
                    {{"name", script.map},
                     {"kind", 2},
                     {"location", {{"uri", scriptUri(view, script)}, {"range", lineStart(0)}}}});
            }
            // Options are searched whether or not the map's own name matched.
            addOptionSymbols(view, script, view.outlines[i].blocks, query, out);
        }
    }
    return out;
}

json answerFolding(LspServer &server, const json &params) {
    Place place;
    if (!findPlace(server, params, place, false)) {
        return json::array();
    }
    const Outline &outline = place.view->outlines[place.index];
    json out = json::array();
    std::vector<int32_t> rows = findClientLines(*place.script);
    addFolds(*place.script, rows, outline.blocks, out);
    addFolds(*place.script, rows, outline.conds, out);
    return out;
}

json answerSemanticTokens(LspServer &server, const json &params) {
    Place place;
    if (!findPlace(server, params, place, false)) {
        return {{"data", json::array()}};
    }
    const Script &script = *place.script;
    // A copy, because name uses are added and sorted in with the tokens while the view's outline
    // must stay as it is.
    std::vector<Token> tokens = place.view->outlines[place.index].tokens;
    for (const NameUse &use : usesOf(place)) {
        // Name uses count lines and columns from 1, tokens from 0.
        tokens.push_back(Token{use.line - 1, static_cast<size_t>(use.col - 1),
                               static_cast<size_t>(use.end_col - 1),
                               isVariable(use) ? TokenType::variable : TokenType::map});
    }
    // Stable, so where two tokens start at the same byte the outline's stays ahead of the name use
    // and wins the overlap check below.
    std::stable_sort(tokens.begin(), tokens.end(), [](const Token &a, const Token &b) {
        return a.line != b.line ? a.line < b.line : a.start < b.start;
    });
    std::vector<int32_t> rows = findClientLines(script);
    json data = json::array();
    int32_t last_line = 0;
    int32_t last_start = 0;
    int32_t covered_line = -1;
    size_t covered_to = 0;
    for (const Token &token : tokens) {
        // After a token over bytes 4 to 10, one starting at 6 is dropped and one starting at 10 is
        // kept.
        if (token.line == covered_line && token.start < covered_to) {
            continue; // tokens may not overlap
        }
        std::string_view s = lineText(script, script.lines[static_cast<size_t>(token.line)]);
        size_t end = std::min(token.end, s.size());
        // Up to a CR alone, where the editor's line ends.
        size_t cr = s.substr(0, end).find('\r', token.start);
        end = cr == std::string_view::npos ? end : cr;
        int32_t row = rows[static_cast<size_t>(token.line)];
        int32_t start = unitsBefore(s, token.start, server.encoding);
        // With a CR in the line, the token may lie on a later editor line than the script line's
        // first, so row and column both come from makeRange.
        if (s.find('\r') != std::string_view::npos) {
            json from = makeRange(script, token.line + 1, static_cast<int32_t>(token.start) + 1,
                                  static_cast<int32_t>(token.start) + 1, server.encoding)["start"];
            row = from["line"].get<int32_t>();
            start = from["character"].get<int32_t>();
        }
        // The test keeps the unsigned subtraction from wrapping and substr from starting past the
        // line's end, as end is at most s.size().
        int32_t length = end > token.start ? unitsBefore(s.substr(token.start), end - token.start,
                                                         server.encoding)
                                           : 0;
        // Skipped before any state changes, so an empty token neither hides a later one nor shifts
        // the next deltas.
        if (length <= 0) {
            continue;
        }
        covered_line = token.line;
        covered_to = end;
        // LSP sends each token relative to the one before, its column only when both share a line.
        // After row 3, column 4, a token at row 3, column 10 sends 0, 6; one at row 5, column 2
        // then sends 2, 2.
        int32_t delta_line = row - last_line;
        data.push_back(delta_line);
        data.push_back(delta_line == 0 ? start - last_start : start);
        data.push_back(length);
        data.push_back(codeOf(token.type));
        // A bit set: 1 is bit 0, the legend's "deprecated".
        data.push_back(token.type == TokenType::trap ? 1 : 0);
        last_line = row;
        last_start = start;
    }
    return {{"data", data}};
}
