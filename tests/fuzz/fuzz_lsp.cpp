// Feeds arbitrary bytes to kem-check lsp as its standard input would bring
// them: framed or not, JSON or not, in chunks of the sizes the input's first
// byte chooses. "@GAME@" in a message stands for the game's folder, so that
// the corpus can name its maps (put in place once the message is framed). Properties: the server
// never crashes or hangs; every message it sends is a JSON object of UTF-8 with "jsonrpc" "2.0";
// every reply carries the id of a request or null; and a message that its framing refused or that
// is not JSON is answered with an error.
#include "check/lsp_rpc.hpp"
#include "check/lsp_server.hpp"
#include "fuzz_support.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr const char *target = "fuzz_lsp";

// A game folder of the process's own, made once: start.kem and b.kem.
const std::string &gameDir() {
    static const std::string dir = [] {
        std::string pattern =
            (getenv("TMPDIR") != nullptr ? std::string(getenv("TMPDIR")) : std::string("/tmp")) +
            "/kem-fuzz-lsp-XXXXXX";
        require(mkdtemp(pattern.data()) != nullptr, target, "cannot make a folder");
        require(mkdir((pattern + "/game").c_str(), 0755) == 0, target, "cannot make game/");
        std::ofstream(pattern + "/game/start.kem")
            << ".name A\n.list\n.opt B\n.go b\n.tpo\n.lend\n";
        std::ofstream(pattern + "/game/b.kem") << ".win\n";
        return pattern;
    }();
    // Registered once dir is made, so that it runs before dir is destroyed.
    static const bool removed_at_exit = [] {
        atexit([] { std::filesystem::remove_all(dir); });
        return true;
    }();
    (void)removed_at_exit;
    return dir;
}

std::string substitute(std::string text, const std::string &dir) {
    for (size_t at = text.find("@GAME@"); at != std::string::npos; at = text.find("@GAME@", at)) {
        text.replace(at, 6, dir);
        at += dir.size();
    }
    return text;
}

void checkOut(LspServer &server) {
    for (const std::string &body : server.out) {
        nlohmann::json message = nlohmann::json::parse(body, nullptr, false);
        require(message.is_object(), target, "a message sent is not a JSON object");
        require(message.value("jsonrpc", "") == "2.0", target, "a message without jsonrpc 2.0");
        if (message.contains("id")) {
            const nlohmann::json &id = message["id"];
            require(id.is_null() || id.is_number_integer() || id.is_string(), target,
                    "a reply's id is neither a request's nor null");
            require(message.contains("result") != message.contains("error"), target,
                    "a reply holds neither or both of result and error");
        }
    }
    server.out.clear();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::string input(reinterpret_cast<const char *>(data), size);
    size_t chunk = input.empty() ? 1 : 1 + static_cast<unsigned char>(input[0]) % 64;
    LspServer server;
    // Play every way only on small maps: the fuzzer looks for faults of
    // the server, not of play, which has targets of its own.
    server.play_limit = 512;
    FrameReader reader;
    for (size_t at = 0; at < input.size() && server.phase != Phase::exited; at += chunk) {
        feedFrames(reader, std::string_view(input).substr(at, chunk));
        for (;;) {
            std::string body;
            FrameStatus status = takeFrame(reader, body);
            if (status == FrameStatus::more) {
                break;
            }
            size_t before = server.out.size();
            if (status == FrameStatus::message) {
                receiveMessage(server, substitute(body, gameDir()));
                if (nlohmann::json::parse(body, nullptr, false).is_discarded()) {
                    require(server.out.size() > before, target, "bad JSON went unanswered");
                }
            } else {
                refuseFrame(server, "refused");
                require(server.out.size() > before, target, "a refused frame went unanswered");
            }
            checkOut(server);
        }
        if (hasPendingWork(server)) {
            doPendingWork(server);
            checkOut(server);
        }
    }
    closeLspServer(server);
    return 0;
}
