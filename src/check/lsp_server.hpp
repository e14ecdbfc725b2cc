// kem-check lsp: a language server over kem-check's own lint, so that what
// an editor shows of a game is what kem does with it. The server is a value
// fed one message body at a time; it answers into out and never writes or
// reads a stream itself, so tests drive it as an editor would, message by
// message. Open documents are known by their unsaved text, every other map
// of their game from disk; the game is the folder that holds game/.
#pragma once

#include "check/game.hpp"
#include "check/lint.hpp"
#include "check/lsp_outline.hpp"
#include "check/lsp_text.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

struct OpenDocument {
    std::string uri;
    std::string path; // absolute
    std::string text;
    int64_t version = 0;
};

// One game as last analysed: its scripts (open documents' text in place of
// the files'), lint's findings and facts, and each script's outline.
struct GameView {
    std::string dir; // absolute; holds game/
    Game game;
    Analysis analysis;
    std::vector<Outline> outlines; // by script
    // The URIs the editor gave its open maps, by path: answers name them so
    // (an editor may spell a path's URI otherwise than pathToUri).
    std::map<std::string, std::string> uris;
    bool played = false;   // the findings include play's answers
    bool explored = false; // the explorer finished: report holds its findings
    ExploreReport report;
};

enum class Phase { starting, running, shut_down, exited };

struct LspServer {
    Phase phase = Phase::starting;
    Encoding encoding = Encoding::utf16;
    // What the client said it can do.
    bool client_renames_files = false;
    bool client_creates_files = false;
    bool client_related = false;
    bool client_watches_files = false;             // it registers file watchers when asked
    std::string root;                              // the workspace's folder, absolute; "" when none
    std::map<std::string, OpenDocument> documents; // by path
    std::map<std::string, GameView> games;         // by folder
    // Games whose text changed since their diagnostics were published.
    std::set<std::string> dirty;
    // Games whose views are older than their text (queries analyse them
    // again first, without play).
    std::set<std::string> stale;
    std::set<std::string> published; // URIs that have diagnostics showing
    std::set<std::string> cancelled; // ids of requests cancelled before they ran (as JSON text)
    std::string mirror;              // a private folder where play reads the unsaved text
    // Play and the explorer run only for games whose largest script is at
    // most this many bytes (a benchmark can turn them off with 0).
    size_t play_limit = 200000;
    std::vector<std::string> out; // message bodies to send, in order
    int64_t next_request = 1;     // for the ids of the server's own requests
    int exit_status = -1;         // set by exit: 0 after shutdown, else 1
};

// Reads one message body and answers it: replies and notifications are
// appended to server.out.
void receiveMessage(LspServer &server, std::string_view body);

// Answers a message that its framing refused (no length, too large).
void refuseFrame(LspServer &server, const char *why);

// True when some game's diagnostics wait to be published.
bool hasPendingWork(const LspServer &server);

// Analyses every game whose text changed, with play, and publishes the
// diagnostics of each of its maps that has or had any.
void doPendingWork(LspServer &server);

// Removes the server's private folder.
void closeLspServer(LspServer &server);

// ---- Between the parts of the server ----

// The game folder of a map's path: the parent of the game/ that holds it,
// or, for a path outside any, "".
std::string findGameDir(const LspServer &server, const std::string &path);

// The view of the game of dir, analysed again first if its text changed.
GameView &viewGame(LspServer &server, const std::string &dir);

// The script of a path in its game's view, or null.
const Script *findViewScript(const GameView &view, const std::string &path, size_t *index);

// An LSP range from a line counted from 1 and byte columns counted from 1.
nlohmann::json makeRange(const Script &script, int32_t line, int32_t col, int32_t end_col,
                         Encoding encoding);

// The editor's line (from 0) where line index (from 0) of script starts: a
// CR alone ends a line for an editor, and is text inside one for kem.
int32_t findClientLine(const Script &script, int32_t index);
// The same for every line, and one past the last.
std::vector<int32_t> findClientLines(const Script &script);

// The byte column (from 0) and line (from 0) of an LSP position in script.
bool readPosition(const Script &script, const nlohmann::json &position, Encoding encoding,
                  int32_t &line, size_t &byte);

std::string scriptUri(const GameView &view, const Script &script);

// The features that answer requests about a game: names (lsp_names.cpp),
// completion, hover, symbols, folds and semantic tokens (lsp_symbols.cpp),
// code actions and code lenses, each in a file of its own, over what
// lsp_answers.hpp shares. Each returns the result of its request, or throws
// RpcError.
struct RpcError {
    int code;
    std::string message;
};
nlohmann::json answerDefinition(LspServer &server, const nlohmann::json &params);
nlohmann::json answerReferences(LspServer &server, const nlohmann::json &params);
nlohmann::json answerPrepareRename(LspServer &server, const nlohmann::json &params);
nlohmann::json answerRename(LspServer &server, const nlohmann::json &params);
nlohmann::json answerCompletion(LspServer &server, const nlohmann::json &params);
nlohmann::json answerHover(LspServer &server, const nlohmann::json &params);
nlohmann::json answerDocumentSymbols(LspServer &server, const nlohmann::json &params);
nlohmann::json answerWorkspaceSymbols(LspServer &server, const nlohmann::json &params);
nlohmann::json answerFolding(LspServer &server, const nlohmann::json &params);
nlohmann::json answerSemanticTokens(LspServer &server, const nlohmann::json &params);
nlohmann::json answerCodeActions(LspServer &server, const nlohmann::json &params);
nlohmann::json answerCodeLens(LspServer &server, const nlohmann::json &params);
// workspace/executeCommand kem.previewFromHere [URI, LINE]: asks the editor
// to open kem-check preview's page at that line (window/showDocument).
nlohmann::json answerExecuteCommand(LspServer &server, const nlohmann::json &params);

// The legend of the semantic tokens, in the order of TokenType.
nlohmann::json semanticLegend();
