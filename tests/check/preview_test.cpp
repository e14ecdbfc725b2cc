// kem-check preview's server, run for real and asked over raw sockets, in
// every build (the sanitizers' too): what it answers and refuses, the event
// stream after a save, the way to a line, and the errors that stop it. The
// page itself is tested in a browser (tests/web/preview.test.mjs).
#include "check_run.hpp"
#include "files.hpp"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <csignal>
#include <cstdio>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <regex>
#include <string>
#include <vector>

namespace {

// Tests skip when this is false, so a checkout without a built web player gives skips, not
// failures. Only existence is checked, not what the file holds.
bool hasPlayer() {
    struct stat st {};
    return stat(KEM_WEB_PLAYER_FILE, &st) == 0;
}

// A kem-check preview of dir on a free port, stopped with the object.
struct Preview {
    // Stays -1 when the pipe fails. The destructor signals only a pid above 0, since kill with -1
    // would reach every process this user may signal.
    pid_t pid = -1;
    // 0 means no address was read from the child, so tests assert it is above 0 before they send a
    // request.
    int port = 0;
    // Read end of the child's stdout, owned here. It stays open for the object's life, so output
    // after the first line does not meet a closed pipe.
    int out = -1;

    // Returns once the child has printed a line, closed its stdout or let 10 s pass. The printed
    // address is how the port is learnt, so both ways of starting, with --port 0 and with no port,
    // share the code below.
    explicit Preview(const std::string &dir, bool any_port = true) {
        int pipe_fds[2];
        if (pipe(pipe_fds) != 0) {
            ADD_FAILURE() << "no pipe";
            return;
        }
        pid = fork();
        if (pid == 0) {
            dup2(pipe_fds[1], STDOUT_FILENO);
            close(pipe_fds[0]);
            close(pipe_fds[1]);
            if (any_port) {
                execl(KEM_CHECK_BINARY, KEM_CHECK_BINARY, "preview", "--port", "0", dir.c_str(),
                      static_cast<char *>(nullptr));
            } else {
                execl(KEM_CHECK_BINARY, KEM_CHECK_BINARY, "preview", dir.c_str(),
                      static_cast<char *>(nullptr));
            }
            // Reached only if execl fails. _exit skips the exit handlers and stdio buffers copied
            // from the test process, and the parent then reads an empty text and reports it.
            _exit(127);
        }
        // The parent must drop its own write end, or a child that dies early would never give end
        // of file and the read below would wait its full 10 s.
        close(pipe_fds[1]);
        out = pipe_fds[0];
        std::string said = readFor(out, 10000, "\n");
        std::smatch found;
        if (std::regex_search(said, found, std::regex(R"(http://127\.0\.0\.1:(\d+)/)"))) {
            port = std::stoi(found[1]);
        } else {
            ADD_FAILURE() << "the preview said: " << said;
        }
    }
    Preview(const Preview &) = delete;
    Preview &operator=(const Preview &) = delete;
    ~Preview() {
        // Waiting after the signal leaves no zombie and makes sure the process is gone before the
        // next Preview starts, which the test of the repeated port relies on.
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
        if (out >= 0) {
            close(out);
        }
    }

    // Reads fd until the text read holds until, for at most ms.
    static std::string readFor(int fd, int ms, const std::string &until) {
        std::string text;
        // One deadline for the whole call: each poll gets only the time left, so a server that
        // trickles bytes cannot stretch the wait.
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (text.find(until) == std::string::npos) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                end - std::chrono::steady_clock::now());
            pollfd wait{fd, POLLIN, 0};
            // The time left is tested first because a negative timeout would make poll wait for
            // ever.
            if (left.count() <= 0 || poll(&wait, 1, static_cast<int>(left.count())) <= 0) {
                break;
            }
            char buffer[4096];
            ssize_t n = read(fd, buffer, sizeof buffer);
            // End of file and a read error both end the loop. The caller gets what came so far and
            // has to judge it, as no failure is reported here.
            if (n <= 0) {
                break;
            }
            // The search runs over all text so far, so a marker split between two reads is still
            // found. Bytes that came after the marker are returned too.
            text.append(buffer, static_cast<size_t>(n));
        }
        return text;
    }

    // The caller owns the descriptor and closes it. A failed connect is recorded as a test
    // failure, but the descriptor is still returned.
    int connectTo() const {
        int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
            ADD_FAILURE() << "cannot connect to port " << port;
        }
        return fd;
    }

    // Sends the request's bytes as written; the answer, whole, until the
    // server closes the connection or until holds.
    std::string ask(const std::string &request, const std::string &until = "\r\n0\r\n\r\n",
                    int ms = 10000) const {
        // The default marker is the last chunk of a chunked body. An answer without it ends when
        // the server closes, which is why the requests send Connection: close.
        int fd = connectTo();
        EXPECT_EQ(write(fd, request.data(), request.size()), static_cast<ssize_t>(request.size()));
        std::string answer = readFor(fd, ms, until);
        close(fd);
        return answer;
    }

    // Target and host go out exactly as given, with no escaping or path clean-up, so a test can
    // send "/../" or a foreign host that an HTTP client library might alter.
    std::string get(const std::string &target, const std::string &host) const {
        return ask("GET " + target + " HTTP/1.1\r\nHost: " + host +
                   "\r\nConnection: close\r\n\r\n");
    }

    std::string own() const {
        return "127.0.0.1:" + std::to_string(port);
    }
};

// "HTTP/1.1 403 ..." gives 403, the three characters from offset 9. An empty or foreign answer
// gives -1, which matches no expected status.
int statusOf(const std::string &answer) {
    return answer.rfind("HTTP/1.1 ", 0) == 0 ? std::stoi(answer.substr(9, 3)) : -1;
}

// The body is returned as received: chunk sizes, if the server sent any, are still in it.
std::string bodyOf(const std::string &answer) {
    size_t at = answer.find("\r\n\r\n");
    return at == std::string::npos ? "" : answer.substr(at + 4);
}

// "A bare hall." doubles as a marker: the first test searches every answer for it to see that
// script text is not sent in the clear.
const char *const hall = ".name Hall\n.desc\nA bare hall.\n.dend\n"
                         ".list\n.opt Wait\n.tpo\n.opt Go out\n.go yard\n.tpo\n.lend\n";
const char *const yard = ".name Yard\n.desc\nGrass.\n.dend\n.win\n";

TEST(PreviewServer, answersOnlyItsOwnHostAndOnlyItsPage) {
    if (!hasPlayer()) {
        GTEST_SKIP() << "no web player at " << KEM_WEB_PLAYER_FILE << ": make web builds it";
    }
    TempDir folder;
    writeFile(folder.at("game/start.kem"), hall);
    writeFile(folder.at("game/yard.kem"), yard);
    Preview preview(folder.path);
    ASSERT_GT(preview.port, 0);
    const std::string own = preview.own();
    const std::string port = std::to_string(preview.port);
    struct Case {
        std::string target;
        std::string host;
        int status;
    };
    const Case cases[] = {
        {"/", own, 200},
        {"/", "localhost:" + port, 200},
        {"/", "LOCALHOST:" + port, 200},
        {"/", "attacker.example:" + port, 403},
        {"/", "127.0.0.1", 403},
        {"/", "127.0.0.1:" + std::to_string(preview.port + 1), 403},
        {"/", "127.0.0.1.attacker.example:" + port, 403},
        {"/../game/start.kem", own, 404},
        {"/game/start.kem", own, 404},
        {"/%2e%2e/game/start.kem", own, 404},
        {"/index.html", own, 404},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.target + " for " + c.host);
        std::string answer = preview.get(c.target, c.host);
        EXPECT_EQ(statusOf(answer), c.status) << answer.substr(0, 200);
        // No answer holds a script's text: the page holds it in base64.
        EXPECT_EQ(answer.find("A bare hall."), std::string::npos);
    }
    std::string page = preview.get("/", own);
    EXPECT_NE(page.find("id=\"kem-preview-data\""), std::string::npos);
    EXPECT_NE(page.find("Content-Type: text/html"), std::string::npos);
    // Sent whole, not compressed: the browser asks for it at every save.
    std::string asked =
        preview.ask("GET / HTTP/1.1\r\nHost: " + own +
                    "\r\nAccept-Encoding: gzip, deflate, br\r\nConnection: close\r\n\r\n");
    // Only the headers are searched, up to the first blank line, so the same words inside the page
    // could not fail the test.
    EXPECT_EQ(asked.substr(0, asked.find("\r\n\r\n")).find("Content-Encoding"), std::string::npos)
        << asked.substr(0, 300);
    // The Host is the right one here, so the expected refusal has to come from Sec-Fetch-Site.
    std::string cross = preview.ask("GET /way?to=start:1 HTTP/1.1\r\nHost: " + own +
                                    "\r\nSec-Fetch-Site: cross-site\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(statusOf(cross), 403);
}

TEST(PreviewServer, theWayToALineIsExploresAnswer) {
    if (!hasPlayer()) {
        GTEST_SKIP() << "no web player at " << KEM_WEB_PLAYER_FILE;
    }
    TempDir folder;
    writeFile(folder.at("game/start.kem"), hall);
    writeFile(folder.at("game/yard.kem"), yard);
    Preview preview(folder.path);
    ASSERT_GT(preview.port, 0);
    PlayResult explore = runCheck({"explore", "--json", "--to", "game/yard.kem:3", folder.path});
    // %2F and %3A stand for the slash and the colon, so the server must decode the query to arrive
    // at the same place as the command above.
    std::string way = preview.get("/way?to=game%2Fyard.kem%3A3", preview.own());
    EXPECT_EQ(statusOf(way), 200);
    // The command ends its output with a newline and the server's body does not, hence the one
    // added.
    EXPECT_EQ(bodyOf(way) + "\n", explore.out);
    // A bare map name is accepted as a place too: the error names game/yard.kem although only yard
    // was sent.
    std::string bad = preview.get("/way?to=yard:40", preview.own());
    EXPECT_EQ(statusOf(bad), 400);
    EXPECT_EQ(bodyOf(bad), R"({"error":"game/yard.kem has 5 lines"})");
}

// The events of a stream, read as they come.
struct EventReader {
    // Not owned: the test that opened the connection closes it.
    int fd;
    // Bytes read but not yet returned, kept between calls because one read may bring several
    // events or part of one.
    std::string buffer;

    // The data of the next event of kind, those before it dropped; "" when
    // none comes within 10 s.
    std::string next(const std::string &kind) {
        const std::string head = "event: " + kind + "\ndata: ";
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        for (;;) {
            size_t at = buffer.find(head);
            // If the head is not found, stop is npos as well, so a single test below covers both a
            // missing event and one whose closing blank line has not come yet.
            size_t stop = at == std::string::npos ? at : buffer.find("\n\n", at);
            if (stop != std::string::npos) {
                std::string data = buffer.substr(at + head.size(), stop - at - head.size());
                // Erases from the front of the buffer, so skipped events are lost for good.
                // Callers must ask in the order of arrival: version first, then findings.
                buffer.erase(0, stop + 2);
                return data;
            }
            // Checked after the buffer is searched, so an event already read is returned even when
            // the time is up.
            if (std::chrono::steady_clock::now() > end) {
                return "";
            }
            buffer += Preview::readFor(fd, 200, "\n\n");
        }
    }
};

TEST(PreviewServer, eachSaveIsAnnouncedWithItsFindings) {
    if (!hasPlayer()) {
        GTEST_SKIP() << "no web player at " << KEM_WEB_PLAYER_FILE;
    }
    TempDir folder;
    writeFile(folder.at("game/start.kem"), hall);
    writeFile(folder.at("game/yard.kem"), yard);
    Preview preview(folder.path);
    ASSERT_GT(preview.port, 0);
    // A plain connection instead of ask, which would close it after one answer: the stream has to
    // stay open across the save.
    int events = preview.connectTo();
    std::string request =
        "GET /events HTTP/1.1\r\nHost: " + preview.own() + "\r\nConnection: close\r\n\r\n";
    ASSERT_EQ(write(events, request.data(), request.size()), static_cast<ssize_t>(request.size()));
    EventReader reader{events, {}};
    // The version sent on connecting is the baseline. Left unread, it would be taken for the one
    // that announces the save.
    std::string first = reader.next("version");
    ASSERT_NE(first, "");

    // An editor's save: a new file renamed over the old one. Files that are
    // not scripts change nothing.
    writeFile(folder.at("game/notes.txt"), "later\n");
    // The added .go names a map that does not exist, which gives the go-missing finding expected
    // below.
    writeFile(folder.at("game/.start.kem.swp"), std::string(hall) + ".go nowhere\n");
    ASSERT_EQ(rename(folder.at("game/.start.kem.swp").c_str(), folder.at("game/start.kem").c_str()),
              0);
    std::string second = reader.next("version");
    EXPECT_NE(second, "");
    EXPECT_NE(second, first);
    std::string findings = reader.next("findings");
    EXPECT_NE(findings.find("\"version\":\"" + second + "\""), std::string::npos) << findings;
    EXPECT_NE(findings.find("\"check\":\"go-missing\""), std::string::npos) << findings;
    // The page fetched after the save must carry the announced version, so a reload shows the new
    // state.
    EXPECT_NE(bodyOf(preview.get("/", preview.own())).find(second), std::string::npos);
    close(events);
}

// Without --port, the same folder gets the same port again, so the page's
// address and the place the browser keeps for it outlive a restart.
TEST(PreviewServer, withoutAPortTheSameFolderListensOnTheSamePort) {
    if (!hasPlayer()) {
        GTEST_SKIP() << "no web player at " << KEM_WEB_PLAYER_FILE;
    }
    TempDir folder;
    writeFile(folder.at("game/start.kem"), hall);
    // Declared outside the block so that the first preview is destroyed, and its port given up,
    // before the second one starts.
    int first = 0;
    {
        Preview preview(folder.path, false);
        first = preview.port;
    }
    // 49152 to 65535 is the range set aside for dynamic and private ports.
    EXPECT_GE(first, 49152);
    EXPECT_LE(first, 65535);
    Preview again(folder.path, false);
    EXPECT_EQ(again.port, first);
    EXPECT_EQ(statusOf(again.get("/", again.own())), 200);
}

TEST(PreviewUsage, whatStopsItIsOneLineAndAStatus) {
    if (!hasPlayer()) {
        GTEST_SKIP() << "no web player at " << KEM_WEB_PLAYER_FILE;
    }
    TempDir folder;
    writeFile(folder.at("game/start.kem"), hall);
    TempDir empty;
    TempDir broken;
    writeFile(broken.at("game/start.kem"), hall);
    // A link to nowhere is listed in the folder under a script's name but cannot be opened.
    ASSERT_EQ(symlink("/nonexistent/kem-map", broken.at("game/gone.kem").c_str()), 0);
    int busy = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    // The port in address is still 0, so the kernel picks a free one, and getsockname below tells
    // which.
    ASSERT_EQ(bind(busy, reinterpret_cast<const sockaddr *>(&address), sizeof address), 0);
    ASSERT_EQ(listen(busy, 1), 0);
    getsockname(busy, reinterpret_cast<sockaddr *>(&address), &size);
    const std::string taken = std::to_string(ntohs(address.sin_port));
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string says;
    };
    const Case cases[] = {
        {{"--port", taken, folder.path},
         1,
         "kem-check preview: cannot listen on 127.0.0.1:" + taken + ": the port is in use"},
        {{empty.path}, 2, "holds no game/ folder"},
        {{"--port", "0", broken.path}, 1, "kem-check preview: game/gone.kem: "},
        {{"--port", "65536", folder.path}, 2, "--port needs a number from 0 to 65535"},
        {{"--port", "x", folder.path}, 2, "--port needs a number"},
        {{"--frobnicate", folder.path}, 2, "--frobnicate"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args[0]);
        std::vector<std::string> args = c.args;
        args.insert(args.begin(), "preview");
        PlayResult run = runCheck(args);
        EXPECT_EQ(run.status, c.status) << run.err;
        EXPECT_EQ(run.out, "");
        // at(0) throws if nothing was written to stderr, which fails the test instead of reading
        // past an empty vector.
        EXPECT_NE(splitLines(run.err).at(0).find(c.says), std::string::npos) << run.err;
        // What stops a good command line is one line; bad usage adds the usage.
        if (c.status == 1 || c.args.size() == 1) {
            // The row with a single argument is the folder without game/: its status is 2, yet it
            // prints no usage text.
            EXPECT_EQ(splitLines(run.err).size(), 1u) << run.err;
        }
    }
    // Held until every case has run, since the first one needs the port taken.
    close(busy);
    PlayResult help = runCheck({"preview", "--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind("usage: kem-check preview [--port N] [DIR]\n", 0), 0u) << help.out;
}

} // namespace
