// The real kem-check lsp on standard input and output: its exit status at
// the end of a session, and what it answers to bytes that are no protocol.
#include "check/lsp_rpc.hpp"
#include "play_run.hpp"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using nlohmann::json;

std::string frame(const json &message) {
    return frameMessage(message.dump());
}

const std::string initialize = frame({{"jsonrpc", "2.0"},
                                      {"id", 1},
                                      {"method", "initialize"},
                                      {"params", {{"capabilities", json::object()}}}});
const std::string shutdown = frame({{"jsonrpc", "2.0"}, {"id", 2}, {"method", "shutdown"}});
const std::string exit_note = frame({{"jsonrpc", "2.0"}, {"method", "exit"}});

// The bodies of the messages the server wrote.
std::vector<json> readReplies(const std::string &out) {
    FrameReader reader;
    feedFrames(reader, out);
    std::vector<json> replies;
    std::string body;
    while (takeFrame(reader, body) == FrameStatus::message) {
        replies.push_back(json::parse(body));
    }
    return replies;
}

TEST(LspStdio, ExitStatusAsTheProtocolSays) {
    struct StatusCase {
        const char *name;
        std::string input;
        int status;
    };
    const StatusCase cases[] = {
        {"shutdown, then exit", initialize + shutdown + exit_note, 0},
        {"exit alone", initialize + exit_note, 1},
        {"the end of the input", initialize, 1},
        {"nothing at all", "", 1},
    };
    for (const StatusCase &c : cases) {
        SCOPED_TRACE(c.name);
        PlayResult run = runPlay({.program = KEM_CHECK_BINARY, .args = {"lsp"}, .input = c.input});
        EXPECT_EQ(run.status, c.status) << run.err;
    }
}

TEST(LspStdio, BytesThatAreNoProtocolAreAnsweredAndTheRestStillRead) {
    std::string input = "Content-Type: x\r\n\r\n" + frameMessage("{\"jsonrpc\":") +
                        "Content-Length: 99999999999999999999999\r\n\r\nxx" + initialize +
                        shutdown + exit_note;
    PlayResult run =
        runPlay({.program = KEM_CHECK_BINARY, .args = {"lsp", "--stdio"}, .input = input});
    EXPECT_EQ(run.status, 0) << run.err;
    std::vector<json> replies = readReplies(run.out);
    ASSERT_EQ(replies.size(), 5U) << run.out;
    EXPECT_EQ(replies[0]["error"]["code"], -32600); // no Content-Length
    EXPECT_EQ(replies[1]["error"]["code"], -32700); // not JSON
    EXPECT_EQ(replies[2]["error"]["code"], -32600); // over 64 MiB
    EXPECT_EQ(replies[3]["id"], 1);
    EXPECT_EQ(replies[4]["id"], 2);

    // A length over the limit that is a number: so many bytes are passed
    // over unread, the rest of this input with them.
    PlayResult huge = runPlay({.program = KEM_CHECK_BINARY,
                               .args = {"lsp"},
                               .input = "Content-Length: 99999999999\r\n\r\n" + initialize});
    EXPECT_EQ(huge.status, 1);
    replies = readReplies(huge.out);
    ASSERT_EQ(replies.size(), 1U) << huge.out;
    EXPECT_EQ(replies[0]["error"]["code"], -32600);
}

TEST(LspStdio, UsageErrors) {
    for (std::vector<std::string> args : {std::vector<std::string>{"lsp", "--json"},
                                          std::vector<std::string>{"lsp", "somewhere"}}) {
        PlayResult run = runPlay({.program = KEM_CHECK_BINARY, .args = args});
        EXPECT_EQ(run.status, 2) << run.err;
    }
}

} // namespace
