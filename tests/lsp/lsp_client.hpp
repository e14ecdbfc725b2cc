// An editor's side of kem-check lsp, in process: messages go to the server
// one at a time, as a client sends them, and what it answers is read back
// as JSON. Edits that the server proposes are applied as an editor applies
// them, so a test can show that a quick fix or a rename does what it says.
#pragma once

#include "check/lsp_server.hpp"
#include "files.hpp"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using nlohmann::json;

struct LspClient {
    LspServer server;
    int next_id = 1;
    std::vector<json> notifications; // publishDiagnostics and others, in order

    ~LspClient() {
        closeLspServer(server);
    }

    // Sends a message and collects the replies; returns the reply to id (or null).
    json exchange(const json &message, const json &id = nullptr) {
        receiveMessage(server, message.dump());
        return collect(id);
    }

    json collect(const json &id) {
        json found;
        for (const std::string &body : server.out) {
            json message = json::parse(body);
            if (message.contains("id") && message["id"] == id && !id.is_null()) {
                found = message;
            } else if (message.contains("id") && message["id"].is_null() && id.is_null()) {
                found = message; // the answer to a message that had no id to read
            } else {
                notifications.push_back(message);
            }
        }
        server.out.clear();
        return found;
    }

    // The whole reply to a request: result or error.
    json call(const std::string &method, const json &params = json::object()) {
        int id = next_id++;
        return exchange({{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", params}},
                        id);
    }

    json result(const std::string &method, const json &params = json::object()) {
        json reply = call(method, params);
        EXPECT_TRUE(reply.contains("result")) << reply.dump();
        return reply.value("result", json());
    }

    void notify(const std::string &method, const json &params = json::object()) {
        exchange({{"jsonrpc", "2.0"}, {"method", method}, {"params", params}});
    }

    void start(const std::string &root, json capabilities = json::object()) {
        result("initialize", {{"rootUri", pathToUri(root)}, {"capabilities", capabilities}});
        notify("initialized");
    }

    void open(const std::string &path, const std::string &text) {
        notify(
            "textDocument/didOpen",
            {{"textDocument",
              {{"uri", pathToUri(path)}, {"languageId", "kem"}, {"version", 1}, {"text", text}}}});
    }

    void replaceText(const std::string &path, const std::string &text, int version) {
        notify("textDocument/didChange",
               {{"textDocument", {{"uri", pathToUri(path)}, {"version", version}}},
                {"contentChanges", json::array({{{"text", text}}})}});
    }

    // Publishes what waits, and returns the latest diagnostics of each URI.
    std::map<std::string, json> publish() {
        doPendingWork(server);
        collect(nullptr);
        std::map<std::string, json> latest;
        for (const json &n : notifications) {
            if (n.value("method", "") == "textDocument/publishDiagnostics") {
                latest[n["params"]["uri"]] = n["params"]["diagnostics"];
            }
        }
        notifications.clear();
        return latest;
    }

    static json at(const std::string &path, int line, int character) {
        return {{"textDocument", {{"uri", pathToUri(path)}}},
                {"position", {{"line", line}, {"character", character}}}};
    }
};

// The diagnostics of one check among a map's.
inline std::vector<json> withCode(const json &diagnostics, const std::string &code) {
    std::vector<json> found;
    for (const json &d : diagnostics) {
        if (d.value("code", "") == code) {
            found.push_back(d);
        }
    }
    return found;
}

// text with TextEdits applied (UTF-16 positions), the last first, as an
// editor applies a list of them.
std::string applyEdits(const std::string &text, json edits);
