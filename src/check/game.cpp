// A game folder read once, by kem's own loader (core/load): a map kem would
// refuse is listed with the reason, its text cut at the first NUL where
// kem's runner stops, and split into lines as the runner reads them.
#include "check/game.hpp"

#include "core/interp.hpp"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Growth callback that readOpenFile gets from readMapBytes, with the destination string as owner.
// A resize may move the bytes, so a pointer from an earlier call must not be used after the next
// one.
char *growText(void *owner, size_t cap) {
    auto *text = static_cast<std::string *>(owner);
    text->resize(cap);
    return text->data();
}

// Sets has_nul but never clears it, so the caller starts it at false. The tail is dropped for
// good: fixGame relies on the flag to avoid writing the shortened text over the whole file.
void cutAtNul(std::string &text, bool &has_nul) {
    // kem's runner stops at the first NUL.
    size_t nul = text.find('\0');
    if (nul != std::string::npos) {
        has_nul = true;
        text.resize(nul);
    }
}

// Every entry a map could be: anything but a folder of its own.
bool isMapEntry(const std::string &path) {
    struct stat st {};
    // lstat does not follow links, so a link is listed even when it leads nowhere or to a folder;
    // opening it later gives the reason it is refused.
    return lstat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

} // namespace

// Fills text only on success. When the open is refused text is left as it came, and when the read
// fails it is emptied and its memory released.
MapRefusal readMapBytes(const std::string &path, const std::string &folder, std::string &text) {
    int64_t size = 0;
    int fd = -1;
    if (MapRefusal why = openMapFile(path.c_str(), folder.c_str(), fd, size);
        why != MapRefusal::none) {
        return why;
    }
    int64_t total = readOpenFile(fd, size, growText, &text);
    close(fd);
    if (total < 0) {
        text.clear();
        text.shrink_to_fit();
        return MapRefusal::unreadable;
    }
    // growText sizes the string to the capacity asked for, which can exceed the bytes read, so the
    // surplus is cut here.
    text.resize(static_cast<size_t>(total));
    return MapRefusal::none;
}

bool listMapFiles(const std::string &folder, std::vector<std::string> &names) {
    DIR *listing = opendir(folder.c_str());
    if (listing == nullptr) {
        return false;
    }
    while (dirent *entry = readdir(listing)) {
        std::string name = entry->d_name;
        // The length test leaves out a file called just ".kem", whose map name would be empty.
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ".kem") == 0 &&
            isMapEntry(folder + "/" + name)) {
            names.push_back(name);
        }
    }
    closedir(listing);
    // By map name, so that a map is found by its name.
    std::sort(names.begin(), names.end(), [](const std::string &a, const std::string &b) {
        // Comparing whole file names would put "a-b.kem" before "a.kem", since '-' sorts below
        // '.'; without the ending "a" comes before "a-b", the order findScript's binary search
        // needs.
        return std::string_view(a).substr(0, a.size() - 4) <
               std::string_view(b).substr(0, b.size() - 4);
    });
    return true;
}

// "a\r\nb" gives a line at 0 of length 1 with cr and ended set, then one at 3 of length 1 with
// neither. Empty text gives no lines, and a final newline adds no empty line after it.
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
        // The length test keeps end - 1 inside this line when it is empty. Only a carriage return
        // right before the newline is taken off; others stay in the line's text.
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

// The view points into script.text, so it and the line's offsets hold only until that text
// changes; split again after replacing it.
std::string_view lineText(const Script &script, const Line &line) {
    return std::string_view(script.text)
        .substr(static_cast<size_t>(line.start), static_cast<size_t>(line.len));
}

std::string_view readLine(const Script &script, const Line &line) {
    return std::string_view(script.text)
        .substr(static_cast<size_t>(line.start), static_cast<size_t>(line.len + (line.cr ? 1 : 0)));
}

// A refused map still gets its entry, with read false and no lines. Scripts are appended in the
// sorted order of the names, so game.scripts should start empty.
bool loadGame(const std::string &dir, Game &game) {
    game.dir = dir;
    std::string folder = dir + "/game";
    struct stat st {};
    if (stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        return false;
    }
    std::vector<std::string> names;
    if (!listMapFiles(folder, names)) {
        return false;
    }
    for (const std::string &name : names) {
        Script script;
        script.map = name.substr(0, name.size() - 4);
        script.file = "game/" + name;
        script.path = folder + "/" + name;
        script.refusal = readMapBytes(script.path, folder, script.text);
        script.read = script.refusal == MapRefusal::none;
        // Cut before splitting, so that no line reaches past the NUL.
        cutAtNul(script.text, script.has_nul);
        script.lines = splitScript(script.text);
        game.scripts.push_back(std::move(script));
    }
    return true;
}

int findScript(const Game &game, std::string_view map) {
    auto found = std::lower_bound(
        game.scripts.begin(), game.scripts.end(), map,
        [](const Script &script, std::string_view name) { return script.map < name; });
    // lower_bound gives the first map not less than the name, which may be a different map or the
    // end.
    if (found == game.scripts.end() || found->map != map) {
        return -1;
    }
    return static_cast<int>(found - game.scripts.begin());
}

// Tests opening alone, so a file that opens but then fails to read still counts as loadable.
bool isLoadable(const std::string &dir, const std::string &map) {
    int64_t size = 0;
    std::string folder = dir + "/game";
    int fd = -1;
    if (openMapFile((folder + "/" + map + ".kem").c_str(), folder.c_str(), fd, size) !=
        MapRefusal::none) {
        return false;
    }
    close(fd);
    return true;
}

std::string refusalText(MapRefusal refusal) {
    switch (refusal) {
    case MapRefusal::none:
        return "a map kem loads";
    case MapRefusal::missing:
        return "a link to nothing";
    case MapRefusal::outside:
        return "a link to a file outside game/";
    case MapRefusal::not_regular:
        return "not a regular file";
    case MapRefusal::too_large:
        return "2 GiB or more";
    case MapRefusal::unreadable:
        return "cannot be read";
    }
    return "cannot be read";
}
