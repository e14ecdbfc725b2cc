// kem-check lsp: the server on standard input and output. Input is read as
// it comes and parsed into whole messages; diagnostics are published once
// the input has been quiet for a moment, so a burst of keystrokes costs one
// analysis. A $/cancelRequest that arrives with the request it cancels is
// seen before that request is answered.
#include "check/check.hpp"
#include "check/lsp_rpc.hpp"
#include "check/lsp_server.hpp"
#include "core/fifo.hpp"

#include <cerrno>
#include <csignal>
#include <poll.h>
#include <unistd.h>

namespace {

// How long the input must be quiet before the game is analysed again.
constexpr int quiet_ms = 20;

bool flush(LspServer &server) {
    bool ok = true;
    for (const std::string &body : server.out) {
        ok = ok && writeWhole(STDOUT_FILENO, frameMessage(body));
    }
    server.out.clear();
    return ok;
}

// Reads what the peer sent; false at the end of the input.
bool readInput(FrameReader &reader) {
    char buffer[65536];
    for (;;) {
        ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        feedFrames(reader, std::string_view(buffer, static_cast<size_t>(n)));
        return true;
    }
}

// What the input holds so far: whole messages, and the frames refused
// (an empty body with their status), in the order they came.
struct Frame {
    FrameStatus status;
    std::string body;
};

std::vector<Frame> takeMessages(FrameReader &reader) {
    std::vector<Frame> frames;
    for (;;) {
        std::string body;
        FrameStatus status = takeFrame(reader, body);
        if (status == FrameStatus::more) {
            return frames;
        }
        frames.push_back(Frame{status, std::move(body)});
    }
}

// Cancellations in a batch count for the requests before them too.
void noteCancellations(LspServer &server, const std::vector<Frame> &frames) {
    for (const auto &[status, body] : frames) {
        if (body.find("$/cancelRequest") == std::string::npos) {
            continue;
        }
        nlohmann::json message = nlohmann::json::parse(body, nullptr, false);
        if (message.is_object() && message.value("method", "") == "$/cancelRequest" &&
            message.contains("params") && message["params"].is_object() &&
            message["params"].contains("id") &&
            (message["params"]["id"].is_number_integer() || message["params"]["id"].is_string())) {
            server.cancelled.insert(message["params"]["id"].dump());
        }
    }
}

} // namespace

int runLsp(int argc, char **argv) {
    ArgWalk walk{.command = check_command, .argc = argc, .argv = argv};
    while (nextOption(walk)) {
        // Editors' clients may say how they talk: standard input and output
        // is the one way.
        if (walk.option != "--stdio") {
            failOption(walk);
        }
    }
    if (walk.dir != nullptr) {
        failUsage(check_command, "lsp takes no folder: the editor names the files");
    }
    signal(SIGPIPE, SIG_IGN);
    LspServer server;
    FrameReader reader;
    bool open = true;
    while (open && server.phase != Phase::exited) {
        pollfd input{STDIN_FILENO, POLLIN, 0};
        int ready = poll(&input, 1, hasPendingWork(server) ? quiet_ms : -1);
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready == 0) {
            doPendingWork(server);
            open = flush(server);
            continue;
        }
        open = readInput(reader);
        std::vector<Frame> frames = takeMessages(reader);
        noteCancellations(server, frames);
        for (const auto &[status, body] : frames) {
            if (status == FrameStatus::message) {
                receiveMessage(server, body);
            } else {
                refuseFrame(server, status == FrameStatus::too_large
                                        ? "a message over 64 MiB is refused"
                                        : "a header without a Content-Length");
            }
            if (server.phase == Phase::exited) {
                break;
            }
        }
        server.cancelled.clear();
        open = flush(server) && open;
    }
    closeLspServer(server);
    return server.exit_status >= 0 ? server.exit_status : 1;
}
