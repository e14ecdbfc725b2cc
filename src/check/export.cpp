// kem-check export: the game goes into the web player at the player's
// markers, each piece made safe for where it lands (the title as HTML text
// that opens no markup, the names and texts of maps in base64), and the page
// is written beside its place and renamed over it once complete, so that a
// refused map or a failed write leaves no page or the old one whole.
#include "check/export.hpp"
#include "core/fifo.hpp"

#include "check/game.hpp"

#include "core/cmdline.hpp"
#include "core/text.hpp"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#ifndef KEM_WEB_PLAYER_PATH
#define KEM_WEB_PLAYER_PATH ""
#endif

namespace {

// The markers that kem-player.html holds where a game goes in: its
// language, its metadata, its title and the game itself.
constexpr std::string_view lang_marker = "@KEM_LANG@";
constexpr std::string_view meta_marker = "@KEM_META@";
constexpr std::string_view title_marker = "@KEM_TITLE@";
constexpr std::string_view game_marker = "@KEM_GAME@";
constexpr std::string_view player_markers[] = {lang_marker, meta_marker, title_marker, game_marker};

struct ExportArgs {
    const char *dir = ".";
    const char *out = nullptr;
    const char *title = nullptr; // the page's title; the folder's name without it
    const char *font = "serif";
    const char *lang = "en";      // the language the story is written in
    const char *author = nullptr; // the byline, as the author wrote it
};

const Command export_command = {
    "kem-check export",
    export_usage,
    "Writes the game in DIR/game (DIR: the current directory by default) as one\n"
    "web page that plays it: FILE.html, or DIR/<name of DIR>.html. The page holds\n"
    "everything it needs and makes no network request.\n\n"
    "  -o, --output FILE  where to write the page\n"
    "  --title TEXT       the game's name: the page's title and the heading of its\n"
    "                     title screen (the name of DIR by default)\n"
    "  --author TEXT      the byline under the title on the title screen, as\n"
    "                     written (\"by Ann Smith\"), and the page's author\n"
    "  --lang TAG         the language of the story, as a BCP 47 tag (ar, fr-CA):\n"
    "                     screen readers read it in that language's voice (en\n"
    "                     by default)\n"
    "  --font mono|serif|sans\n"
    "                     the typeface of the story's text (serif by default)\n\n"
    "Every map must be a regular file inside DIR/game: a link out of it, a device\n"
    "or a pipe is named and nothing is written. An existing FILE must be a regular\n"
    "file (a link is followed to one); it keeps its mode and owner.\n\n"
    "Exit status: 0 written; 1 it could not be written, or a map was refused; 2 bad\n"
    "usage, no game/ in DIR, or a kem-check built without the web player.\n",
};

// A language tag as BCP 47 shapes one: subtags of 1 to 8 letters and
// digits joined by hyphens, the first of letters alone. What it names is
// the browser's business; its shape keeps it one word of an attribute.
bool isLanguageTag(std::string_view tag) {
    size_t start = 0;
    for (bool first = true;; first = false) {
        size_t end = std::min(tag.find('-', start), tag.size());
        std::string_view part = tag.substr(start, end - start);
        if (part.empty() || part.size() > 8) {
            return false;
        }
        for (char c : part) {
            bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
            if (!letter && (first || c < '0' || c > '9')) {
                return false;
            }
        }
        if (end == tag.size()) {
            return true;
        }
        start = end + 1;
    }
}

ExportArgs parseExportArgs(int argc, char **argv) {
    ExportArgs args;
    ArgWalk walk{.command = export_command, .argc = argc, .argv = argv};
    while (nextOption(walk)) {
        if (const char *out = optionValue(walk, "-o")) {
            args.out = out;
        } else if (const char *out = optionValue(walk, "--output")) {
            args.out = out;
        } else if (const char *title = optionValue(walk, "--title")) {
            args.title = title;
        } else if (const char *font = optionValue(walk, "--font")) {
            args.font = font;
        } else if (const char *author = optionValue(walk, "--author")) {
            args.author = author;
        } else if (const char *lang = optionValue(walk, "--lang")) {
            args.lang = lang;
        } else {
            failOption(walk);
        }
    }
    if (walk.dir != nullptr) {
        args.dir = walk.dir;
    }
    if (args.out != nullptr && *args.out == '\0') {
        failUsage(export_command, "the output file name is empty");
    }
    if (args.title != nullptr && *args.title == '\0') {
        failUsage(export_command, "the title is empty");
    }
    if (args.author != nullptr && *args.author == '\0') {
        failUsage(export_command, "the byline is empty");
    }
    if (!isLanguageTag(args.lang)) {
        failUsage(export_command,
                  "--lang takes a language tag of letters, digits and hyphens (en, ar, "
                  "pt-BR), not \"%s\"",
                  makeSafe(args.lang, true).c_str());
    }
    std::string_view font = args.font;
    if (font != "mono" && font != "serif" && font != "sans") {
        failUsage(export_command, "--font takes mono, serif or sans, not \"%s\"", args.font);
    }
    return args;
}

bool readWhole(const std::string &path, std::string &text) {
    FILE *file = fopen(path.c_str(), "rb");
    if (file == nullptr) {
        return false;
    }
    char chunk[65536];
    size_t n = 0;
    while ((n = fread(chunk, 1, sizeof chunk, file)) > 0) {
        text.append(chunk, n);
    }
    bool ok = ferror(file) == 0;
    fclose(file);
    return ok;
}

// The directory of the running program, or empty when it cannot be told.
std::string programDir() {
    char path[PATH_MAX];
    ssize_t len = readlink("/proc/self/exe", path, sizeof path - 1);
    if (len <= 0) {
        return {};
    }
    std::string exe(path, static_cast<size_t>(len));
    return exe.substr(0, exe.rfind('/'));
}

// The web player: named by KEM_WEB_PLAYER, installed beside the programs,
// or left by `make web` in the source tree this program was built from.
std::vector<std::string> playerPlaces() {
    std::vector<std::string> places;
    const char *named = getenv("KEM_WEB_PLAYER");
    if (named != nullptr && *named != '\0') {
        places.emplace_back(named);
        return places;
    }
    std::string dir = programDir();
    if (!dir.empty()) {
        places.push_back(dir + "/../share/kem/kem-player.html");
    }
    if (*KEM_WEB_PLAYER_PATH != '\0') {
        places.emplace_back(KEM_WEB_PLAYER_PATH);
    }
    return places;
}

bool loadPlayer(std::string &player, const char *command) {
    for (const std::string &place : playerPlaces()) {
        player.clear();
        bool marked = readWhole(place, player);
        for (std::string_view marker : player_markers) {
            marked = marked && player.find(marker) != std::string::npos;
        }
        if (marked) {
            return true;
        }
    }
    std::string tried;
    for (const std::string &place : playerPlaces()) {
        tried += "\n  " + place;
    }
    fprintf(stderr,
            "%s: this kem-check has no web player to put the game in; looked "
            "for:%s\n"
            "Build one with `make web` in kem's source folder (it needs Debian's emscripten and\n"
            "node-acorn: `sudo apt-get install emscripten node-acorn`), or name a built\n"
            "kem-player.html in KEM_WEB_PLAYER.\n",
            command, tried.c_str());
    return false;
}

// Every map in game/, whole, by kem's loader's rules. A map kem would not
// read (a link out of game/, a device, a pipe, a file too large) is never
// published: each is named, and false returned. One kem cannot read at all
// is left out with a warning. Sets listed false when game/ cannot be listed.
bool readMaps(const std::string &game_dir, std::vector<MapFile> &maps, bool &listed) {
    std::vector<std::string> names;
    listed = listMapFiles(game_dir, names);
    bool safe = true;
    for (const std::string &name : names) {
        std::string path = game_dir + "/" + name;
        MapFile map{name, {}};
        MapRefusal why = readMapBytes(path, game_dir, map.text);
        if (why == MapRefusal::missing || why == MapRefusal::unreadable) {
            fprintf(stderr, "kem-check export: %s cannot be read; the page will not find it\n",
                    path.c_str());
        } else if (why != MapRefusal::none) {
            fprintf(stderr, "kem-check export: refusing %s: %s\n", path.c_str(),
                    refusalText(why).c_str());
            safe = false;
        } else {
            maps.push_back(std::move(map));
        }
    }
    return safe;
}

} // namespace

std::string encodeBase64(std::string_view bytes) {
    static constexpr char digits[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        uint32_t n = static_cast<uint32_t>(static_cast<unsigned char>(bytes[i])) << 16 |
                     static_cast<uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8 |
                     static_cast<unsigned char>(bytes[i + 2]);
        out += digits[n >> 18 & 63];
        out += digits[n >> 12 & 63];
        out += digits[n >> 6 & 63];
        out += digits[n & 63];
    }
    if (i < bytes.size()) {
        uint32_t n = static_cast<uint32_t>(static_cast<unsigned char>(bytes[i])) << 16;
        if (i + 1 < bytes.size()) {
            n |= static_cast<uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8;
        }
        out += digits[n >> 18 & 63];
        out += digits[n >> 12 & 63];
        out += i + 1 < bytes.size() ? digits[n >> 6 & 63] : '=';
        out += '=';
    }
    return out;
}

std::string escapeHtml(std::string_view text) {
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

// Names and texts go in base64, so no byte of a script can end the element
// that holds it or be changed on the way to the runner. The page decodes a
// name as UTF-8: one that is not is escaped as the web runner looks for it.
std::string describeGame(const std::vector<MapFile> &maps, std::string_view font) {
    std::string json = R"({"font":")" + std::string(font) + R"(","files":[)";
    for (size_t i = 0; i < maps.size(); i++) {
        json += i > 0 ? "," : "";
        json += "[\"" + encodeBase64(escapeFileName(maps[i].name)) + "\",\"" +
                encodeBase64(maps[i].text) + "\"]";
    }
    return json + "]}";
}

namespace {

struct Filling {
    std::string_view marker;
    std::string text;
};

// The player with each marker's first place filled in, in one pass over the
// player: no text put in is read again, so a title or a byline that holds a
// marker stays as written.
std::string fillPlayer(const std::string &player, std::vector<Filling> fillings) {
    std::vector<std::pair<size_t, const Filling *>> places;
    for (const Filling &filling : fillings) {
        places.emplace_back(player.find(filling.marker), &filling);
    }
    std::sort(places.begin(), places.end());
    std::string page;
    size_t done = 0;
    for (const auto &[at, filling] : places) {
        page.append(player, done, at - done);
        page += filling->text;
        done = at + filling->marker.size();
    }
    page.append(player, done);
    return page;
}

// The page's metadata for its head: the author's byline, when given.
std::string describeMeta(const ExportArgs &args) {
    if (args.author == nullptr) {
        return {};
    }
    return "<meta name=\"author\" content=\"" + escapeHtml(makeSafe(args.author, true)) + "\">";
}

// The name of the folder that dir names, as its owner sees it.
std::string folderName(const char *dir) {
    std::string path = dir;
    if (char *real = realpath(dir, nullptr)) {
        path = real;
        free(real);
    }
    while (path.size() > 1 && path.back() == '/') {
        path.pop_back();
    }
    std::string name = path.substr(path.rfind('/') + 1);
    return name.empty() ? "game" : name;
}

// Where the page goes: the target itself, or the file a link to it names,
// so the link stays. Only a regular file may be replaced: a device or a pipe
// must not become a file. Sets *existing to the file's status when there is
// one. Returns false, having said why, for a target that must not be written.
bool resolveTarget(const std::string &path, bool follows_link, std::string &real,
                   struct stat &existing, bool &exists) {
    real = path;
    exists = false;
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0) {
        if (errno == ENOENT) {
            return true;
        }
        fprintf(stderr, "kem-check export: cannot write %s: %s\n", path.c_str(), strerror(errno));
        return false;
    }
    if (S_ISLNK(st.st_mode) && !follows_link) {
        // The default output lies in the game's folder, which may come from
        // anyone: a link there must not send the page onto a file elsewhere.
        fprintf(stderr,
                "kem-check export: refusing %s: a link, and the page is never written "
                "through one in the game's folder (name the output with -o)\n",
                path.c_str());
        return false;
    }
    if (S_ISLNK(st.st_mode)) {
        char *resolved = realpath(path.c_str(), nullptr);
        if (resolved == nullptr || stat(resolved, &st) != 0) {
            free(resolved);
            fprintf(stderr, "kem-check export: refusing %s: a link to no file\n", path.c_str());
            return false;
        }
        real = resolved;
        free(resolved);
    }
    if (!S_ISREG(st.st_mode)) {
        fprintf(stderr, "kem-check export: refusing %s: not a regular file\n", path.c_str());
        return false;
    }
    existing = st;
    exists = true;
    return true;
}

// Writes the page whole or not at all: a temporary file beside the target,
// renamed over it once complete. follows_link: a link at path is followed
// (a path the user named), else refused.
bool writeAtomically(const std::string &path, bool follows_link, const std::string &text) {
    std::string real;
    struct stat existing {};
    bool exists = false;
    if (!resolveTarget(path, follows_link, real, existing, exists)) {
        return false;
    }
    std::string temp = real + ".XXXXXX";
    int fd = mkstemp(temp.data());
    if (fd < 0) {
        fprintf(stderr, "kem-check export: cannot write %s: %s\n", path.c_str(), strerror(errno));
        return false;
    }
    if (exists) {
        // A page replaced keeps what its owner chose for it.
        if (fchown(fd, existing.st_uid, existing.st_gid) != 0) {
            // Giving it away takes privileges; without them it is the
            // writer's, with the same mode.
        }
        fchmod(fd, existing.st_mode & 07777);
    } else {
        // A page is for publishing: readable as any new file of the user's.
        mode_t mask = umask(0);
        umask(mask);
        fchmod(fd, 0666 & ~mask);
    }
    bool ok = writeWhole(fd, text);
    int saved = errno;
    if (close(fd) != 0 && ok) {
        ok = false;
        saved = errno;
    }
    if (ok && rename(temp.c_str(), real.c_str()) != 0) {
        ok = false;
        saved = errno;
    }
    if (!ok) {
        unlink(temp.c_str());
        fprintf(stderr, "kem-check export: cannot write %s: %s\n", path.c_str(), strerror(saved));
    }
    return ok;
}

} // namespace

bool loadWebPlayer(std::string &player, const char *command) {
    return loadPlayer(player, command);
}

std::string makeGamePage(const std::string &player, const std::vector<MapFile> &maps,
                         const std::string &title, std::string_view font) {
    return fillPlayer(player, {{lang_marker, "en"},
                               {meta_marker, ""},
                               {title_marker, escapeHtml(title)},
                               {game_marker, describeGame(maps, font)}});
}

int runExport(int argc, char **argv) {
    ExportArgs args = parseExportArgs(argc, argv);
    std::string player;
    if (!loadPlayer(player, "kem-check export")) {
        return 2;
    }
    std::string game_dir = std::string(args.dir) + "/game";
    struct stat st {};
    if (stat(game_dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        fprintf(stderr, "kem-check export: %s holds no game/ folder\n", args.dir);
        return 2;
    }
    std::vector<MapFile> maps;
    bool listed = false;
    bool safe = readMaps(game_dir, maps, listed);
    if (!listed) {
        fprintf(stderr, "kem-check export: cannot list %s\n", game_dir.c_str());
        return 2;
    }
    if (!safe) {
        fprintf(stderr, "kem-check export: nothing written: every map must be a file inside %s\n",
                game_dir.c_str());
        return 1;
    }
    bool has_start = false;
    for (const MapFile &map : maps) {
        has_start = has_start || map.name == "start.kem";
    }
    if (!has_start) {
        fprintf(stderr,
                "kem-check export: %s/start.kem is missing: the page will say it "
                "cannot load it\n",
                game_dir.c_str());
    }

    std::string name = args.title != nullptr ? args.title : folderName(args.dir);
    std::string out = args.out != nullptr
                          ? args.out
                          : std::string(args.dir) + "/" + folderName(args.dir) + ".html";
    std::string page = fillPlayer(player, {{lang_marker, args.lang},
                                           {meta_marker, describeMeta(args)},
                                           {title_marker, escapeHtml(name)},
                                           {game_marker, describeGame(maps, args.font)}});
    if (!writeAtomically(out, args.out != nullptr, page)) {
        return 1;
    }
    printf("wrote %s: %zu map%s, %zu bytes\n", out.c_str(), maps.size(),
           maps.size() == 1 ? "" : "s", page.size());
    return 0;
}
