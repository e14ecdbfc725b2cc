// The places, uses and edits that every answer about a game starts from.
// A use is found only where lint recorded one, so a word in a
// description's text is never taken for a name.
#include "check/lsp_answers.hpp"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

using nlohmann::json;

namespace {

json makeLocation(const GameView &view, const Script &script, const NameUse &use,
                  Encoding encoding) {
    return {{"uri", scriptUri(view, script)},
            {"range", makeRange(script, use.line, use.col, use.end_col, encoding)}};
}

} // namespace

bool findPlace(LspServer &server, const json &params, Place &place, bool with_position) {
    // A missing textDocument or uri becomes a null json, which the string check below turns into a
    // plain false.
    const json &uri =
        params.contains("textDocument") ? params["textDocument"].value("uri", json()) : json();
    if (!uri.is_string()) {
        return false;
    }
    std::string path = uriToPath(uri.get<std::string>());
    std::string dir = findGameDir(server, path);
    if (dir.empty()) {
        return false;
    }
    // The view is the server's own, so place only points into it; findViewScript also sets the
    // index that later picks this map's analysis.
    place.view = &viewGame(server, dir);
    place.script = findViewScript(*place.view, path, &place.index);
    if (place.script == nullptr) {
        return false;
    }
    // Without a position, line and byte keep the values the caller's Place came with.
    return !with_position ||
           (params.contains("position") && readPosition(*place.script, params["position"],
                                                        server.encoding, place.line, place.byte));
}

const std::vector<NameUse> &usesOf(const Place &place) {
    return place.view->analysis.maps[place.index].uses;
}

const NameUse *findUse(const Place &place) {
    for (const NameUse &use : usesOf(place)) {
        // Place counts from 0 and a use from 1, with end_col one past the name. For ".go cave" the
        // name has col 5 and end_col 9, so bytes 4 to 8 match, 8 being just after the last letter.
        if (use.line == place.line + 1 && place.byte + 1 >= static_cast<size_t>(use.col) &&
            place.byte + 1 <= static_cast<size_t>(use.end_col)) {
            return &use;
        }
    }
    return nullptr;
}

bool isVariable(const NameUse &use) {
    return use.kind != NameUse::Kind::go;
}

json lineStart(int32_t line) {
    return {{"start", {{"line", line}, {"character", 0}}},
            {"end", {{"line", line}, {"character", 0}}}};
}

// Each index comes from analysis.maps but picks from game.scripts, so the two must keep the same
// order.
json locationsOf(const GameView &view, const std::vector<std::pair<size_t, const NameUse *>> &uses,
                 Encoding encoding) {
    json out = json::array();
    for (const auto &[i, use] : uses) {
        out.push_back(makeLocation(view, view.game.scripts[i], *use, encoding));
    }
    return out;
}

bool hasBlankOrControl(const std::string &name) {
    return std::any_of(name.begin(), name.end(), [](char c) {
        // Where char is signed, a UTF-8 byte such as 0xC3 would be negative (-61) and pass for a
        // control character without this cast.
        auto byte = static_cast<unsigned char>(c);
        return byte <= 0x20 || byte == 0x7f;
    });
}

json textEdit(json range, const std::string &text) {
    return {{"range", std::move(range)}, {"newText", text}};
}
