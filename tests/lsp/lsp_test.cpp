// kem-check lsp over JSON-RPC, feature by feature, as an editor drives it:
// the framing of messages, positions in UTF-16 and UTF-8, the protocol's
// lifecycle, and each answer checked against what lint finds and kem does.
#include "check/lsp_rpc.hpp"
#include "check/preview.hpp"
#include "lsp_client.hpp"

#include <algorithm>
#include <cstdlib>

// Drives the language server in process and checks its answers against small games written in a
// temporary directory. A feature test starts a client on the directory, opens a map, often
// publishes the waiting diagnostics, then sends requests and compares the JSON with positions
// counted by hand in the map's text. The framing and position tests call the reader and the
// conversion functions directly, with no session. This helper closes the loop: it turns the edits
// in a reply back into text, which tests compare or hand to the server again as a change. Sessions
// share nothing, since each test makes its own directory and client.
std::string applyEdits(const std::string &text, json edits) {
    // Copied into a vector so that the edits can be sorted. A null value iterates as an empty
    // list, so a reply without edits gives back the text unchanged, and a test that looks for the
    // change then fails.
    std::vector<json> list(edits.begin(), edits.end());
    std::vector<size_t> starts = findLineStarts(text);
    // Characters are read as UTF-16 units, so this suits sessions that kept the default encoding,
    // not one that agreed on UTF-8. Offsets always refer to the text as given, never to the partly
    // edited copy.
    auto offset = [&](const json &p) {
        return offsetOf(text, starts, p["line"].get<int64_t>(), p["character"].get<int64_t>(),
                        Encoding::utf16);
    };
    // Working from the end keeps the offsets still to be used valid. With lamp renamed to torch at
    // offsets 5 and 27, replacing at 27 first leaves 5 where it was; replacing at 5 first would
    // push the second lamp to 28.
    std::sort(list.begin(), list.end(), [&](const json &a, const json &b) {
        return offset(a["range"]["start"]) > offset(b["range"]["start"]);
    });
    std::string out = text;
    for (const json &edit : list) {
        size_t from = offset(edit["range"]["start"]);
        size_t to = offset(edit["range"]["end"]);
        out.replace(from, to - from, edit["newText"].get<std::string>());
    }
    return out;
}

namespace {

// A menu whose one option wins, appended to maps that need an ending. The text put before it must
// end with a newline, or .list would be joined to that text's last line.
const std::string win_menu = ".list\n.opt Win\n.win\n.tpo\n.lend\n";

// ---- Framing ----

TEST(LspFraming, MessagesComeWholeWhateverTheChunksAndRefusalsLeaveTheRestReadable) {
    struct FrameCase {
        const char *name;
        std::vector<std::string> chunks;
        std::vector<std::string> expected; // bodies, or "!bad", "!large"
    };
    // One byte over the limit, the smallest length that must be refused. The case that uses it
    // sends two runs of x that, for an even limit, add up to this length exactly, so the next
    // frame starts right after the skipped body.
    std::string big = "Content-Length: " + std::to_string(most_message_bytes + 1) + "\r\n\r\n";
    // The cuts between chunks fall inside a header's name, between CR and LF, and before the
    // body's end. Two cases leave stray bytes directly before a Content-Length: the reader must
    // still find that header, and must not report the stray bytes as a refusal of their own. The
    // last case has no blank line at all, so the reader has to give up on a header by its size.
    const FrameCase cases[] = {
        {"one message", {"Content-Length: 2\r\n\r\n{}"}, {"{}"}},
        {"two in one chunk",
         {"Content-Length: 2\r\n\r\n{}Content-Length: 3\r\n\r\n[1]"},
         {"{}", "[1]"}},
        {"a byte at a time", {"Con", "tent-Length", ": 2\r", "\n\r", "\n{", "}"}, {"{}"}},
        {"other headers, any case", {"content-type: x\r\ncontent-length:  2 \r\n\r\n{}"}, {"{}"}},
        {"newlines alone end a header", {"Content-Length: 2\n\n{}"}, {"{}"}},
        {"no length", {"Content-Type: x\r\n\r\nContent-Length: 2\r\n\r\n{}"}, {"!bad", "{}"}},
        {"a length that is no number", {"Content-Length: two\r\n\r\n"}, {"!bad"}},
        {"a length that lies short",
         {"Content-Length: 2\r\n\r\n{}xyContent-Length: 2\r\n\r\n[]"},
         {"{}", "[]"}},
        {"over the limit, skipped as it comes",
         {big, std::string(most_message_bytes / 2, 'x'),
          std::string(most_message_bytes / 2 + 1, 'x') + "Content-Length: 2\r\n\r\n{}"},
         {"!large", "{}"}},
        {"a length past any number",
         {"Content-Length: 99999999999999999999999\r\n\r\nxxContent-Length: 2\r\n\r\n{}"},
         {"!large", "{}"}},
        {"a header that never ends", {std::string(10000, 'a')}, {"!bad"}},
    };
    for (const FrameCase &c : cases) {
        SCOPED_TRACE(c.name);
        FrameReader reader;
        std::vector<std::string> got;
        for (const std::string &chunk : c.chunks) {
            feedFrames(reader, chunk);
            // One chunk may complete several frames, or none, so the reader is drained before the
            // next chunk goes in. A refusal does not end the loop, since a good frame may follow
            // it in the same chunk. Only `more` ends it, so each other status must use up some
            // input, or the test would hang.
            for (;;) {
                std::string body;
                FrameStatus status = takeFrame(reader, body);
                if (status == FrameStatus::more) {
                    break;
                }
                // The last branch takes whatever status is left, so a new value of FrameStatus
                // would show up here as "!large" until it gets a branch of its own.
                got.push_back(status == FrameStatus::message     ? body
                              : status == FrameStatus::bad_frame ? "!bad"
                                                                 : "!large");
            }
        }
        EXPECT_EQ(got, c.expected);
        // Looked at after the last chunk. The 10000 bytes of the endless header and the skipped
        // halves of the large body would each be far over this bound if they were still buffered.
        EXPECT_LT(reader.pending.size(), 64U) << "a refused body is not kept";
    }
}

// ---- Positions ----

TEST(LspPositions, ColumnsCountUtf16UnitsOrUtf8Bytes) {
    // `byte` is an offset into the line, and the two other numbers are the column it stands for in
    // each encoding. The UTF-8 column equals the byte offset except inside a character, where both
    // columns fall back to the character's start.
    struct PositionCase {
        const char *name;
        std::string line;
        size_t byte;
        int32_t utf16;
        int32_t utf8;
    };
    // For the accent, byte 10 lies after five bytes of ".set ", three of "caf" and two of é, which
    // makes 9 UTF-16 units. For the emoji, four bytes count as two units, so byte 9 is column 7. A
    // byte that is not UTF-8 counts as one unit in both encodings.
    const PositionCase cases[] = {
        {"ASCII", ".go cellar", 4, 4, 4},
        {"an accent", ".set café 1", 10, 9, 10},
        {"CJK", ".go 地下室 x", 14, 8, 14},
        {"an emoji, two units", ".opt 🔥 Fire", 9, 7, 9},
        {"a byte that is not UTF-8",
         ".go \xff"
         "x",
         6, 6, 6},
        {"inside a character, its start", "é", 1, 0, 0},
    };
    for (const PositionCase &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(unitsBefore(c.line, c.byte, Encoding::utf16), c.utf16);
        EXPECT_EQ(unitsBefore(c.line, c.byte, Encoding::utf8), c.utf8);
        // Going back from a column gives the start of a character, so byte 1 of é returns as 0.
        // The case is picked out by the first word of its name: renaming it changes what is
        // expected here.
        size_t start = std::string(c.name).starts_with("inside") ? 0 : c.byte;
        EXPECT_EQ(byteAtUnits(c.line, c.utf16, Encoding::utf16), start);
        EXPECT_EQ(byteAtUnits(c.line, c.utf8, Encoding::utf8), start);
    }
}

TEST(LspPositions, FileUrisRoundTripAnyPath) {
    // The second path holds characters that mean something in a URI. Left unescaped, # and ? would
    // start a fragment and a query, and the literal %41 would come back as the letter A.
    for (std::string path : {"/tmp/a b/game/start.kem", "/tmp/caf\xc3\xa9/%41/x#y?.kem"}) {
        EXPECT_EQ(uriToPath(pathToUri(path)), path);
    }
    EXPECT_EQ(uriToPath("file:///tmp/a%20b"), "/tmp/a b");
    // The host localhost means this machine and is dropped. Another scheme, or an escaped NUL,
    // which no path can hold, gives an empty path.
    EXPECT_EQ(uriToPath("file://localhost/x"), "/x");
    EXPECT_EQ(uriToPath("http://example.com/x"), "");
    EXPECT_EQ(uriToPath("file:///x%00y"), "");
}

// ---- Lifecycle ----

TEST(LspLifecycle, AsTheProtocolSays) {
    LspClient client;
    // The steps of this test depend on their order, as each moves the session on. Before
    // initialize a request gets -32002, the protocol's code for a server not yet initialized.
    EXPECT_EQ(client.call("textDocument/hover")["error"]["code"], -32002);
    json init = client.result("initialize", {{"capabilities", json::object()}});
    EXPECT_EQ(init["capabilities"]["positionEncoding"], "utf-16");
    EXPECT_EQ(client.call("kem/unknown")["error"]["code"], -32601);
    // A session is initialized once; a second initialize is refused as an invalid request and the
    // session goes on.
    EXPECT_EQ(client.call("initialize")["error"]["code"], -32600);
    // Not JSON, not an object, an id of the wrong kind.
    receiveMessage(client.server, "{\"jsonrpc\":");
    // Sent past exchange(), which can send well-formed JSON only. The server has no usable id to
    // answer to, so its reply carries a null id, and collect(nullptr) picks out just such a reply.
    EXPECT_EQ(client.collect(nullptr)["error"]["code"], -32700);
    receiveMessage(client.server, "[1]");
    EXPECT_EQ(client.collect(nullptr)["error"]["code"], -32600);
    receiveMessage(client.server, R"({"jsonrpc":"2.0","id":{},"method":"shutdown"})");
    EXPECT_EQ(client.collect(nullptr)["error"]["code"], -32600);
    // A cancelled request is answered as cancelled.
    client.notify("$/cancelRequest", {{"id", 99}});
    // The cancellation came before its request, so the server must remember the id. 99 is well
    // beyond the ids that call() has handed out so far. The cancelled request is a shutdown that
    // must not take effect: the next line sends another, which has to succeed, while requests
    // after a real shutdown are refused.
    json cancelled = client.exchange({{"jsonrpc", "2.0"}, {"id", 99}, {"method", "shutdown"}}, 99);
    EXPECT_EQ(cancelled["error"]["code"], -32800);
    EXPECT_TRUE(client.result("shutdown").is_null());
    EXPECT_EQ(client.call("textDocument/hover")["error"]["code"], -32600);
    client.notify("exit");
    EXPECT_EQ(client.server.exit_status, 0);

    // This session ends without a shutdown request, so the exit status is 1 instead of 0.
    LspClient abrupt;
    abrupt.start("/");
    abrupt.notify("exit");
    EXPECT_EQ(abrupt.server.exit_status, 1);
}

// The server takes UTF-8 when it is offered, even beside UTF-16. The other tests do not offer it,
// and their columns are UTF-16.
TEST(LspLifecycle, Utf8PositionsWhenTheClientOffersThem) {
    LspClient client;
    json init = client.result(
        "initialize",
        {{"capabilities", {{"general", {{"positionEncodings", {"utf-8", "utf-16"}}}}}}});
    EXPECT_EQ(init["capabilities"]["positionEncoding"], "utf-8");
}

// ---- Diagnostics ----

struct GameFixture {
    // The directory is the root given to the client; the maps lie one level below it, in game/.
    TempDir dir;
    // Builds the path without touching the disk, so it also names maps that exist only as text
    // opened in the editor. The server keys its open documents by this same path.
    std::string map(const std::string &name) const {
        return dir.path + "/game/" + name + ".kem";
    }
    void write(const std::string &name, const std::string &text) {
        writeFile(map(name), text);
    }
};

TEST(LspDiagnostics, EachFindingAtTheExactSpanOfWhatItSpeaksOf) {
    GameFixture game;
    // The map has to exist for "celar" to have a near name to suggest.
    game.write("cellar", ".name Cellar\n" + win_menu);
    std::string start = ".name Hall\n.list\n.opt Down\n  .go celar\n.tpo\n.opt Look\n.if lamp\n"
                        ".desc Lit.\n.dend\n.fi\n.tpo\n.lend\n";
    game.write("start", start);
    LspClient client;
    client.start(game.dir.path);
    client.open(game.map("start"), start);
    std::map<std::string, json> published = client.publish();
    json diagnostics = published[pathToUri(game.map("start"))];
    std::vector<json> missing = withCode(diagnostics, "go-missing");
    ASSERT_EQ(missing.size(), 1U) << diagnostics.dump();
    // Two leading blanks and ".go " make 6 columns, and "celar" takes 5 more, up to 11. The end is
    // exclusive. Severity 1 is an error in the protocol, and 2, expected below for the unset
    // variable, a warning.
    EXPECT_EQ(missing[0]["range"], json::parse(R"({"start":{"line":3,"character":6},
                                                   "end":{"line":3,"character":11}})"));
    EXPECT_EQ(missing[0]["severity"], 1);
    EXPECT_EQ(missing[0]["source"], "kem-check");
    EXPECT_EQ(missing[0]["data"]["suggestion"], "cellar");
    std::vector<json> unset = withCode(diagnostics, "unset-variable");
    ASSERT_EQ(unset.size(), 1U);
    EXPECT_EQ(unset[0]["range"]["start"]["character"], 4);
    EXPECT_EQ(unset[0]["range"]["end"]["character"], 8);
    EXPECT_EQ(unset[0]["severity"], 2);
}

TEST(LspDiagnostics, AChangeInOneMapUpdatesTheOthers) {
    GameFixture game;
    std::string start = ".name Hall\n.list\n.opt Down\n.go attic\n.tpo\n.lend\n";
    game.write("start", start);
    LspClient client;
    client.start(game.dir.path);
    client.open(game.map("start"), start);
    EXPECT_EQ(withCode(client.publish()[pathToUri(game.map("start"))], "go-missing").size(), 1U);
    // The map is made in the editor, not yet saved.
    client.open(game.map("attic"), ".name Attic\n" + win_menu);
    std::map<std::string, json> published = client.publish();
    // Each publish() returns only what was sent since the last one, so this shows that the server
    // sent start's diagnostics again although the change was in attic. It must come before the
    // next check: looking up an absent URI would insert null, which also counts as empty.
    ASSERT_TRUE(published.count(pathToUri(game.map("start"))));
    EXPECT_TRUE(published[pathToUri(game.map("start"))].empty())
        << published[pathToUri(game.map("start"))].dump();
    // Closed unsaved, the disk counts again.
    client.notify("textDocument/didClose",
                  {{"textDocument", {{"uri", pathToUri(game.map("attic"))}}}});
    EXPECT_EQ(withCode(client.publish()[pathToUri(game.map("start"))], "go-missing").size(), 1U);
}

TEST(LspDiagnostics, RelatedPlacesAndTheExplorersFindings) {
    GameFixture game;
    std::string start = ".list\n.if key\n.opt Open\n.if lamp\n.desc Lit.\n.dend\n.fi\n.win\n.tpo\n"
                        ".opt Secret\n.win\n.tpo\n.fi\n.opt Light\n.set lamp\n.set key\n.tpo\n"
                        ".opt Die\n.die\n.tpo\n.lend\n";
    game.write("start", start);
    LspClient client;
    client.start(game.dir.path);
    client.open(game.map("start"), start);
    json diagnostics = client.publish()[pathToUri(game.map("start"))];
    std::vector<json> hidden = withCode(diagnostics, "hidden-option");
    ASSERT_EQ(hidden.size(), 1U) << diagnostics.dump();
    json related = hidden[0]["relatedInformation"];
    ASSERT_EQ(related.size(), 1U);
    EXPECT_EQ(related[0]["location"]["range"]["start"]["line"], 1);

    // A line no way runs: the explorer finished on this small game.
    std::string dead = ".name A\n.set x 0\n.if x\n.die\n.fi\n" + win_menu;
    client.replaceText(game.map("start"), dead, 2);
    diagnostics = client.publish()[pathToUri(game.map("start"))];
    std::vector<json> never = withCode(diagnostics, "never-run");
    ASSERT_FALSE(never.empty()) << diagnostics.dump();
    EXPECT_EQ(never[0]["range"]["start"]["line"], 3);
    EXPECT_EQ(never[0]["tags"], json::array({1}));
}

TEST(LspDiagnostics, IncrementalChangesInUtf16AndTextThatIsNotUtf8) {
    GameFixture game;
    std::string start = ".name Caf\xc3\xa9 \xf0\x9f\x94\xa5\n.go cellar\n";
    game.write("start", start);
    // This map is never opened by the client, so its finding comes from the bytes on disk. The two
    // bytes after .go are not valid UTF-8.
    game.write("cellar", ".name C\n.list\n.opt Out\n.go \xff\xfe\n.tpo\n.lend\n");
    LspClient client;
    client.start(game.dir.path);
    client.open(game.map("start"), start);
    client.publish();
    // "cellar" -> "celar" on line 1, and a typo after the emoji on line 0.
    client.notify("textDocument/didChange",
                  {{"textDocument", {{"uri", pathToUri(game.map("start"))}, {"version", 2}}},
                   {"contentChanges", json::parse(R"([{"range":{"start":{"line":1,"character":7},
                                               "end":{"line":1,"character":8}},"text":""},
                                    {"range":{"start":{"line":0,"character":13},
                                               "end":{"line":0,"character":13}},"text":"!"}])")}});
    EXPECT_EQ(client.server.documents[game.map("start")].text,
              ".name Caf\xc3\xa9 \xf0\x9f\x94\xa5!\n.go celar\n");
    std::map<std::string, json> published = client.publish();
    std::vector<json> missing = withCode(published[pathToUri(game.map("start"))], "go-missing");
    ASSERT_EQ(missing.size(), 1U);
    // A message quoting bytes that are not UTF-8 is still sent, as JSON of
    // UTF-8 (the client parsed it), with U+FFFD in their place.
    std::vector<json> quoting = withCode(published[pathToUri(game.map("cellar"))], "go-missing");
    ASSERT_EQ(quoting.size(), 1U);
    EXPECT_NE(quoting[0]["message"].get<std::string>().find("\xef\xbf\xbd"), std::string::npos);
}

// ---- Quick fixes ----

json actionTitled(const json &actions, const std::string &title) {
    // Titles are compared in full, so rewording one in the server breaks the tests that look for
    // it. When none matches, or the list is null, the result is null, which callers test before
    // they use the action.
    for (const json &action : actions) {
        if (action["title"] == title) {
            return action;
        }
    }
    return nullptr;
}

json actionsOn(LspClient &client, const std::string &path, int line) {
    // The range is empty and at column 0, and the list of diagnostics is empty too. The server
    // therefore has to look up the line's findings itself, even those that start further right,
    // such as a map's name at column 4.
    return client.result("textDocument/codeAction",
                         {{"textDocument", {{"uri", pathToUri(path)}}},
                          {"range",
                           {{"start", {{"line", line}, {"character", 0}}},
                            {"end", {{"line", line}, {"character", 0}}}}},
                          {"context", {{"diagnostics", json::array()}}}});
}

// Each quick fix, applied as the editor applies it, leaves a game in
// which its finding is gone.
TEST(LspCodeActions, EachFixTakesItsFindingAway) {
    // `line` is where the editor asks for actions, counted from 0; `title` is the exact text of
    // the fix; `check` is the finding that must be there before the fix and gone after it.
    struct FixCase {
        const char *name;
        std::string start;
        int line;
        const char *title;
        const char *check;
    };
    // In each case the fix is a plain text edit of start itself, found under `changes`. The CR LF
    // case has two such endings, while the action is asked for on the first line alone.
    const FixCase cases[] = {
        {"did you mean, a map", ".go celar\n", 0, "Change to cellar", "go-missing"},
        {"did you mean, a directive", ".lsit\n.opt Win\n.win\n.tpo\n.lend\n", 0, "Change to .list",
         "unknown-directive"},
        {"did you mean, a variable", ".set lamp\n.if lmp\n.fi\n.if lamp\n.fi\n.go cellar\n", 1,
         "Change to lamp", "unset-variable"},
        {"blanks after .else", ".set x\n.if x\n.else \n.fi\n.go cellar\n", 2,
         "Take away the blanks after .else", "else-blank"},
        {"CR LF", ".name A\r\n.go cellar\r\n", 0, "End every line with a plain newline", "crlf"},
        {"a last newline", ".name A\n.go cellar", 1, "End the file with a newline", "last-newline"},
        {"ignore here", ".name A\n.set spare\n.go cellar\n", 1, "Ignore unused-variable here",
         "unused-variable"},
    };
    for (const FixCase &c : cases) {
        SCOPED_TRACE(c.name);
        GameFixture game;
        game.write("cellar", ".name C\n" + win_menu);
        LspClient client;
        client.start(game.dir.path);
        client.open(game.map("start"), c.start);
        // The finding must be there at first, or a fix that does nothing would pass the last
        // check.
        ASSERT_FALSE(withCode(client.publish()[pathToUri(game.map("start"))], c.check).empty());
        json action = actionTitled(actionsOn(client, game.map("start"), c.line), c.title);
        ASSERT_FALSE(action.is_null()) << actionsOn(client, game.map("start"), c.line).dump();
        json edits = action["edit"]["changes"][pathToUri(game.map("start"))];
        // open() sent version 1, so the changed text goes out as version 2. Only the finding under
        // test is looked for afterwards: these short maps may have others.
        client.replaceText(game.map("start"), applyEdits(c.start, edits), 2);
        json after = client.publish()[pathToUri(game.map("start"))];
        EXPECT_TRUE(withCode(after, c.check).empty()) << after.dump();
    }
}

TEST(LspCodeActions, CreateMapMakesAFileWithANameADescriptionAndAMenu) {
    GameFixture game;
    std::string start = ".name Hall\n.list\n.opt Up\n.go attic\n.tpo\n.lend\n";
    LspClient client;
    // The server offers to create a file only to a client that says it can take documentChanges
    // and the "create" operation. The plain client at the end of this test says neither.
    client.start(game.dir.path,
                 {{"workspace",
                   {{"workspaceEdit",
                     {{"documentChanges", true}, {"resourceOperations", {"create", "rename"}}}}}}});
    client.open(game.map("start"), start);
    client.publish();
    json action = actionTitled(actionsOn(client, game.map("start"), 3), "Create map attic");
    ASSERT_FALSE(action.is_null());
    json changes = action["edit"]["documentChanges"];
    // The order matters: the file has to be created before the second entry can put text into it.
    // The new file starts empty, so its edits are applied to an empty string.
    ASSERT_EQ(changes.size(), 2U);
    EXPECT_EQ(changes[0]["kind"], "create");
    EXPECT_EQ(changes[0]["uri"], pathToUri(game.map("attic")));
    std::string made = applyEdits("", changes[1]["edits"]);
    // The editor makes the file; the game then has no finding left.
    game.write("start", start);
    game.write("attic", made);
    // Both files were written without the server taking part. The list of changes is empty, so the
    // notification does not say which file is new.
    client.notify("workspace/didChangeWatchedFiles", {{"changes", json::array()}});
    client.replaceText(game.map("start"), start, 2);
    std::map<std::string, json> after = client.publish();
    EXPECT_TRUE(withCode(after[pathToUri(game.map("start"))], "go-missing").empty())
        << after[pathToUri(game.map("start"))].dump();
    EXPECT_TRUE(after[pathToUri(game.map("attic"))].empty()) << after[pathToUri(game.map("attic"))];
    // The length of ".name attic" is 11. The new map also leads back to start, the map on which
    // the action was asked for.
    EXPECT_EQ(made.substr(0, 11), ".name attic");
    EXPECT_NE(made.find(".desc"), std::string::npos);
    EXPECT_NE(made.find(".go start"), std::string::npos);

    // Without the client's file operations, no such action is offered.
    LspClient plain;
    plain.start(game.dir.path);
    plain.open(game.map("start"), ".go cave\n");
    plain.publish();
    EXPECT_TRUE(actionTitled(actionsOn(plain, game.map("start"), 0), "Create map cave").is_null());
}

TEST(LspCodeActions, NoIgnoreCommentInsideADescription) {
    GameFixture game;
    // desc-wide inside the description: a comment there would be shown.
    std::string start = ".name A\n.desc\n" + std::string(90, 'x') + "\n.dend\n" + win_menu;
    LspClient client;
    client.start(game.dir.path);
    client.open(game.map("start"), start);
    // With the finding known to be there, the missing action below can only be due to where the
    // finding stands.
    ASSERT_FALSE(withCode(client.publish()[pathToUri(game.map("start"))], "desc-wide").empty());
    EXPECT_TRUE(
        actionTitled(actionsOn(client, game.map("start"), 2), "Ignore desc-wide here").is_null());
}

// ---- Navigation and rename ----

struct Navigation : ::testing::Test {
    // Members are destroyed in reverse order, so the client closes its server before the game
    // directory goes. The tests below use line and column numbers in the two texts, so a line
    // added to either shifts their expectations.
    GameFixture game;
    LspClient client;
    // start.kem: line 0 .set, 2 .if with = (and an & that kem reads as part of
    // the number), 3 a .go inside a description.
    std::string start = ".set lamp 2\n.name Hall\n.if lamp=2 & oil\n.desc lamp .go cellar\n.dend\n"
                        ".fi\n.list\n.opt Down\n.go cellar\n.tpo\n.lend\n";
    std::string cellar = ".name Cellar\n.desc Damp.\n.dend\n.set oil\n.list\n.opt Up\n.go start\n"
                         ".tpo\n.opt Win\n.if lamp\n.win\n.fi\n.tpo\n.lend\n";
    // The capabilities let a map's rename include its file. The publish at the end runs the
    // waiting work and empties the client's notifications before a test begins.
    void SetUp() override {
        game.write("start", start);
        game.write("cellar", cellar);
        client.start(
            game.dir.path,
            {{"workspace",
              {{"workspaceEdit",
                {{"documentChanges", true}, {"resourceOperations", {"create", "rename"}}}}}}});
        client.open(game.map("start"), start);
        client.publish();
    }
    std::vector<std::string> places(const json &locations) {
        std::vector<std::string> out;
        for (const json &l : locations) {
            std::string uri = l["uri"];
            out.push_back(uri.substr(uri.rfind('/') + 1) + ":" +
                          std::to_string(l["range"]["start"]["line"].get<int>()) + ":" +
                          std::to_string(l["range"]["start"]["character"].get<int>()));
        }
        std::sort(out.begin(), out.end());
        return out;
    }
};

TEST_F(Navigation, DefinitionOfAMapAndOfAVariable) {
    EXPECT_EQ(
        places(client.result("textDocument/definition", LspClient::at(game.map("start"), 8, 5))),
        (std::vector<std::string>{"cellar.kem:0:0"}));
    EXPECT_EQ(
        places(client.result("textDocument/definition", LspClient::at(game.map("start"), 2, 5))),
        (std::vector<std::string>{"start.kem:0:5"}));
    // kem reads "lamp=2&oil" as lamp=2: oil there is part of the number.
    EXPECT_TRUE(client.result("textDocument/definition", LspClient::at(game.map("start"), 2, 13))
                    .is_null());
    // The .go in the description is text: no definition.
    EXPECT_TRUE(client.result("textDocument/definition", LspClient::at(game.map("start"), 3, 13))
                    .is_null());
}

TEST_F(Navigation, ReferencesOfAVariableAndOfAMap) {
    EXPECT_EQ(
        places(client.result("textDocument/references", LspClient::at(game.map("start"), 0, 6))),
        (std::vector<std::string>{"cellar.kem:9:4", "start.kem:0:5", "start.kem:2:4"}));
    EXPECT_EQ(
        places(client.result("textDocument/references", LspClient::at(game.map("cellar"), 0, 2))),
        (std::vector<std::string>{"start.kem:8:4"}));
}

TEST_F(Navigation, RenameAVariableEverywhereKemReadsIt) {
    json prepared =
        client.result("textDocument/prepareRename", LspClient::at(game.map("start"), 2, 5));
    EXPECT_EQ(prepared["placeholder"], "lamp");
    json params = LspClient::at(game.map("start"), 2, 5);
    params["newName"] = "torch";
    json edit = client.result("textDocument/rename", params);
    // A variable's rename comes as `changes`, keyed by URI, with edits for the map that is not
    // open as well. The lamp in the description must survive, because kem does not read it as a
    // variable.
    std::string renamed_start = applyEdits(start, edit["changes"][pathToUri(game.map("start"))]);
    std::string renamed_cellar = applyEdits(cellar, edit["changes"][pathToUri(game.map("cellar"))]);
    EXPECT_EQ(renamed_start, ".set torch 2\n.name Hall\n.if torch=2 & oil\n.desc lamp .go cellar\n"
                             ".dend\n.fi\n.list\n.opt Down\n.go cellar\n.tpo\n.lend\n");
    EXPECT_NE(renamed_cellar.find(".if torch\n"), std::string::npos);
}

TEST_F(Navigation, RenameRefusesANameThatChangesWhatKemDoes) {
    // A blank, & and = each end or split a name where kem reads it, and the empty name leaves
    // nothing to read. oil is already a variable, so the rename would merge two into one. call()
    // is used because result() fails the test on an error reply.
    for (const char *bad : {"two words", "oil", "a&b", "x=1", ""}) {
        SCOPED_TRACE(bad);
        json params = LspClient::at(game.map("start"), 0, 6);
        params["newName"] = bad;
        EXPECT_TRUE(client.call("textDocument/rename", params).contains("error"));
    }
    // As map names, these hold a slash, a blank or "..", or are already taken by another map.
    // Position 8, 5 is on the name in .go cellar.
    for (const char *bad : {"rooms/cellar", "start", "a b", ".."}) {
        SCOPED_TRACE(bad);
        json params = LspClient::at(game.map("start"), 8, 5);
        params["newName"] = bad;
        EXPECT_TRUE(client.call("textDocument/rename", params).contains("error"));
    }
    EXPECT_TRUE(client.result("textDocument/prepareRename", LspClient::at(game.map("start"), 7, 2))
                    .is_null());
}

TEST_F(Navigation, RenameAMapRenamesItsFileAndEveryGo) {
    json params = LspClient::at(game.map("start"), 8, 5);
    params["newName"] = "vault";
    json changes = client.result("textDocument/rename", params)["documentChanges"];
    ASSERT_FALSE(changes.empty());
    // The file's rename comes last, so the text edits before it can still name files by their old
    // URIs.
    json last = changes.back();
    EXPECT_EQ(last["kind"], "rename");
    EXPECT_EQ(last["oldUri"], pathToUri(game.map("cellar")));
    EXPECT_EQ(last["newUri"], pathToUri(game.map("vault")));
    // The search includes the following .tpo on purpose. The description also holds ".go cellar",
    // followed by .dend, and a correct rename leaves that one alone, so a search for ".go cellar"
    // by itself would find it.
    EXPECT_EQ(applyEdits(start, changes[0]["edits"]).find(".go cellar\n.tpo"), std::string::npos);
    // An editor that cannot rename files is told so.
    LspClient plain;
    plain.start(game.dir.path);
    plain.open(game.map("start"), start);
    EXPECT_TRUE(plain.call("textDocument/rename", params).contains("error"));
}

TEST_F(Navigation, CompletionOfDirectivesMapsAndVariables) {
    struct CompletionCase {
        std::string line;
        std::vector<std::string> holds;
        std::vector<std::string> lacks;
    };
    // After .go both maps are offered although "c" is typed: the server does not filter by prefix
    // there. After a variable's name in .set a value is due, so lamp is not offered, while after &
    // in .if another variable may follow.
    const CompletionCase cases[] = {
        {".l", {".list", ".lend", ".loop"}, {"cellar"}},
        {".go c", {"cellar", "start"}, {".list"}},
        {".set ", {"lamp", "oil"}, {"cellar"}},
        {".set lamp ", {}, {"lamp"}},
        {".if lamp&", {"lamp", "oil"}, {}},
        {"note", {}, {"lamp", ".list"}},
    };
    int version = 2;
    for (const CompletionCase &c : cases) {
        SCOPED_TRACE(c.line);
        client.replaceText(game.map("start"), start + c.line, version++);
        json items =
            client.result("textDocument/completion",
                          LspClient::at(game.map("start"), 11, static_cast<int>(c.line.size())));
        std::vector<std::string> labels;
        for (const json &item : items) {
            labels.push_back(item["label"]);
        }
        for (const std::string &want : c.holds) {
            EXPECT_NE(std::find(labels.begin(), labels.end(), want), labels.end()) << want;
        }
        for (const std::string &not_wanted : c.lacks) {
            EXPECT_EQ(std::find(labels.begin(), labels.end(), not_wanted), labels.end())
                << not_wanted;
        }
    }
}

TEST_F(Navigation, HoverOnAVariableAGoAndADirective) {
    std::string variable = client.result(
        "textDocument/hover", LspClient::at(game.map("start"), 0, 6))["contents"]["value"];
    EXPECT_NE(variable.find("game/start.kem:1 to 2"), std::string::npos) << variable;
    EXPECT_NE(variable.find("game/cellar.kem:10"), std::string::npos) << variable;
    std::string map = client.result("textDocument/hover",
                                    LspClient::at(game.map("start"), 8, 5))["contents"]["value"];
    EXPECT_NE(map.find("Cellar"), std::string::npos) << map;
    EXPECT_NE(map.find("Damp."), std::string::npos) << map;
    std::string directive = client.result(
        "textDocument/hover", LspClient::at(game.map("start"), 6, 1))["contents"]["value"];
    EXPECT_NE(directive.find("opens a menu"), std::string::npos) << directive;
}

TEST_F(Navigation, OutlineAndWorkspaceSymbols) {
    json symbols = client.result("textDocument/documentSymbol",
                                 {{"textDocument", {{"uri", pathToUri(game.map("cellar"))}}}});
    std::vector<std::string> names;
    for (const json &s : symbols) {
        names.push_back(s["name"]);
    }
    // The outline holds the map's name, the description by its text, and the menu. The menu's
    // children are its options, Up and Win.
    EXPECT_EQ(names, (std::vector<std::string>{"Cellar", "Damp.", "menu"}));
    ASSERT_EQ(symbols[2]["children"].size(), 2U);
    EXPECT_EQ(symbols[2]["children"][1]["name"], "Win");
    // The query is lower case and the option is "Win", so case does not count. Down and Up do not
    // match.
    json found = client.result("workspace/symbol", {{"query", "win"}});
    ASSERT_EQ(found.size(), 1U);
    EXPECT_EQ(found[0]["containerName"], "cellar");
}

// ---- Folding and semantic tokens ----

TEST(LspOutline, FoldsAsKemPairsBlocks) {
    GameFixture game;
    // The inner .if forgets the outer one: the first .fi closes it; the
    // option never closed folds to the end of the map.
    std::string start = ".desc\nA\n.dend\n.if a\n.if b\n.fi\n.fi\n.list\n.opt X\n.set a\n";
    LspClient client;
    client.start(game.dir.path);
    client.open(game.map("start"), start);
    json folds = client.result("textDocument/foldingRange",
                               {{"textDocument", {{"uri", pathToUri(game.map("start"))}}}});
    std::vector<std::pair<int, int>> got;
    for (const json &f : folds) {
        got.emplace_back(f["startLine"], f["endLine"]);
    }
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, (std::vector<std::pair<int, int>>{{0, 2}, {4, 5}, {7, 9}, {8, 9}}));
}

TEST(LspOutline, SemanticTokensShowWhatKemSees) {
    struct TokenCase {
        const char *name;
        std::string start;
        int line;
        int character;
        int type; // keyword 0, variable 1, namespace 2, string 3, comment 4
        int modifiers;
    };
    const TokenCase cases[] = {
        {"a directive", ".name A\n", 0, 0, 0, 0},
        {"the name's text", ".name A\n", 0, 5, 3, 0},
        {"a variable", ".set lamp\n", 0, 5, 1, 0},
        {"a map", ".go cellar\n", 0, 4, 2, 0},
        {".else with a blank", ".if a\n.else \n.fi\n", 1, 0, 4, 1},
        {".dend with words", ".desc\n.dend here\n.dend\n", 1, 0, 4, 1},
        {".go in a description", ".desc\n.go cellar\n.dend\n", 1, 0, 4, 1},
        {"a description's line", ".desc\nHello\n.dend\n", 1, 0, 3, 0},
        {"a note", "just a note\n", 0, 0, 4, 0},
        {".if in a note still acts", "Note: .if lamp\n.fi\n", 0, 6, 0, 0},
    };
    for (const TokenCase &c : cases) {
        SCOPED_TRACE(c.name);
        GameFixture game;
        LspClient client;
        client.start(game.dir.path);
        client.open(game.map("start"), c.start);
        json data =
            client.result("textDocument/semanticTokens/full",
                          {{"textDocument", {{"uri", pathToUri(game.map("start"))}}}})["data"];
        int line = 0;
        int character = 0;
        bool seen = false;
        // Tokens come as groups of five numbers: lines since the last token, columns, length, type
        // and modifiers. The column counts from the last token when both share a line, and from 0
        // otherwise. For ".go cellar", a keyword at column 0 and then the map at column 4 end in 0
        // + 4 = 4. Writing the bound as i + 4 keeps it right for an empty list, where size() - 4
        // would wrap round.
        for (size_t i = 0; i + 4 < data.size(); i += 5) {
            int delta = data[i];
            line += delta;
            character = delta == 0 ? character + data[i + 1].get<int>() : data[i + 1].get<int>();
            if (line == c.line && character == c.character) {
                seen = true;
                EXPECT_EQ(data[i + 3], c.type);
                EXPECT_EQ(data[i + 4], c.modifiers);
            }
        }
        // Without this, a token missing from the reply would skip both comparisons and the case
        // would pass.
        EXPECT_TRUE(seen) << data.dump();
    }
}

// ---- Code lens ----

TEST(LspCodeLens, WhatPlayShowsOfEachOptionAndThePreviewFromThere) {
    GameFixture game;
    std::string start = ".name A\n.list\n.if never\n.opt Hidden\n.die\n.tpo\n.fi\n.opt Win\n.win\n"
                        ".tpo\n.lend\n";
    LspClient client;
    client.start(game.dir.path);
    client.open(game.map("start"), start);
    client.publish();
    json lenses = client.result("textDocument/codeLens",
                                {{"textDocument", {{"uri", pathToUri(game.map("start"))}}}});
    std::map<int, std::vector<std::string>> titles;
    json preview;
    for (const json &lens : lenses) {
        // Titles keep the order in which the server sent them, so the checks below also fix that
        // order: what play shows first, the preview second.
        titles[lens["range"]["start"]["line"]].push_back(lens["command"]["title"]);
        if (lens["command"]["command"] == "kem.previewFromHere" &&
            lens["range"]["start"]["line"] == 7) {
            preview = lens["command"];
        }
    }
    EXPECT_EQ(titles[3], (std::vector<std::string>{"never shown", "Preview from here"}));
    EXPECT_EQ(titles[7],
              (std::vector<std::string>{"shown in 1 state · on the fewest choices to: win",
                                        "Preview from here"}));
    ASSERT_FALSE(preview.is_null());
    // The command goes back just as the lens gave it, as an editor does on a click. The answer
    // itself is null; the page to open arrives as a separate message, which collect() puts among
    // the notifications because it is not the awaited reply. The count of 1 relies on the earlier
    // publish() having emptied that list.
    EXPECT_TRUE(client
                    .result("workspace/executeCommand",
                            {{"command", preview["command"]}, {"arguments", preview["arguments"]}})
                    .is_null());
    ASSERT_EQ(client.notifications.size(), 1U);
    json shown = client.notifications[0];
    EXPECT_EQ(shown["method"], "window/showDocument");
    char *real = realpath(game.dir.path.c_str(), nullptr);
    std::string port = std::to_string(defaultPort(real));
    free(real);
    EXPECT_EQ(shown["params"]["uri"], "http://127.0.0.1:" + port + "/?at=game/start.kem%3A8");
    EXPECT_EQ(shown["params"]["external"], true);
    // Only a line of the game: nothing else is opened.
    for (json arguments : {json{pathToUri("/etc/passwd"), 1}, json{preview["arguments"][0], 99},
                           json{"http://example.com/", 1}}) {
        // In turn: a file outside the game, a line past the end of a real map, and a URI that
        // names no file.
        EXPECT_TRUE(client
                        .call("workspace/executeCommand",
                              {{"command", "kem.previewFromHere"}, {"arguments", arguments}})
                        .contains("error"));
    }
}

TEST(LspHover, TheValuesAVariableTakesInPlay) {
    GameFixture game;
    // The option that would set 5 is never shown: play never stores it.
    std::string start = ".set door 2\n.name A\n.list\n.if never\n.opt Hidden\n.set door 5\n.tpo\n"
                        ".fi\n.opt Open\n.set door 1\n.if door=1\n.win\n.fi\n.tpo\n.lend\n";
    LspClient client;
    client.start(game.dir.path);
    client.open(game.map("start"), start);
    client.publish();
    std::string hover = client.result("textDocument/hover",
                                      LspClient::at(game.map("start"), 0, 6))["contents"]["value"];
    EXPECT_NE(hover.find("game/start.kem:6 to 5"), std::string::npos) << hover;
    EXPECT_NE(hover.find("in play: 0, 1, 2"), std::string::npos) << hover;
}

TEST(LspDiagnostics, PublishedUnderTheUriTheEditorGave) {
    GameFixture game;
    // The same file as pathToUri spells it, with a letter escaped.
    std::string uri = pathToUri(game.dir.path) + "/game/st%61rt.kem";
    LspClient client;
    client.start(game.dir.path);
    // Sent by hand because open() would spell the URI with pathToUri. %61 is the letter a, so both
    // spellings name start.kem.
    client.notify("textDocument/didOpen",
                  {{"textDocument", {{"uri", uri}, {"version", 1}, {"text", ".go nowhere\n"}}}});
    std::map<std::string, json> published = client.publish();
    // Checked before the lookup below, which would add the key if it were absent. The last check
    // of the test makes sure that the other spelling gets nothing, or an editor could show the
    // same finding for two files.
    ASSERT_TRUE(published.count(uri)) << json(published).dump();
    EXPECT_EQ(withCode(published[uri], "go-missing").size(), 1U);
    EXPECT_EQ(published.count(pathToUri(game.map("start"))), 0U);
}

// A CR alone ends a line for an editor and is text inside one for kem:
// positions both ways count the editor's lines.
TEST(LspPositions, ACarriageReturnAloneEndsTheEditorsLine) {
    GameFixture game;
    game.write("cellar", ".name C\n" + win_menu);
    std::string start = ".name A\rB\n.go celar\n";
    LspClient client;
    client.start(game.dir.path);
    client.open(game.map("start"), start);
    json diagnostics = client.publish()[pathToUri(game.map("start"))];
    std::vector<json> missing = withCode(diagnostics, "go-missing");
    ASSERT_EQ(missing.size(), 1U) << diagnostics.dump();
    EXPECT_EQ(missing[0]["range"], json::parse(R"({"start":{"line":2,"character":4},
                                                   "end":{"line":2,"character":9}})"));
    std::vector<json> bare = withCode(diagnostics, "bare-cr");
    ASSERT_EQ(bare.size(), 1U);
    EXPECT_EQ(bare[0]["range"]["start"], json::parse(R"({"line":0,"character":7})"));
    json found = client.result("textDocument/definition", LspClient::at(game.map("start"), 2, 5));
    ASSERT_EQ(found.size(), 0U); // celar has no map
    // The editor's change, by its lines, lands where it types.
    client.notify("textDocument/didChange",
                  {{"textDocument", {{"uri", pathToUri(game.map("start"))}, {"version", 2}}},
                   {"contentChanges", json::parse(R"([{"range":{"start":{"line":2,"character":4},
                                                               "end":{"line":2,"character":9}},
                                                      "text":"cellar"}])")}});
    EXPECT_EQ(client.server.documents[game.map("start")].text, ".name A\rB\n.go cellar\n");
    json definition =
        client.result("textDocument/definition", LspClient::at(game.map("start"), 2, 5));
    ASSERT_EQ(definition.size(), 1U);
    EXPECT_EQ(definition[0]["uri"], pathToUri(game.map("cellar")));
}

// Maps changed on disk count once the editor says so; it is asked to.
TEST(LspDiagnostics, MapsChangedOnDiskCountWhenTheEditorWatchesThem) {
    GameFixture game;
    std::string start = ".name Hall\n.list\n.opt Down\n.go attic\n.tpo\n.lend\n";
    LspClient client;
    client.start(game.dir.path,
                 {{"workspace", {{"didChangeWatchedFiles", {{"dynamicRegistration", true}}}}}});
    // The request to register arrives while start() runs. The client keeps it among the
    // notifications and never answers it, so what follows also shows that the server needs no
    // reply to take in later changes.
    ASSERT_EQ(client.notifications.size(), 1U);
    json registration = client.notifications[0];
    EXPECT_EQ(registration["method"], "client/registerCapability");
    EXPECT_EQ(registration["params"]["registrations"][0]["method"],
              "workspace/didChangeWatchedFiles");
    client.notifications.clear();
    client.open(game.map("start"), start);
    EXPECT_EQ(withCode(client.publish()[pathToUri(game.map("start"))], "go-missing").size(), 1U);
    // Written to disk only, and then reported with type 1, the protocol's "created". The finding
    // was confirmed just before, so its absence afterwards comes from the new file.
    game.write("attic", ".name Attic\n" + win_menu);
    client.notify(
        "workspace/didChangeWatchedFiles",
        {{"changes", json::array({{{"uri", pathToUri(game.map("attic"))}, {"type", 1}}})}});
    EXPECT_TRUE(withCode(client.publish()[pathToUri(game.map("start"))], "go-missing").empty());

    LspClient plain; // no watching: no registration asked
    plain.start(game.dir.path);
    EXPECT_TRUE(plain.notifications.empty());
}

} // namespace
