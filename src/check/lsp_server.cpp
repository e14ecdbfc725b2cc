// The server's life and documents: the protocol's lifecycle, the open
// documents' text, the analysis of each game they belong to, and the
// diagnostics and quick fixes that come from lint's findings. Every reply
// is built from a GameView, so what a feature says is what lint found in
// the same text.
#include "check/lsp_server.hpp"

#include "core/cmdline.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

using nlohmann::json;

namespace {

namespace fs = std::filesystem;

// JSON-RPC's and the protocol's error codes.
constexpr int parse_error = -32700;
constexpr int invalid_request = -32600;
constexpr int method_not_found = -32601;
constexpr int invalid_params = -32602;
constexpr int internal_error = -32603;
// This code and request_cancelled are the language server protocol's own; the ones above are
// JSON-RPC's.
constexpr int server_not_initialized = -32002;
constexpr int request_cancelled = -32800;

// Script text may hold any byte: what is not UTF-8 is sent as U+FFFD rather
// than refused.
std::string dumpJson(const json &value) {
    return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

// Queues the message as text in server.out and writes nothing itself, so messages stay in the
// order of the calls.
void send(LspServer &server, const json &message) {
    server.out.push_back(dumpJson(message));
}

// A null result is still a result: shutdown passes nullptr, and the reply then carries "result":
// null.
void reply(LspServer &server, const json &id, json result) {
    send(server, json{{"jsonrpc", "2.0"}, {"id", id}, {"result", std::move(result)}});
}

// The id is null when the request's own id could not be read, as for text that is not JSON.
void replyError(LspServer &server, const json &id, int code, const std::string &message) {
    send(server, json{{"jsonrpc", "2.0"},
                      {"id", id},
                      {"error", json{{"code", code}, {"message", message}}}});
}

// A list that is missing or is no array holds nothing, so a capability the client did not send
// counts as not offered.
bool holdsString(const json &list, const char *value) {
    if (!list.is_array()) {
        return false;
    }
    return std::any_of(list.begin(), list.end(),
                       [&](const json &each) { return each.is_string() && each == value; });
}

// The value at a path of object keys, or null when any is missing.
const json &at(const json &value, std::initializer_list<const char *> keys) {
    // What is returned is a reference, so the null for a missing value has to outlive the call. It
    // fails the is_string, is_object and is_array tests, so callers check the type they want and
    // need no second test for absence. Any other result points into value and lives no longer than
    // it does.
    static const json none;
    const json *here = &value;
    for (const char *key : keys) {
        // The [] of a const json must not be used with a key that is not there, hence the test
        // before the step down.
        if (!here->is_object() || !here->contains(key)) {
            return none;
        }
        here = &(*here)[key];
    }
    return *here;
}

// Tries rootUri, then rootPath, then the first workspace folder. A null rootUri is no string and
// falls through to the next; with none of the three the root is empty.
std::string readRoot(const json &params) {
    const json &uri = at(params, {"rootUri"});
    if (uri.is_string()) {
        return uriToPath(uri.get<std::string>());
    }
    const json &path = at(params, {"rootPath"});
    if (path.is_string()) {
        return path.get<std::string>();
    }
    const json &folders = at(params, {"workspaceFolders"});
    if (folders.is_array() && !folders.empty() && at(folders[0], {"uri"}).is_string()) {
        return uriToPath(folders[0]["uri"].get<std::string>());
    }
    return {};
}

// Besides building the reply, this stores on the server what the client can do; later code goes by
// those fields and not by params, which are gone after this call.
json initializeResult(LspServer &server, const json &params) {
    const json &caps = at(params, {"capabilities"});
    // UTF-16 is the protocol's default, so UTF-8 is taken just when the client lists it. Edits and
    // ranges are converted with this encoding from then on, and the reply has to name the same
    // one.
    server.encoding = holdsString(at(caps, {"general", "positionEncodings"}), "utf-8")
                          ? Encoding::utf8
                          : Encoding::utf16;
    const json &operations = at(caps, {"workspace", "workspaceEdit", "resourceOperations"});
    // Comparing with true also covers a missing value: null is not equal to true, so the flag
    // stays off.
    bool changes = at(caps, {"workspace", "workspaceEdit", "documentChanges"}) == true;
    server.client_renames_files = changes && holdsString(operations, "rename");
    server.client_creates_files = changes && holdsString(operations, "create");
    server.client_watches_files =
        at(caps, {"workspace", "didChangeWatchedFiles", "dynamicRegistration"}) == true;
    server.root = readRoot(params);
    json tokens = {{"legend", semanticLegend()}, {"full", true}};
    // A change of 2 asks the client for incremental edits, the ranges that applyChange puts into
    // the text. A provider named here needs its branch in answerRequest, which refuses methods it
    // does not know.
    json capabilities = {
        {"positionEncoding", server.encoding == Encoding::utf8 ? "utf-8" : "utf-16"},
        {"textDocumentSync", {{"openClose", true}, {"change", 2}, {"save", true}}},
        {"definitionProvider", true},
        {"referencesProvider", true},
        {"renameProvider", {{"prepareProvider", true}}},
        {"completionProvider", {{"triggerCharacters", {".", " ", "&"}}}},
        {"hoverProvider", true},
        {"documentSymbolProvider", true},
        {"workspaceSymbolProvider", true},
        {"foldingRangeProvider", true},
        {"semanticTokensProvider", tokens},
        {"codeActionProvider", {{"codeActionKinds", {"quickfix", "source.fixAll"}}}},
        {"codeLensProvider", {{"resolveProvider", false}}},
        {"executeCommandProvider", {{"commands", {"kem.previewFromHere"}}}},
    };
    return {{"capabilities", capabilities},
            {"serverInfo", {{"name", "kem-check"}, {"version", kem_version}}}};
}

// ---- Documents ----

void markChanged(LspServer &server, const std::string &path) {
    std::string dir = findGameDir(server, path);
    if (!dir.empty()) {
        // The two sets are separate promises: dirty asks doPendingWork for the full analysis and
        // new diagnostics, while stale makes viewGame rebuild the view if a request comes before
        // that. A file outside a game's folder marks neither.
        server.dirty.insert(dir);
        server.stale.insert(dir);
    }
}

// A notification gets no reply, so one without a uri, a text or a usable path is dropped without a
// word.
void openDocument(LspServer &server, const json &params) {
    const json &doc = at(params, {"textDocument"});
    if (!at(doc, {"uri"}).is_string() || !at(doc, {"text"}).is_string()) {
        return;
    }
    std::string path = uriToPath(doc["uri"].get<std::string>());
    if (path.empty()) {
        return;
    }
    // Opening a path that is already open reuses its entry, and the fields below overwrite what it
    // held.
    OpenDocument &open = server.documents[path];
    open.uri = doc["uri"];
    open.path = path;
    open.text = doc["text"];
    open.version = at(doc, {"version"}).is_number_integer() ? doc["version"].get<int64_t>() : 0;
    markChanged(server, path);
}

// One change of didChange: a range replaced, or the whole text.
void applyChange(OpenDocument &doc, const json &change, Encoding encoding) {
    if (!at(change, {"text"}).is_string()) {
        return;
    }
    const std::string &text = change["text"].get_ref<const std::string &>();
    const json &range = at(change, {"range"});
    if (!range.is_object()) {
        // A change without a range carries the whole document.
        doc.text = text;
        return;
    }
    // A missing or non-integer line or character counts as 0.
    auto number = [&](const char *edge, const char *field) {
        const json &n = at(range, {edge, field});
        return n.is_number_integer() ? n.get<int64_t>() : 0;
    };
    // Line starts are found anew for each change, because the positions of one change refer to the
    // text that the change before it left.
    std::vector<size_t> starts = findLineStarts(doc.text);
    size_t from =
        offsetOf(doc.text, starts, number("start", "line"), number("start", "character"), encoding);
    size_t to =
        offsetOf(doc.text, starts, number("end", "line"), number("end", "character"), encoding);
    // A range given backwards is turned round. With from 9 and to 4, to - from would wrap to a
    // huge count and replace the rest of the text; swapped, it replaces the 5 bytes from 4 to 9.
    if (to < from) {
        std::swap(from, to);
    }
    doc.text.replace(from, to - from, text);
}

void changeDocument(LspServer &server, const json &params) {
    const json &uri = at(params, {"textDocument", "uri"});
    if (!uri.is_string()) {
        return;
    }
    // A change to a document that was never opened is ignored: there is no text here to apply it
    // to.
    auto found = server.documents.find(uriToPath(uri.get<std::string>()));
    const json &changes = at(params, {"contentChanges"});
    if (found == server.documents.end() || !changes.is_array()) {
        return;
    }
    // The changes have to be applied in the order sent, each to the result of the last.
    for (const json &change : changes) {
        applyChange(found->second, change, server.encoding);
    }
    const json &version = at(params, {"textDocument", "version"});
    found->second.version = version.is_number_integer() ? version.get<int64_t>() : 0;
    // One mark after the last change is enough, since the analysis reads the finished text.
    markChanged(server, found->first);
}

void closeDocument(LspServer &server, const json &params) {
    const json &uri = at(params, {"textDocument", "uri"});
    if (!uri.is_string()) {
        return;
    }
    std::string path = uriToPath(uri.get<std::string>());
    // With its entry gone the document no longer overlays the file, so the next analysis goes by
    // what loadGame reads. That is why closing marks the game as changed too.
    server.documents.erase(path);
    markChanged(server, path);
}

// ---- Analysis ----

std::string baseName(const std::string &path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The open documents' text in place of their files': what the author sees.
void overlayDocuments(const LspServer &server, const std::string &dir, Game &game) {
    // Runs through the open documents of this game, finds or adds the script of each, and puts the
    // editor's text in it. The server may hold documents of several games, so the folder is
    // compared for each. A name of 4 bytes or fewer is passed over: ".kem" alone would give a map
    // with an empty name.
    for (const auto &[path, doc] : server.documents) {
        std::string name = baseName(path);
        if (findGameDir(server, path) != dir || name.size() <= 4 || !name.ends_with(".kem")) {
            continue;
        }
        // Cuts the ending: "start.kem" has 9 bytes, and the first 5 give the map "start".
        std::string map = name.substr(0, name.size() - 4);
        int found = findScript(game, map);
        // A document that loadGame did not list, such as one not yet saved, becomes a script of
        // its own.
        if (found < 0) {
            Script added;
            added.map = map;
            added.file = "game/" + name;
            added.path = path;
            auto place =
                std::lower_bound(game.scripts.begin(), game.scripts.end(), map,
                                 [](const Script &s, const std::string &m) { return s.map < m; });
            // The index is taken before the insert, which may move the vector's storage and leave
            // place pointing nowhere. Inserting at the lower bound keeps the scripts sorted by
            // map, as the next lower_bound needs.
            found = static_cast<int>(place - game.scripts.begin());
            game.scripts.insert(place, std::move(added));
        }
        Script &script = game.scripts[static_cast<size_t>(found)];
        // A file kem refuses (a link out of game/, a device) stays refused.
        if (!script.read && script.refusal != MapRefusal::none &&
            script.refusal != MapRefusal::missing && fs::exists(script.path)) {
            continue;
        }
        script.text = doc.text;
        script.has_nul = false;
        // The text ends at its first NUL, and has_nul remembers that there was one.
        if (size_t nul = script.text.find('\0'); nul != std::string::npos) {
            script.has_nul = true;
            script.text.resize(nul);
        }
        script.read = true;
        script.refusal = MapRefusal::none;
        // Splitting comes last: the lines have to describe the text as it was cut above.
        script.lines = splitScript(script.text);
    }
}

// Play reads maps from game/ under the current folder: the private mirror
// holds the game as the editor has it, written only where it changed.
bool writeMirror(LspServer &server, const Game &game) {
    // The folder is made on first use and kept for later analyses, until closeLspServer removes
    // it.
    if (server.mirror.empty()) {
        const char *tmp = getenv("TMPDIR");
        std::string pattern =
            std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/kem-lsp-XXXXXX";
        // mkdtemp writes the name it chose over the XXXXXX in pattern itself, so pattern is the
        // real path afterwards. Both folders are open to their owner alone.
        if (mkdtemp(pattern.data()) == nullptr || mkdir((pattern + "/game").c_str(), 0700) != 0) {
            return false;
        }
        // Set once both folders exist; after a failure it stays empty and the next call tries
        // again.
        server.mirror = pattern;
    }
    std::error_code error;
    std::set<std::string> wanted;
    for (const Script &script : game.scripts) {
        // A script that was not read is not wanted either, so a copy left from an earlier analysis
        // is removed below.
        if (!script.read) {
            continue;
        }
        std::string name = script.map + ".kem";
        wanted.insert(name);
        std::string path = server.mirror + "/game/" + name;
        std::ifstream current(path, std::ios::binary);
        std::string held((std::istreambuf_iterator<char>(current)),
                         std::istreambuf_iterator<char>());
        // A file that cannot be opened also reads as empty. Testing the stream as well keeps an
        // empty script from passing for one that is already written.
        if (current && held == script.text) {
            continue;
        }
        std::ofstream file(path, std::ios::binary | std::ios::trunc);
        file << script.text;
        if (!file) {
            return false;
        }
    }
    // One mirror serves all the games in turn. Maps of another game, or ones since deleted, have
    // to go, or they would be played as part of this one.
    for (const fs::directory_entry &entry :
         fs::directory_iterator(server.mirror + "/game", error)) {
        if (wanted.count(entry.path().filename().string()) == 0) {
            fs::remove(entry.path(), error);
        }
    }
    return true;
}

// The explorer's own findings, when its search finished: what no player
// meets and where no ending can be reached any more.
void addExplored(const ExploreReport &report, std::vector<Finding> &findings) {
    // The findings here start at column 1 and are given no end column; analyseView widens them to
    // the line. makeDiagnostic looks for the codes "never-shown" and "never-run" by name, so a
    // change to either has to be made in both places.
    for (const OptionNeverShown &option : report.options_never_shown) {
        findings.push_back(Finding{option.file, option.line, 1, Severity::note, "never-shown",
                                   "no way through the game shows this option"});
    }
    for (const ScriptLine &line : report.lines_never_run) {
        findings.push_back(Finding{line.file, line.line, 1, Severity::note, "never-run",
                                   "no way through the game runs this line"});
    }
    for (const DeadEnd &dead : report.dead_ends) {
        findings.push_back(Finding{dead.file, dead.line, 1, Severity::warning, "dead-end",
                                   "from this menu no ending can be reached any more"});
    }
}

// Play every way in the mirror, with the current folder put back after.
void playInMirror(LspServer &server, GameView &view, PlayedFacts &played) {
    // When the mirror cannot be written or entered, view.played stays false and analyseView goes
    // on without played facts.
    if (!writeMirror(server, view.game)) {
        return;
    }
    // The way back is held as an open descriptor, which still leads to the folder if its path
    // changes meanwhile. The current folder belongs to the whole process, so until fchdir below
    // every relative path means the mirror.
    int here = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (here < 0 || chdir(server.mirror.c_str()) != 0) {
        if (here >= 0) {
            close(here);
        }
        return;
    }
    played = playEveryWay(view.game);
    view.played = true;
    // The explorer runs after a complete play and no other. Its own report must be complete as
    // well before explored is set, since "no way through the game" cannot be said of a search that
    // stopped early.
    if (played.complete) {
        ExploreOptions options;
        options.max_states = 3000;
        options.odds = false;
        view.report = exploreGame(options);
        view.explored = view.report.complete;
    }
    if (fchdir(here) != 0) {
        perror("kem-check lsp: cannot go back to its folder");
    }
    close(here);
}

// Builds a view from nothing in a fixed order: load, overlay the open documents, play if asked,
// analyse, add the explorer's findings, give each finding a width, then outline. The overlay has
// to come before the rest, so that play, findings and outlines speak of the same text.
GameView analyseView(LspServer &server, const std::string &dir, bool play) {
    GameView view;
    view.dir = dir;
    if (!loadGame(dir, view.game)) {
        // A folder that cannot be loaded gives an empty game, to which the overlay can still add
        // the open documents.
        view.game = Game{dir, {}};
    }
    overlayDocuments(server, dir, view.game);
    // Keeps the editor's own spelling of each uri, for scriptUri to give back.
    for (const auto &[path, doc] : server.documents) {
        view.uris[path] = doc.uri;
    }
    size_t largest = 0;
    for (const Script &script : view.game.scripts) {
        largest = std::max(largest, script.text.size());
    }
    PlayedFacts played;
    // Play is skipped when the caller wants a quick view, when one script is longer than
    // play_limit, or when there is nothing to play.
    if (play && largest <= server.play_limit && !view.game.scripts.empty()) {
        playInMirror(server, view, played);
    }
    // A null pointer tells the analysis that nothing was played, which differs from facts that are
    // empty.
    view.analysis = analyseGame(view.game, view.played ? &played : nullptr);
    if (view.explored) {
        addExplored(view.report, view.analysis.findings);
        // The explorer's findings were appended at the end, so the list has to be put in order
        // again.
        sortFindings(view.analysis.findings);
    }
    // The explorer speaks of whole lines.
    for (Finding &finding : view.analysis.findings) {
        size_t index = 0;
        const Script *script = findViewScript(view, dir + "/" + finding.file, &index);
        // A line of 0 wraps to a huge index here and fails the size test below.
        auto line = static_cast<size_t>(finding.line - 1);
        if (finding.end_col <= finding.col && script != nullptr && line < script->lines.size()) {
            // Columns count from 1 and the end lies just past the last byte: a line of 12 bytes
            // ends at column 13.
            finding.end_col = script->lines[line].len + 1;
        }
        // Leaves no finding without width. On an empty line the step above gives column 1 to 1,
        // which becomes 1 to 2.
        finding.end_col = std::max(finding.end_col, finding.col + 1);
    }
    // One outline per script in the same order, so the index that findViewScript gives serves both
    // vectors.
    for (const Script &script : view.game.scripts) {
        view.outlines.push_back(outlineScript(script));
    }
    return view;
}

// ---- Diagnostics ----

json makeDiagnostic(const GameView &view, const Script *script, const Finding &finding,
                    Encoding encoding) {
    // A finding in a file that is not among the scripts has no text to measure, so it gets an
    // empty range at the start of its line.
    json range = script != nullptr
                     ? makeRange(*script, finding.line, finding.col, finding.end_col, encoding)
                     : json{{"start", {{"line", finding.line - 1}, {"character", 0}}},
                            {"end", {{"line", finding.line - 1}, {"character", 0}}}};
    // The protocol's numbers: 1 error, 2 warning, 3 information, 4 hint. Both explorer notes have
    // severity note, but never-run is sent as a hint and never-shown as information.
    int severity = finding.severity == Severity::error     ? 1
                   : finding.severity == Severity::warning ? 2
                   : finding.check == "never-run"          ? 4
                                                           : 3;
    json diagnostic = {{"range", range},
                       {"severity", severity},
                       {"code", finding.check},
                       {"source", "kem-check"},
                       {"message", finding.message}};
    if (finding.check == "never-run" || finding.check == "never-shown") {
        diagnostic["tags"] = {1}; // unnecessary: shown faded
    }
    // The protocol has clients hand data back with a code action request, so the suggestion
    // travels with the diagnostic.
    if (!finding.suggestion.empty()) {
        diagnostic["data"] = {{"suggestion", finding.suggestion}};
    }
    json related = json::array();
    for (const Related &r : finding.related) {
        size_t index = 0;
        const Script *other = findViewScript(view, view.dir + "/" + r.file, &index);
        // A related place in a file that is not in the view is left out, for want of text to make
        // its range from.
        if (other != nullptr) {
            related.push_back({{"location",
                                {{"uri", scriptUri(view, *other)},
                                 {"range", makeRange(*other, r.line, r.col, r.end_col, encoding)}}},
                               {"message", r.message}});
        }
    }
    if (!related.empty()) {
        diagnostic["relatedInformation"] = related;
    }
    return diagnostic;
}

// Collects a list of diagnostics per uri, starting with an empty one for each script, and sends
// those that hold something or have something to clear. A new publication replaces the client's
// list for that uri, so an empty list is how old marks go away.
void publishGame(LspServer &server, const GameView &view) {
    std::map<std::string, json> by_uri;
    for (const Script &script : view.game.scripts) {
        by_uri[scriptUri(view, script)] = json::array();
    }
    for (const Finding &finding : view.analysis.findings) {
        size_t index = 0;
        const Script *script = findViewScript(view, view.dir + "/" + finding.file, &index);
        std::string uri =
            script != nullptr ? scriptUri(view, *script) : pathToUri(view.dir + "/" + finding.file);
        // emplace leaves a list that is already there alone and returns it, so findings of one
        // file gather in one list.
        auto [place, added] = by_uri.emplace(uri, json::array());
        place->second.push_back(makeDiagnostic(view, script, finding, server.encoding));
    }
    for (const auto &[path, doc] : server.documents) {
        // Covers open documents of this game that did not become scripts.
        if (findGameDir(server, path) == view.dir) {
            by_uri.emplace(doc.uri, json::array());
        }
    }
    for (auto &[uri, diagnostics] : by_uri) {
        bool showing = server.published.count(uri) != 0;
        // A file with no findings before and none now is not mentioned. One that had findings and
        // lost them is sent once with an empty list, then dropped from published.
        if (diagnostics.empty() && !showing) {
            continue;
        }
        // The list is moved into params, so the test for emptiness further down has to ask params
        // and not diagnostics.
        json params = {{"uri", uri}, {"diagnostics", std::move(diagnostics)}};
        for (const auto &[path, doc] : server.documents) {
            if (doc.uri == uri) {
                params["version"] = doc.version;
            }
        }
        if (params["diagnostics"].empty()) {
            server.published.erase(uri);
        } else {
            server.published.insert(uri);
        }
        send(server, json{{"jsonrpc", "2.0"},
                          {"method", "textDocument/publishDiagnostics"},
                          {"params", std::move(params)}});
    }
}

// ---- Messages ----

// A notification: no reply, whatever happens.
void receiveNotification(LspServer &server, const std::string &method, const json &params) {
    if (method == "exit") {
        // The status has to be read from the phase before the next line overwrites it: 0 after a
        // shutdown, 1 for an exit without one.
        server.exit_status = server.phase == Phase::shut_down ? 0 : 1;
        server.phase = Phase::exited;
        return;
    }
    if (server.phase != Phase::running) {
        return; // before initialize and after shutdown, only exit counts
    }
    if (method == "initialized" && server.client_watches_files) {
        // Maps changed on disk (another program, a checkout, a file the
        // editor made) count at once: the editor says so.
        json watcher = {{"globPattern", "**/game/*.kem"}};
        json registration = {{"id", "kem-watch"},
                             {"method", "workspace/didChangeWatchedFiles"},
                             {"registerOptions", {{"watchers", json::array({watcher})}}}};
        // This is a request from the server to the client. The client's response has no method,
        // and receiveMessage drops it.
        send(server, json{{"jsonrpc", "2.0"},
                          {"id", "kem-watch-" + std::to_string(server.next_request++)},
                          {"method", "client/registerCapability"},
                          {"params", {{"registrations", json::array({registration})}}}});
        return;
    }
    if (method == "textDocument/didOpen") {
        openDocument(server, params);
    } else if (method == "textDocument/didChange") {
        changeDocument(server, params);
    } else if (method == "textDocument/didClose") {
        closeDocument(server, params);
    } else if (method == "textDocument/didSave") {
        // A save brings no new text here; it only marks the game for another analysis.
        const json &uri = at(params, {"textDocument", "uri"});
        if (uri.is_string()) {
            markChanged(server, uriToPath(uri.get<std::string>()));
        }
    } else if (method == "workspace/didChangeWatchedFiles") {
        // The list of changed files is not read: each game analysed so far is marked. The loop
        // after it adds the games of open documents, which may not have been analysed yet.
        for (const auto &[dir, view] : server.games) {
            server.dirty.insert(dir);
            server.stale.insert(dir);
        }
        for (const auto &[path, doc] : server.documents) {
            markChanged(server, path);
        }
    }
}

json answerRequest(LspServer &server, const std::string &method, const json &params) {
    if (method == "textDocument/definition") {
        return answerDefinition(server, params);
    }
    if (method == "textDocument/references") {
        return answerReferences(server, params);
    }
    if (method == "textDocument/prepareRename") {
        return answerPrepareRename(server, params);
    }
    if (method == "textDocument/rename") {
        return answerRename(server, params);
    }
    if (method == "textDocument/completion") {
        return answerCompletion(server, params);
    }
    if (method == "textDocument/hover") {
        return answerHover(server, params);
    }
    if (method == "textDocument/documentSymbol") {
        return answerDocumentSymbols(server, params);
    }
    if (method == "workspace/symbol") {
        return answerWorkspaceSymbols(server, params);
    }
    if (method == "textDocument/foldingRange") {
        return answerFolding(server, params);
    }
    if (method == "textDocument/semanticTokens/full") {
        return answerSemanticTokens(server, params);
    }
    if (method == "textDocument/codeAction") {
        return answerCodeActions(server, params);
    }
    if (method == "textDocument/codeLens") {
        return answerCodeLens(server, params);
    }
    if (method == "workspace/executeCommand") {
        return answerExecuteCommand(server, params);
    }
    // receiveRequest turns this into an error reply, so an unknown request still gets its answer.
    throw RpcError{method_not_found, "kem-check lsp does not answer " + method};
}

void receiveRequest(LspServer &server, const json &id, const std::string &method,
                    const json &params) {
    // Cancelled ids are kept in their JSON form, so the number 5 and the string "5" stay apart.
    // erase both tests for the id and forgets it, which lets the id be used again.
    if (server.cancelled.erase(id.dump()) != 0) {
        replyError(server, id, request_cancelled, "cancelled");
        return;
    }
    // The phases are checked in order: before initialize nothing else is answered, after shutdown
    // nothing is, and a second initialize is refused in between.
    if (server.phase == Phase::starting) {
        if (method != "initialize") {
            replyError(server, id, server_not_initialized, "initialize comes first");
            return;
        }
        json result = initializeResult(server, params);
        // From here on notifications count as well; receiveNotification drops all but exit in the
        // other phases.
        server.phase = Phase::running;
        reply(server, id, std::move(result));
        return;
    }
    if (server.phase != Phase::running) {
        replyError(server, id, invalid_request, "the server is shut down");
        return;
    }
    if (method == "initialize") {
        replyError(server, id, invalid_request, "initialize was already received");
        return;
    }
    if (method == "shutdown") {
        // After this hasPendingWork is false, so analyses still waiting are not run.
        server.phase = Phase::shut_down;
        reply(server, id, nullptr);
        return;
    }
    // The answer is worked out before reply queues anything, so a request that fails leaves just
    // its error in server.out. json's exceptions derive from std::exception and have to be caught
    // first: a value of the wrong type in params is reported as invalid params, not as an internal
    // error.
    try {
        reply(server, id, answerRequest(server, method, params));
    } catch (const RpcError &error) {
        replyError(server, id, error.code, error.message);
    } catch (const json::exception &error) {
        replyError(server, id, invalid_params, error.what());
    } catch (const std::exception &error) {
        replyError(server, id, internal_error, error.what());
    }
}

} // namespace

void receiveMessage(LspServer &server, std::string_view body) {
    // With exceptions turned off, a text that is not JSON comes back as a discarded value.
    json message = json::parse(body, nullptr, false);
    if (message.is_discarded()) {
        replyError(server, nullptr, parse_error, "the message is not JSON");
        return;
    }
    if (!message.is_object()) {
        replyError(server, nullptr, invalid_request, "a message is a JSON object");
        return;
    }
    const json &id = at(message, {"id"});
    const json &method = at(message, {"method"});
    // at gives null both for a missing id and for an id of null, so presence is asked separately.
    // A message with "id": null is a request with a bad id and is refused below, not a
    // notification.
    bool has_id = message.contains("id");
    if (!method.is_string()) {
        if (!has_id || message.contains("result") || message.contains("error")) {
            return; // a response to the server: it asks nothing
        }
        // The id is sent back if it is one a request may have; otherwise the reply carries null.
        replyError(server, id.is_number_integer() || id.is_string() ? id : json(nullptr),
                   invalid_request, "a request needs a method");
        return;
    }
    const json &params = at(message, {"params"});
    const std::string &name = method.get_ref<const std::string &>();
    if (!has_id) {
        // Handled before the phase is looked at, so a cancel is noted at any point of the server's
        // life.
        if (name == "$/cancelRequest") {
            const json &cancelled = at(params, {"id"});
            if (cancelled.is_number_integer() || cancelled.is_string()) {
                server.cancelled.insert(cancelled.dump());
            }
            return;
        }
        receiveNotification(server, name, params);
        return;
    }
    if (!id.is_number_integer() && !id.is_string()) {
        replyError(server, nullptr, invalid_request, "a request's id is a number or a string");
        return;
    }
    if (message.value("jsonrpc", "") != "2.0") {
        replyError(server, id, invalid_request, "jsonrpc must be \"2.0\"");
        return;
    }
    receiveRequest(server, id, name, params);
}

// A frame that was refused has no body to read an id from, so the error goes out with a null id.
void refuseFrame(LspServer &server, const char *why) {
    replyError(server, nullptr, invalid_request, why);
}

bool hasPendingWork(const LspServer &server) {
    return server.phase == Phase::running && !server.dirty.empty();
}

void doPendingWork(LspServer &server) {
    // The set is taken over whole before the loop. A moved-from set holds no promised contents, so
    // clear makes it surely empty.
    std::set<std::string> dirty = std::move(server.dirty);
    server.dirty.clear();
    for (const std::string &dir : dirty) {
        // The full analysis, with play, replaces any quick view that viewGame put here. This is
        // also where diagnostics are published; viewGame sends none.
        server.games[dir] = analyseView(server, dir, true);
        server.stale.erase(dir);
        publishGame(server, server.games[dir]);
    }
}

void closeLspServer(LspServer &server) {
    if (!server.mirror.empty()) {
        std::error_code error;
        fs::remove_all(server.mirror, error);
        // With the name cleared a second call does nothing, and removal errors are ignored.
        server.mirror.clear();
    }
}

std::string findGameDir(const LspServer &server, const std::string &path) {
    (void)server;
    // Works on the path's text alone and does not look at the disk: "/work/quest/game/start.kem"
    // gives "/work/quest", while "/work/start.kem" gives an empty string. So does
    // "game/start.kem", whose folder has no parent to name.
    fs::path file(path);
    fs::path folder = file.parent_path();
    if (folder.filename() != "game" || !folder.has_parent_path()) {
        return {};
    }
    return folder.parent_path().string();
}

// Answers requests from the last analysis, or from a quick one without play when the text has
// changed since. It clears stale but leaves dirty, so the full analysis still follows. The
// reference is to the entry in server.games, which the next analysis of the same folder
// overwrites.
GameView &viewGame(LspServer &server, const std::string &dir) {
    auto found = server.games.find(dir);
    if (found == server.games.end() || server.stale.count(dir) != 0) {
        server.games[dir] = analyseView(server, dir, false);
        server.stale.erase(dir);
        return server.games[dir];
    }
    return found->second;
}

// Compares the path as spelled with the view's folder and the script's file joined by a slash.
// index must point to a variable; it is written on a match and left alone when the result is null.
// The pointer returned is into view.game.scripts.
const Script *findViewScript(const GameView &view, const std::string &path, size_t *index) {
    for (size_t i = 0; i < view.game.scripts.size(); i++) {
        const Script &script = view.game.scripts[i];
        if (view.dir + "/" + script.file == path) {
            *index = i;
            return &script;
        }
    }
    return nullptr;
}

// An open document keeps the uri its editor sent; a uri rebuilt from the path might be spelled
// differently and be taken for another file.
std::string scriptUri(const GameView &view, const Script &script) {
    std::string path = view.dir + "/" + script.file;
    auto open = view.uris.find(path);
    return open != view.uris.end() ? open->second : pathToUri(path);
}

// For each kem line, the number of the editor's line it starts on, and one more entry for the
// total. The editor also breaks a line at a CR alone: for the lines "a", "b\rc" and "d" the result
// is 0, 1, 3, 4.
std::vector<int32_t> findClientLines(const Script &script) {
    std::vector<int32_t> first(script.lines.size() + 1);
    int32_t row = 0;
    for (size_t k = 0; k < script.lines.size(); k++) {
        first[k] = row;
        std::string_view s = lineText(script, script.lines[k]);
        row += 1 + static_cast<int32_t>(std::count(s.begin(), s.end(), '\r'));
    }
    first[script.lines.size()] = row;
    return first;
}

int32_t findClientLine(const Script &script, int32_t index) {
    // Almost every script has no CR alone: its lines are the editor's.
    if (script.text.find('\r') == std::string::npos || index < 0) {
        return index;
    }
    std::vector<int32_t> first = findClientLines(script);
    // An index past the last line is held to the extra entry, the number of lines the editor
    // counts.
    return first[std::min(static_cast<size_t>(index), script.lines.size())];
}

// Turns a kem line and byte columns, all from 1 with the end just past, into the protocol's range,
// which counts from 0 in units of the client's encoding.
json makeRange(const Script &script, int32_t line, int32_t col, int32_t end_col,
               Encoding encoding) {
    // A line below 1 is taken as the first; one past the end has empty text.
    auto index = static_cast<size_t>(std::max(line, 1) - 1);
    std::string_view text =
        index < script.lines.size() ? lineText(script, script.lines[index]) : std::string_view();
    int32_t base = findClientLine(script, static_cast<int32_t>(index));
    // For the text "ab\rcd", column 5 is byte 4. The last CR before it is at 2, so from is 3 and
    // one row is added; one byte, the c, lies between, so the character is 1 on the line after
    // base.
    auto position = [&](int32_t c) {
        auto at = static_cast<size_t>(std::max(c, 1) - 1);
        // A CR alone ends a line for the editor: count from the last before.
        size_t cr = text.substr(0, std::min(at, text.size())).rfind('\r');
        size_t from = cr == std::string_view::npos ? 0 : cr + 1;
        auto rows = static_cast<int32_t>(
            std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(from), '\r'));
        std::string_view part = text.substr(from);
        // from cannot exceed the position it is taken from, because the CR was searched for before
        // that position; the subtraction does not wrap.
        size_t within = std::min(at, text.size()) - from;
        // Past the line's text (the CR of a CR LF end): one unit a byte.
        int32_t units = unitsBefore(part, within, encoding) +
                        static_cast<int32_t>(at > text.size() ? at - text.size() : 0);
        return json{{"line", base + rows}, {"character", units}};
    };
    // An end before the start is raised to it, giving an empty range there.
    return {{"start", position(col)}, {"end", position(std::max(end_col, col))}};
}

// The way back from makeRange: an editor's position to a kem line and a byte within its text. Here
// line comes out counted from 0, whereas makeRange takes it from 1. On false, line and byte are
// left as they were.
bool readPosition(const Script &script, const json &position, Encoding encoding, int32_t &line,
                  size_t &byte) {
    const json &l = at(position, {"line"});
    const json &c = at(position, {"character"});
    if (!l.is_number_integer() || !c.is_number_integer() || l.get<int64_t>() < 0) {
        return false;
    }
    int64_t row = l.get<int64_t>();
    // An empty vector stands for a script without CRs, whose lines are numbered as the editor's
    // are.
    std::vector<int32_t> first = script.text.find('\r') == std::string::npos
                                     ? std::vector<int32_t>()
                                     : findClientLines(script);
    size_t index = static_cast<size_t>(row);
    int64_t part = 0; // the editor's lines before row within the kem line
    if (!first.empty()) {
        // Finds the first kem line that starts after row; the one before it holds row. The last
        // entry is a total and no line, so it is left out. With starts 0, 1, 3 and row 2, the
        // search stops at index 2, so index is 1 and part is 2 - 1 = 1: the second piece of that
        // line.
        auto after = std::upper_bound(first.begin(), first.end() - 1, row);
        index = static_cast<size_t>(after - first.begin()) - 1;
        part = row - first[index];
    }
    if (index >= script.lines.size()) {
        return false;
    }
    line = static_cast<int32_t>(index);
    std::string_view text = lineText(script, script.lines[index]);
    size_t from = 0;
    for (int64_t k = 0; k < part; k++) {
        from = text.find('\r', from) + 1;
    }
    // Only the piece up to the next CR is converted. Without another CR find gives npos, which min
    // turns into the end of the text.
    size_t to = std::min(text.find('\r', from), text.size());
    // byteAtUnits is given the piece alone, so from is added to make the byte count from the start
    // of the kem line.
    byte = from + byteAtUnits(text.substr(from, to - from), c.get<int64_t>(), encoding);
    return true;
}
