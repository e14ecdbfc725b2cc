// --fix changes a map only by the repairs lint names, and writes it so that a
// reader sees the old file or the new one, never half of one: a new file
// renamed over it, or where other names share the file, the file itself
// with the old text put back on a failed write. It never writes through a
// link out of the game's folder, nor a file its owner made read-only.
#include "check/fix.hpp"
#include "core/fifo.hpp"

#include "core/directives.hpp"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The file a path names, links followed: the one to fix. Empty, with errno
// set, when it cannot be resolved.
std::string resolvePath(const std::string &path) {
    std::unique_ptr<char, decltype(&free)> real(realpath(path.c_str(), nullptr), &free);
    return real ? std::string(real.get()) : std::string();
}

// Writes text to a new file beside path, with path's owner, group and
// permissions, and renames it over path: a reader sees the old file or the
// new one, never half of one. Returns an error number, 0 on success;
// EPERM when the owner or group cannot be given to the new file.
int renameOver(const std::string &path, const struct stat &st, const std::string &text) {
    size_t slash = path.rfind('/');
    std::string temp = path.substr(0, slash + 1) + "." + path.substr(slash + 1) + ".XXXXXX";
    int fd = mkstemp(temp.data());
    if (fd < 0) {
        return errno;
    }
    int error = 0;
    if ((st.st_uid != geteuid() || st.st_gid != getegid()) &&
        fchown(fd, st.st_uid, st.st_gid) != 0) {
        error = EPERM;
    } else if (!writeWhole(fd, text) || fchmod(fd, st.st_mode & 07777) != 0 || fsync(fd) != 0) {
        error = errno;
    }
    if (close(fd) != 0 && error == 0) {
        error = errno;
    }
    if (error == 0 && rename(temp.c_str(), path.c_str()) != 0) {
        error = errno;
    }
    if (error != 0) {
        unlink(temp.c_str());
    }
    return error;
}

// Writes text over the file itself, for a file that other names share or
// whose owner a new file could not have: every name, the owner, the group
// and the mode stay. On a failed write the old text is put back.
int writeInPlace(const std::string &path, const std::string &text, const std::string &old) {
    int fd = open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        return errno;
    }
    auto put = [fd](const std::string &bytes) {
        return lseek(fd, 0, SEEK_SET) == 0 && writeWhole(fd, bytes) &&
               ftruncate(fd, static_cast<off_t>(bytes.size())) == 0 && fsync(fd) == 0;
    };
    int error = 0;
    if (!put(text)) {
        error = errno != 0 ? errno : EIO;
        put(old);
    }
    if (close(fd) != 0 && error == 0) {
        error = errno;
    }
    return error;
}

// Puts the fixed text in the real file that path names. Returns an error
// text, empty on success.
std::string writeFixed(const std::string &path, const std::string &text, const std::string &old) {
    std::string real = resolvePath(path);
    struct stat st {};
    if (real.empty() || stat(real.c_str(), &st) != 0) {
        return strerror(errno);
    }
    // A shared game must not make --fix edit a file of the one who runs it.
    std::string folder = resolvePath(path.substr(0, path.rfind('/') + 1));
    if (folder.empty() || real.compare(0, folder.size() + 1, folder + "/") != 0) {
        return "it is a link to a file outside the game's folder";
    }
    if (!S_ISREG(st.st_mode)) {
        return "not a regular file";
    }
    // Neither way may write a file that its owner has made read-only.
    if (access(real.c_str(), W_OK) != 0) {
        return strerror(errno);
    }
    int error = st.st_nlink > 1 ? writeInPlace(real, text, old) : renameOver(real, st, text);
    if (error == EPERM && st.st_nlink == 1) {
        error = writeInPlace(real, text, old);
    }
    return error == 0 ? std::string() : strerror(error);
}

const char *nameBlankCheck(const std::string &word) {
    return word == nameOf(Directive::Else) ? "else-blank"
           : word == nameOf(Directive::Fi) ? "fi-blank"
                                           : "blank-text";
}

// The line without the blanks after its lone directive, with the finding
// that says so.
std::string_view dropBlanks(std::string_view content, const Script &script, size_t i,
                            std::vector<Finding> &found) {
    size_t end = content.size();
    while (end > 0 && (content[end - 1] == ' ' || content[end - 1] == '\t')) {
        end -= 1;
    }
    std::string word(content.substr(0, end));
    word.erase(0, word.find_first_not_of(" \t"));
    found.push_back(Finding{script.file, static_cast<int32_t>(i) + 1, static_cast<int32_t>(end) + 1,
                            Severity::fixed, nameBlankCheck(word),
                            "blanks after " + word + " taken away"});
    return content.substr(0, end);
}

// Appends a line's bytes with each carriage return that no newline follows
// made a newline: a file saved with old Mac line ends. Returns true when
// there was one.
bool appendBareCrs(std::string &text, std::string_view content) {
    size_t before = text.size();
    text.append(content);
    std::replace(text.begin() + static_cast<std::ptrdiff_t>(before), text.end(), '\r', '\n');
    return content.find('\r') != std::string_view::npos;
}

// The script's text with every repair made, and one finding per repair.
std::string fixText(const Script &script, std::vector<int32_t> blanks,
                    std::vector<Finding> &found) {
    std::sort(blanks.begin(), blanks.end());
    blanks.erase(std::unique(blanks.begin(), blanks.end()), blanks.end());
    std::string text;
    text.reserve(script.text.size() + 1);
    bool crlf = false;
    int32_t bare = 0; // the first line with a bare CR, from 1
    int32_t bare_col = 1;
    for (size_t i = 0; i < script.lines.size(); i++) {
        const Line &line = script.lines[i];
        std::string_view content = lineText(script, line);
        if (std::binary_search(blanks.begin(), blanks.end(), static_cast<int32_t>(i))) {
            content = dropBlanks(content, script, i, found);
        }
        if (appendBareCrs(text, content) && bare == 0) {
            bare = static_cast<int32_t>(i) + 1;
            bare_col = static_cast<int32_t>(content.find('\r')) + 1;
        }
        crlf = crlf || line.cr;
        if (!line.ended && !content.ends_with('\r')) {
            found.push_back(Finding{script.file, static_cast<int32_t>(i) + 1,
                                    static_cast<int32_t>(content.size()) + 1, Severity::fixed,
                                    "last-newline", "newline added at the end of the file"});
        }
        if (line.ended || !content.ends_with('\r')) {
            text += '\n';
        }
    }
    if (bare != 0) {
        found.insert(found.begin(), Finding{script.file, bare, bare_col, Severity::fixed, "bare-cr",
                                            "carriage returns without a newline made newlines"});
    }
    if (crlf) {
        found.insert(found.begin(), Finding{script.file, 1, 1, Severity::fixed, "crlf",
                                            "CR LF line ends changed to LF"});
    }
    return text;
}

// Scripts that --fix rewrites: those kem reads, when they hold a line.
bool isFixable(const Script &script) {
    return script.read && !script.lines.empty();
}

// The game with every fixable script's line ends repaired, and the findings
// of those repairs by script.
Game fixLineEnds(const Game &game, std::vector<std::vector<Finding>> &found) {
    Game fixed = game;
    found.assign(game.scripts.size(), {});
    for (size_t s = 0; s < game.scripts.size(); s++) {
        if (isFixable(game.scripts[s])) {
            Script &script = fixed.scripts[s];
            script.text = fixText(game.scripts[s], {}, found[s]);
            script.lines = splitScript(script.text);
        }
    }
    return fixed;
}

} // namespace

std::vector<Finding> fixGame(Game &game, bool &failed) {
    // Line ends first: the blanks after lone directives are then found in
    // the lines as the fixed files hold them (a carriage return made a
    // newline splits a line; a last line that gets its newline is read), so
    // that a second --fix has nothing left to do.
    std::vector<std::vector<Finding>> found;
    Game ends = fixLineEnds(game, found);
    Analysis analysis = analyseGame(ends);
    std::vector<Finding> changes;
    for (size_t s = 0; s < game.scripts.size(); s++) {
        Script &script = game.scripts[s];
        if (!isFixable(script)) {
            continue;
        }
        std::vector<Finding> &mine = found[s];
        std::string text = fixText(ends.scripts[s], analysis.blank_fixes[s], mine);
        sortFindings(mine);
        if (mine.empty()) {
            continue;
        }
        if (script.has_nul) {
            fprintf(stderr,
                    "kem-check: %s holds a NUL byte, which kem reads as its end; not fixed\n",
                    script.file.c_str());
            failed = true;
            continue;
        }
        std::string error = writeFixed(script.path, text, script.text);
        if (!error.empty()) {
            fprintf(stderr, "kem-check: cannot fix %s: %s\n", script.file.c_str(), error.c_str());
            failed = true;
            continue;
        }
        changes.insert(changes.end(), mine.begin(), mine.end());
        script.text = std::move(text);
        script.lines = splitScript(script.text);
    }
    return changes;
}
