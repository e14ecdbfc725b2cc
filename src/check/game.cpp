#include "check/game.hpp"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// kem loads a script only while its size, with the NUL added, fits 32-bit
// positions.
constexpr int64_t max_script_bytes = INT32_MAX - 1;

bool readWhole(const std::string &path, std::string &text, bool &has_nul) {
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        return false;
    }
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > max_script_bytes) {
        close(fd);
        return false;
    }
    text.resize(static_cast<size_t>(st.st_size));
    size_t total = 0;
    for (;;) {
        if (total == text.size()) {
            text.resize(total + 4096); // the file may have grown
        }
        ssize_t n = read(fd, text.data() + total, text.size() - total);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        total += static_cast<size_t>(n);
    }
    close(fd);
    text.resize(total);
    // kem's runner stops at the first NUL.
    size_t nul = text.find('\0');
    if (nul != std::string::npos) {
        has_nul = true;
        text.resize(nul);
    }
    return true;
}

bool isRegularFile(const std::string &path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

} // namespace

std::vector<Line> splitScript(std::string_view text) {
    std::vector<Line> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        Line line;
        line.start = static_cast<int32_t>(start);
        if (end == std::string_view::npos) {
            line.len = static_cast<int32_t>(text.size() - start);
            lines.push_back(line);
            break;
        }
        line.ended = true;
        size_t len = end - start;
        if (len > 0 && text[end - 1] == '\r') {
            line.cr = true;
            len -= 1;
        }
        line.len = static_cast<int32_t>(len);
        lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

std::string_view lineText(const Script &script, const Line &line) {
    return std::string_view(script.text)
        .substr(static_cast<size_t>(line.start), static_cast<size_t>(line.len));
}

bool loadGame(const std::string &dir, Game &game) {
    game.dir = dir;
    std::string folder = dir + "/game";
    struct stat st {};
    if (stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        return false;
    }
    DIR *listing = opendir(folder.c_str());
    if (listing == nullptr) {
        return false;
    }
    std::vector<std::string> names;
    while (dirent *entry = readdir(listing)) {
        std::string name = entry->d_name;
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ".kem") == 0 &&
            isRegularFile(folder + "/" + name)) {
            names.push_back(name);
        }
    }
    closedir(listing);
    // By map name, so that a map is found by its name.
    std::sort(names.begin(), names.end(), [](const std::string &a, const std::string &b) {
        return std::string_view(a).substr(0, a.size() - 4) <
               std::string_view(b).substr(0, b.size() - 4);
    });
    for (const std::string &name : names) {
        Script script;
        script.map = name.substr(0, name.size() - 4);
        script.file = "game/" + name;
        script.path = folder + "/" + name;
        script.read = readWhole(script.path, script.text, script.has_nul);
        script.lines = splitScript(script.text);
        game.scripts.push_back(std::move(script));
    }
    return true;
}

int findScript(const Game &game, std::string_view map) {
    auto found = std::lower_bound(
        game.scripts.begin(), game.scripts.end(), map,
        [](const Script &script, std::string_view name) { return script.map < name; });
    if (found == game.scripts.end() || found->map != map) {
        return -1;
    }
    return static_cast<int>(found - game.scripts.begin());
}

bool isLoadable(const std::string &dir, const std::string &map) {
    return isRegularFile(dir + "/game/" + map + ".kem");
}
