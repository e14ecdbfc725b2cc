#include "check/fix.hpp"

#include "core/directives.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool writeAll(int fd, const std::string &text) {
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

// Writes text to a new file in the same folder, with the old file's
// permissions, and renames it over path: a reader sees the old file or
// the new one, never half of one. Returns an error text, empty on success.
std::string replaceFile(const std::string &path, const std::string &text) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) {
        return strerror(errno);
    }
    // The rename would replace a file that its owner has made read-only.
    if (access(path.c_str(), W_OK) != 0) {
        return strerror(errno);
    }
    size_t slash = path.rfind('/');
    std::string folder = slash == std::string::npos ? "." : path.substr(0, slash);
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    std::string temp = folder + "/." + name + ".XXXXXX";
    int fd = mkstemp(temp.data());
    if (fd < 0) {
        return strerror(errno);
    }
    std::string error;
    if (!writeAll(fd, text) || fchmod(fd, st.st_mode & 07777) != 0 || fsync(fd) != 0) {
        error = strerror(errno);
    }
    if (close(fd) != 0 && error.empty()) {
        error = strerror(errno);
    }
    if (error.empty() && rename(temp.c_str(), path.c_str()) != 0) {
        error = strerror(errno);
    }
    if (!error.empty()) {
        unlink(temp.c_str());
    }
    return error;
}

} // namespace

std::vector<Finding> fixGame(Game &game, const Analysis &analysis, bool &failed) {
    std::vector<Finding> changes;
    for (size_t s = 0; s < game.scripts.size(); s++) {
        Script &script = game.scripts[s];
        if (!script.read || script.lines.empty()) {
            continue;
        }
        std::vector<int32_t> blanks = analysis.blank_fixes[s];
        std::sort(blanks.begin(), blanks.end());
        blanks.erase(std::unique(blanks.begin(), blanks.end()), blanks.end());
        std::vector<Finding> mine;
        std::string text;
        text.reserve(script.text.size() + 1);
        bool crlf = false;
        for (size_t i = 0; i < script.lines.size(); i++) {
            const Line &line = script.lines[i];
            std::string_view content = lineText(script, line);
            if (std::binary_search(blanks.begin(), blanks.end(), static_cast<int32_t>(i))) {
                size_t end = content.size();
                while (end > 0 && (content[end - 1] == ' ' || content[end - 1] == '\t')) {
                    end -= 1;
                }
                std::string word(content.substr(0, end));
                word.erase(0, word.find_first_not_of(" \t"));
                mine.push_back(Finding{script.file, static_cast<int32_t>(i) + 1,
                                       static_cast<int32_t>(end) + 1, Severity::fixed,
                                       word == nameOf(Directive::Else) ? "else-blank"
                                       : word == nameOf(Directive::Fi) ? "fi-blank"
                                                                       : "blank-text",
                                       "blanks after " + word + " taken away"});
                content = content.substr(0, end);
            }
            text.append(content);
            if (line.cr) {
                crlf = true;
            }
            if (line.ended) {
                text += '\n';
            } else {
                text += '\n';
                mine.push_back(Finding{script.file, static_cast<int32_t>(i) + 1,
                                       static_cast<int32_t>(content.size()) + 1, Severity::fixed,
                                       "last-newline", "newline added at the end of the file"});
            }
        }
        if (crlf) {
            mine.insert(mine.begin(), Finding{script.file, 1, 1, Severity::fixed, "crlf",
                                              "CR LF line ends changed to LF"});
        }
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
        std::string error = replaceFile(script.path, text);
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
