// Names: where a variable is set and tested, where a map is jumped to, and
// what a rename changes. A rename never makes two names one, nor a name kem
// would read otherwise; a map renamed renames its file, only in an editor
// that can rename files.
#include "check/lint.hpp"
#include "check/lsp_answers.hpp"

#include <map>
#include <string>

using nlohmann::json;

namespace {

// Throws when the name cannot serve as a variable's; returning means it can. answerRename calls it
// before building an edit, so a refused name leaves nothing half done.
void checkNewVariable(const GameView &view, const std::string &name) {
    if (name.empty() || hasBlankOrControl(name) || name.find_first_of("&=") != std::string::npos) {
        throw RpcError{request_failed,
                       "a variable's name is one word without '&' or '=': kem would read " +
                           std::string("\"") + name + "\" as another name or a test"};
    }
    // Tests count as well as sets. A variable that is only tested still owns its name: taking it
    // over would let the renamed variable's .set lines decide those tests.
    auto taken =
        findUses(view, [&](const NameUse &use) { return isVariable(use) && use.name == name; });
    if (!taken.empty()) {
        throw RpcError{request_failed, "the game already has a variable \"" + name +
                                           "\": the two would become one"};
    }
}

// The map counterpart of checkNewVariable. The name has to work both as the word after a .go and
// as the file name that answerRename puts between game/ and .kem.
void checkNewMap(const GameView &view, const std::string &name) {
    if (name.empty() || hasBlankOrControl(name) || name.find('/') != std::string::npos ||
        name == "." || name == "..") {
        throw RpcError{request_failed, "a map's name is one word without '/': kem would look "
                                       "for another file"};
    }
    // A name is also taken when some .go uses it though no such file exists. Otherwise that
    // dangling jump would start leading to the renamed map.
    bool taken = findScript(view.game, name) >= 0 ||
                 !findUses(view, [&](const NameUse &use) {
                      return use.kind == NameUse::Kind::go && use.name == name;
                  }).empty();
    if (taken) {
        throw RpcError{request_failed,
                       "the game already has a map \"" + name + "\": the two would become one"};
    }
}

// The version of an open document, matched by its URI as the editor spelled it, since the table is
// keyed by path. Null is the protocol's way to say that the file is not open and its content on
// disk counts.
json versionOf(const LspServer &server, const std::string &uri) {
    for (const auto &[path, doc] : server.documents) {
        if (doc.uri == uri) {
            return doc.version;
        }
    }
    return nullptr;
}

} // namespace

// A .go leads to the top of the map's file, and a variable to its .set lines, even when the cursor
// is on a test.
json answerDefinition(LspServer &server, const json &params) {
    Place place;
    if (!findPlace(server, params, place)) {
        return nullptr;
    }
    const NameUse *use = findUse(place);
    if (use == nullptr) {
        return nullptr;
    }
    const GameView &view = *place.view;
    if (use->kind == NameUse::Kind::go) {
        int target = isPathLike(use->name) ? -1 : findScript(view.game, use->name);
        if (target < 0) {
            return nullptr;
        }
        return json::array(
            {{{"uri", scriptUri(view, view.game.scripts[static_cast<size_t>(target)])},
              {"range", lineStart(0)}}});
    }
    std::string name = use->name;
    return locationsOf(
        view,
        findUses(view,
                 [&](const NameUse &u) { return u.kind == NameUse::Kind::set && u.name == name; }),
        server.encoding);
}

json answerReferences(LspServer &server, const json &params) {
    Place place;
    if (!findPlace(server, params, place)) {
        return nullptr;
    }
    const GameView &view = *place.view;
    const NameUse *use = findUse(place);
    // With no name under the cursor, the first line stands for the map itself, so the answer is
    // each .go that jumps here. Lines count from 0.
    if (use == nullptr && place.line == 0) {
        std::string map = place.script->map;
        return locationsOf(view,
                           findUses(view,
                                    [&](const NameUse &u) {
                                        return u.kind == NameUse::Kind::go && u.name == map;
                                    }),
                           server.encoding);
    }
    if (use == nullptr) {
        return nullptr;
    }
    // Kind and name must both agree: from a .go to "cellar", a variable called "cellar" is left
    // out, while for a variable both sets and tests are listed.
    NameUse wanted = *use;
    return locationsOf(view,
                       findUses(view,
                                [&](const NameUse &u) {
                                    return isVariable(u) == isVariable(wanted) &&
                                           u.name == wanted.name;
                                }),
                       server.encoding);
}

// Also the gate for answerRename, so a rename is refused wherever this answers null.
json answerPrepareRename(LspServer &server, const json &params) {
    Place place;
    if (!findPlace(server, params, place)) {
        return nullptr;
    }
    const NameUse *use = findUse(place);
    if (use == nullptr || use->name.empty() || hasBlankOrControl(use->name) ||
        (use->kind == NameUse::Kind::go && isPathLike(use->name))) {
        return nullptr;
    }
    return {{"range", makeRange(*place.script, use->line, use->col, use->end_col, server.encoding)},
            {"placeholder", use->name}};
}

// Writes no file itself: it returns the edits for the editor to apply, or throws with the reason
// for refusing.
json answerRename(LspServer &server, const json &params) {
    Place place;
    if (!findPlace(server, params, place)) {
        throw RpcError{request_failed, "no game holds this file"};
    }
    const NameUse *use = findUse(place);
    if (use == nullptr || answerPrepareRename(server, params).is_null()) {
        throw RpcError{request_failed, "nothing to rename here"};
    }
    std::string new_name = params.at("newName").get<std::string>();
    const GameView &view = *place.view;
    NameUse old = *use;
    // This has to come before the checks below, which would find the old name in use and refuse it
    // as taken.
    if (new_name == old.name) {
        return json{{"changes", json::object()}};
    }
    bool variable = isVariable(old);
    if (variable) {
        checkNewVariable(view, new_name);
    } else {
        checkNewMap(view, new_name);
    }
    auto uses = findUses(
        view, [&](const NameUse &u) { return isVariable(u) == variable && u.name == old.name; });
    // Grouped by file, since the protocol wants one list of edits per document. Two uses in one
    // map and one in another give two lists.
    std::map<std::string, json> edits;
    for (const auto &[i, u] : uses) {
        const Script &script = view.game.scripts[i];
        edits[scriptUri(view, script)].push_back(
            textEdit(makeRange(script, u->line, u->col, u->end_col, server.encoding), new_name));
    }
    // Stays -1 for a variable, and is negative for a .go whose map has no file. Either way only
    // text changes, which needs no support for renaming files.
    int target = variable ? -1 : findScript(view.game, old.name);
    if (target < 0) {
        json changes = json::object();
        for (auto &[uri, list] : edits) {
            changes[uri] = std::move(list);
        }
        return {{"changes", changes}};
    }
    if (!server.client_renames_files) {
        throw RpcError{request_failed, "renaming a map renames its file, and this editor does not "
                                       "rename files"};
    }
    // The plain "changes" form cannot carry a file rename, so the text edits and the rename go
    // together in one ordered list.
    json document_changes = json::array();
    for (auto &[uri, list] : edits) {
        document_changes.push_back(
            {{"textDocument", {{"uri", uri}, {"version", versionOf(server, uri)}}},
             {"edits", std::move(list)}});
    }
    const Script &file = view.game.scripts[static_cast<size_t>(target)];
    // Last on purpose: the editor applies the list in order, and the edits above use the old URI,
    // which may be this very file when the map jumps to itself.
    document_changes.push_back({{"kind", "rename"},
                                {"oldUri", scriptUri(view, file)},
                                {"newUri", pathToUri(view.dir + "/game/" + new_name + ".kem")}});
    return {{"documentChanges", document_changes}};
}
