// kem-check preview. Every answer is made from memory: the page (the
// export's page with the author's panel), its event stream and the way to a
// line. No part of a request ever names a file, so no path in a request can
// reach the file system; the server listens on 127.0.0.1 only and answers
// only requests whose Host is its own address. The game is only read.
//
// The game's state is one per process: lint and the explorer, run here for
// the panel, take turns under game_turn.
#include "check/preview.hpp"

#include "check/explore.hpp"
#include "check/export.hpp"
#include "check/finding.hpp"
#include "check/game.hpp"
#include "check/lint.hpp"
#include "core/cmdline.hpp"
#include "core/json.hpp"
#include "core/text.hpp"

#include <httplib.h>

#include <netinet/in.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// Where the panel goes in the player: an empty script element that a
// reader's page keeps empty.
constexpr std::string_view tools_marker = "<script id=\"kem-tools\"></script>";

struct PreviewArgs {
    const char *dir = nullptr;
    bool port_given = false;
    uint64_t port = 0;
};

const Command preview_command = {
    "kem-check preview",
    preview_usage,
    "Serves the game in DIR/game (DIR: the current directory by default) as the\n"
    "page that kem-check export writes, with the author's panel beside the\n"
    "story, at http://127.0.0.1:PORT/. At every save of a game/*.kem the page\n"
    "takes the new scripts and replays the choices made so far, by label; the\n"
    "panel shows lint's findings, the variables, the map and line of the menu\n"
    "and the choices, each a place to go back to. /?at=game/MAP.kem:LINE plays\n"
    "the fewest choices that reach that line.\n\n"
    "  --port N  the port to listen on (0: any free port); without it, a port\n"
    "            chosen from the folder's path, so the page keeps its place\n"
    "            across restarts, or any free port when that one is taken\n\n"
    "It listens on 127.0.0.1 only and answers only requests for\n"
    "127.0.0.1:PORT or localhost:PORT. Ctrl-C stops it.\n\n"
    "Exit status: 1 the port is in use or a map cannot be read; 2 bad usage,\n"
    "no game/ in DIR, or a kem-check built without the web player.\n",
};

PreviewArgs parsePreviewArgs(int argc, char **argv) {
    PreviewArgs args;
    ArgWalk walk{.command = preview_command, .argc = argc, .argv = argv};
    while (nextOption(walk)) {
        if (const char *port = optionValue(walk, "--port")) {
            if (!parseCount(port, args.port) || args.port > 65535) {
                failUsage(preview_command, "--port needs a number from 0 to 65535, not \"%s\"",
                          port);
            }
            args.port_given = true;
        } else {
            failOption(walk);
        }
    }
    args.dir = walk.dir;
    return args;
}

// What the server hands out, made anew at each change of the scripts.
struct Published {
    std::mutex lock;
    std::condition_variable changed;
    std::vector<MapFile> maps; // as served
    std::string version;       // of the scripts served: this run's nonce and a count
    std::string page;
    std::string findings; // {"version":V,"findings":[...]} for version, once lint has run
    uint64_t serial = 0;  // raised at every change of the above
    std::string player;   // the web player, read once
    std::string title;    // the page's title
};

std::mutex game_turn;

// Every map in game/, by kem's loader's rules. A map kem would not load is
// left out (lint names it) and told in problem.
std::vector<MapFile> readMaps(std::string &problem) {
    std::vector<MapFile> maps;
    std::vector<std::string> names;
    if (!listMapFiles("game", names)) {
        problem = "cannot list game/: " + std::string(strerror(errno));
        return maps;
    }
    for (const std::string &name : names) {
        MapFile map{name, {}};
        MapRefusal why = readMapBytes("game/" + name, "game", map.text);
        if (why != MapRefusal::none) {
            problem = "game/" + makePlain(name) + ": " + refusalText(why);
            continue;
        }
        maps.push_back(std::move(map));
    }
    return maps;
}

std::string makePage(const Published &published) {
    std::string page = makeGamePage(published.player, published.maps, published.title, "serif");
    std::string tools =
        "<script type=\"application/json\" id=\"kem-preview-data\">{\"version\":\"" +
        published.version + "\"}</script>\n<style>" + preview_style +
        "</style>\n<script id=\"kem-tools\">" + preview_script + "</script>";
    page.replace(page.find(tools_marker), tools_marker.size(), tools);
    return page;
}

// lint's findings for the game as it is on disk now, as a JSON array.
std::string lintGame() {
    std::lock_guard<std::mutex> turn(game_turn);
    Game game;
    if (!loadGame(".", game)) {
        return "[]";
    }
    PlayedFacts played = playEveryWay(game);
    Analysis analysis = analyseGame(game, &played);
    std::string json = "[";
    for (const Finding &finding : analysis.findings) {
        json += (json.size() > 1 ? "," : "") + formatFindingJson(finding);
    }
    return json + "]";
}

// Publishes the scripts as they are on disk now, unless they are the ones
// served. Returns the new version, or "" when nothing changed.
std::string publishScripts(Published &published, uint64_t &count, const std::string &nonce) {
    std::string problem;
    std::vector<MapFile> maps = readMaps(problem);
    std::lock_guard<std::mutex> lock(published.lock);
    bool same = maps.size() == published.maps.size() &&
                std::equal(maps.begin(), maps.end(), published.maps.begin(),
                           [](const MapFile &a, const MapFile &b) {
                               return a.name == b.name && a.text == b.text;
                           });
    if (same) {
        return "";
    }
    published.maps = std::move(maps);
    published.version = nonce + "-" + std::to_string(++count);
    published.findings.clear();
    published.page = makePage(published);
    published.serial += 1;
    published.changed.notify_all();
    return published.version;
}

void publishFindings(Published &published, const std::string &version) {
    std::string findings = lintGame();
    std::lock_guard<std::mutex> lock(published.lock);
    if (published.version == version) {
        published.findings = "{\"version\":\"" + version + "\",\"findings\":" + findings + "}";
        published.serial += 1;
        published.changed.notify_all();
    }
}

bool isScriptName(std::string_view name) {
    return name.size() > 4 && name.ends_with(".kem");
}

// Reads the events waiting on fd. Returns true when one is about a script,
// and sets gone when game/ itself went away.
bool readEvents(int fd, bool &gone) {
    alignas(inotify_event) char buffer[16384];
    bool scripts = false;
    for (;;) {
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0) {
            return scripts;
        }
        for (ssize_t at = 0; at < n;) {
            const auto *event = reinterpret_cast<const inotify_event *>(buffer + at);
            if ((event->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED)) != 0) {
                gone = true;
            }
            if (event->len > 0 && isScriptName(event->name)) {
                scripts = true;
            }
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
}

// Watches game/ and publishes each change of its scripts: a file written
// and closed, renamed over another (as editors save), created, removed or
// made unreadable. An editor's save is several events: they are taken
// together once game/ has been quiet for a moment.
void watchGame(Published &published, std::string nonce, uint64_t count) {
    int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    constexpr uint32_t mask = IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_CREATE | IN_DELETE |
                              IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF;
    if (fd < 0 || inotify_add_watch(fd, "game", mask) < 0) {
        fprintf(stderr, "kem-check preview: cannot watch game/: %s; reload the page after a save\n",
                strerror(errno));
        return;
    }
    // A save between the first reading and the watch is not missed.
    std::string first = publishScripts(published, count, nonce);
    publishFindings(published, first.empty() ? nonce + "-1" : first);
    for (;;) {
        pollfd wait{fd, POLLIN, 0};
        if (poll(&wait, 1, -1) < 0 && errno != EINTR) {
            return;
        }
        bool gone = false;
        bool scripts = readEvents(fd, gone);
        constexpr int quiet_ms = 10;
        for (int settled = 0; settled < 20 && poll(&wait, 1, quiet_ms) > 0; settled++) {
            scripts = readEvents(fd, gone) || scripts;
        }
        if (scripts) {
            std::string version = publishScripts(published, count, nonce);
            if (!version.empty()) {
                publishFindings(published, version);
            }
        }
        if (gone) {
            fprintf(stderr, "kem-check preview: game/ is gone; the page keeps the last scripts\n");
            close(fd);
            return;
        }
    }
}

// A request that a page of another site made (a fetch, an event stream):
// the browser says so, and the answer is refused, not merely unreadable.
bool isCrossSite(const httplib::Request &request) {
    std::string site = request.get_header_value("Sec-Fetch-Site");
    return !site.empty() && site != "same-origin" && site != "none";
}

void refuse(httplib::Response &response, int status, const char *why) {
    response.status = status;
    response.set_content(std::string(why) + "\n", "text/plain; charset=utf-8");
}

// The event stream: "version" at once and at each change of the scripts,
// "findings" when lint has run on them; a comment now and then shows a
// closed connection.
void serveEvents(Published &published, httplib::Response &response) {
    // What this stream has told: each event goes once.
    struct Told {
        uint64_t serial = UINT64_MAX;
        std::string version;
        std::string findings;
    };
    auto told = std::make_shared<Told>();
    response.set_header("Cache-Control", "no-store");
    response.set_chunked_content_provider(
        "text/event-stream", [&published, told](size_t, httplib::DataSink &sink) {
            std::string out;
            {
                std::unique_lock<std::mutex> lock(published.lock);
                if (told->serial == UINT64_MAX) {
                    out = "retry: 300\n\n";
                } else {
                    published.changed.wait_for(lock, std::chrono::seconds(10),
                                               [&] { return published.serial != told->serial; });
                }
                told->serial = published.serial;
                if (published.version != told->version) {
                    told->version = published.version;
                    out += "event: version\ndata: " + published.version + "\n\n";
                }
                if (!published.findings.empty() && published.findings != told->findings) {
                    told->findings = published.findings;
                    out += "event: findings\ndata: " + published.findings + "\n\n";
                }
            }
            if (out.empty()) {
                out = ": waiting for a save\n\n";
            }
            return sink.write(out.data(), out.size());
        });
}

// The way to a line, for ?at= and the panel's field.
void serveWay(const httplib::Request &request, httplib::Response &response) {
    std::string map;
    int32_t line = 0;
    std::string why;
    std::lock_guard<std::mutex> turn(game_turn);
    if (!readSoughtLine(request.get_param_value("to"), map, line, why)) {
        response.status = 400;
        response.set_content("{\"error\":" + quoteJson(why) + "}", "application/json");
        return;
    }
    ExploreOptions options;
    options.seek_map = map;
    options.seek_line = line;
    ExploreReport report = exploreGame(options);
    response.set_content(formatWayJson(report, map, line), "application/json");
}

// Why a port cannot be listened on, as the system says it.
std::string explainListenFailure(int port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return strerror(errno);
    }
    int yes = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int error =
        bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0 ? 0 : errno;
    close(fd);
    if (error == EADDRINUSE) {
        return "the port is in use";
    }
    return error != 0 ? strerror(error) : "the server could not start";
}

// Binds the server to 127.0.0.1. Returns the port, or -1 having said why.
int bindServer(httplib::Server &server, const PreviewArgs &args, const std::string &folder) {
    constexpr const char *loopback = "127.0.0.1";
    if (args.port_given && args.port != 0) {
        int port = static_cast<int>(args.port);
        if (!server.bind_to_port(loopback, port)) {
            fprintf(stderr, "kem-check preview: cannot listen on 127.0.0.1:%d: %s\n", port,
                    explainListenFailure(port).c_str());
            return -1;
        }
        return port;
    }
    if (!args.port_given && server.bind_to_port(loopback, defaultPort(folder))) {
        return defaultPort(folder);
    }
    int port = server.bind_to_any_port(loopback);
    if (port < 0) {
        fprintf(stderr, "kem-check preview: cannot listen on 127.0.0.1: %s\n", strerror(errno));
    }
    return port;
}

std::string findRealFolder() {
    char *real = realpath(".", nullptr);
    std::string folder = real != nullptr ? real : ".";
    free(real);
    return folder;
}

void routeRequests(httplib::Server &server, Published &published, const int &port) {
    server.new_task_queue = [] {
        // Each open page holds one for its event stream.
        return new httplib::ThreadPool(32);
    };
    server.set_pre_routing_handler(
        [&port](const httplib::Request &request, httplib::Response &response) {
            if (!isOwnHost(request.get_header_value("Host"), port)) {
                refuse(response, 403, "kem-check preview answers only 127.0.0.1 and localhost");
                return httplib::Server::HandlerResponse::Handled;
            }
            if (request.path != "/" && isCrossSite(request)) {
                refuse(response, 403, "kem-check preview answers only its own page");
                return httplib::Server::HandlerResponse::Handled;
            }
            // The library would compress the page for a browser that
            // accepts it: brotli takes a third of a second for the 250 KB
            // page, and the loopback gains nothing. The request is the
            // library's own object, handed here as const.
            const_cast<httplib::Request &>(request).headers.erase("Accept-Encoding");
            return httplib::Server::HandlerResponse::Unhandled;
        });
    server.Get("/", [&published](const httplib::Request &, httplib::Response &response) {
        std::string page;
        {
            std::lock_guard<std::mutex> lock(published.lock);
            page = published.page;
        }
        response.set_header("Cache-Control", "no-store");
        response.set_header("X-Content-Type-Options", "nosniff");
        response.set_header("Referrer-Policy", "no-referrer");
        response.set_content(page, "text/html; charset=utf-8");
    });
    server.Get("/events", [&published](const httplib::Request &, httplib::Response &response) {
        serveEvents(published, response);
    });
    server.Get("/way", [](const httplib::Request &request, httplib::Response &response) {
        serveWay(request, response);
    });
    server.set_error_handler([](const httplib::Request &, httplib::Response &response) {
        if (response.status == 404) {
            refuse(response, 404, "kem-check preview serves its page and nothing else");
        }
    });
    server.set_exception_handler(
        [](const httplib::Request &, httplib::Response &response, std::exception_ptr) {
            refuse(response, 500, "kem-check preview could not answer");
        });
}

std::string makeNonce() {
    auto now = std::chrono::system_clock::now().time_since_epoch();
    return std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(now).count()) +
           "." + std::to_string(getpid());
}

} // namespace

int runPreview(int argc, char **argv) {
    PreviewArgs args = parsePreviewArgs(argc, argv);
    enterDir(preview_command, args.dir);
    struct stat st {};
    if (stat("game", &st) != 0 || !S_ISDIR(st.st_mode)) {
        fprintf(stderr, "kem-check preview: %s holds no game/ folder\n",
                makePlain(args.dir != nullptr ? args.dir : ".").c_str());
        return 2;
    }
    Published published;
    if (!loadWebPlayer(published.player, "kem-check preview")) {
        return 2;
    }
    if (published.player.find(tools_marker) == std::string::npos) {
        fprintf(stderr, "kem-check preview: the web player has no place for the author's panel: "
                        "build it anew with `make web`\n");
        return 2;
    }
    std::string folder = findRealFolder();
    published.title = folder.substr(folder.rfind('/') + 1);
    std::string problem;
    published.maps = readMaps(problem);
    if (!problem.empty()) {
        fprintf(stderr, "kem-check preview: %s\n", problem.c_str());
        return 1;
    }
    std::string nonce = makeNonce();
    published.version = nonce + "-1";
    published.page = makePage(published);

    signal(SIGPIPE, SIG_IGN); // a page closed mid-answer is a failed write, not an end
    httplib::Server server;
    int port = 0;
    routeRequests(server, published, port);
    port = bindServer(server, args, folder);
    if (port < 0) {
        return 1;
    }
    printf("kem-check preview: http://127.0.0.1:%d/ (Ctrl-C stops it)\n", port);
    fflush(stdout);
    std::thread([&published, nonce] { watchGame(published, nonce, 1); }).detach();
    server.listen_after_bind();
    return 1;
}
