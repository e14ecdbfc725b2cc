// Lints arbitrary bytes as game/start.kem (beside a map b.kem that ends the
// game), then repairs them with --fix. Properties: every finding is one line
// that cannot act on a terminal; --fix is idempotent (a fixed game has
// nothing left to fix, and fixing it again changes no byte); and --fix
// changes no line it does not report: only CRs before newlines, and the
// blanks at the end of the lines it names, go, other CRs become newlines,
// and a newline is added after the last line.
#include "check/finding.hpp"
#include "check/fix.hpp"
#include "check/game.hpp"
#include "check/lint.hpp"
#include "fuzz_support.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr const char *target = "fuzz_lint";

// A folder of the process's own, made once and reused for every input.
const std::string &gameDir() {
    static const std::string dir = [] {
        std::string pattern =
            (getenv("TMPDIR") != nullptr ? std::string(getenv("TMPDIR")) : std::string("/tmp")) +
            "/kem-fuzz-lint-XXXXXX";
        require(mkdtemp(pattern.data()) != nullptr, target, "cannot make a folder");
        require(mkdir((pattern + "/game").c_str(), 0755) == 0, target, "cannot make game/");
        std::ofstream(pattern + "/game/b.kem") << ".win\n";
        return pattern;
    }();
    static const bool removed_at_exit = [] {
        atexit([] { std::filesystem::remove_all(dir); });
        return true;
    }();
    (void)removed_at_exit;
    return dir;
}

std::string readBack(const std::string &path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
}

// The lines of text as --fix compares them: without the CR before a newline.
std::vector<std::string> linesOf(const std::string &text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        size_t stop = end == std::string::npos ? text.size() : end;
        std::string line = text.substr(start, stop - start);
        if (end != std::string::npos && !line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        lines.push_back(line);
        start = stop + 1;
    }
    return lines;
}

std::string withoutTrailingBlanks(std::string line) {
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) {
        line.pop_back();
    }
    return line;
}

void checkFindings(const std::vector<Finding> &findings) {
    for (const Finding &finding : findings) {
        std::string line = formatFinding(finding);
        require(line.find('\n') == std::string::npos, target, "finding of more than one line");
        require(isTerminalSafe(line, false), target, "finding holds a terminal control");
    }
}

// What --fix may make of the text: its lines (as linesOf reads them) with
// their carriage returns made newlines, each ended by a newline; then, in
// those lines, the blanks at the end of each line a finding names go.
void checkOnlyReportedLinesChange(const std::string &before, const std::string &after,
                                  const std::vector<Finding> &fixed) {
    std::vector<std::string> old_lines = linesOf(before);
    std::string ends_fixed;
    for (size_t i = 0; i < old_lines.size(); i++) {
        std::string line = old_lines[i];
        std::replace(line.begin(), line.end(), '\r', '\n');
        bool last_unended = i + 1 == old_lines.size() && !before.ends_with('\n');
        ends_fixed += line;
        if (!(last_unended && line.ends_with('\n'))) {
            ends_fixed += '\n';
        }
    }
    std::vector<std::string> lines = linesOf(ends_fixed);
    std::string expected;
    for (size_t i = 0; i < lines.size(); i++) {
        bool named = std::any_of(fixed.begin(), fixed.end(), [&](const Finding &f) {
            return f.check != "crlf" && f.check != "last-newline" && f.check != "bare-cr" &&
                   f.line == static_cast<int32_t>(i) + 1;
        });
        expected += (named ? withoutTrailingBlanks(lines[i]) : lines[i]) + '\n';
    }
    require(after == expected, target, "--fix changed what it does not report");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > 1 << 16) {
        return 0;
    }
    const std::string start = gameDir() + "/game/start.kem";
    std::string before(reinterpret_cast<const char *>(data), size);
    std::ofstream(start, std::ios::binary | std::ios::trunc) << before;

    Game game;
    require(loadGame(gameDir(), game), target, "the game folder was not read");
    Analysis analysis = analyseGame(game);
    checkFindings(analysis.findings);
    bool failed = false;
    std::vector<Finding> fixed = fixGame(game, failed);
    checkFindings(fixed);
    if (before.find('\0') != std::string::npos) {
        // kem reads no further than a NUL; --fix leaves such a file alone.
        require(readBack(start) == before, target, "--fix changed a file holding a NUL");
        return 0;
    }
    require(!failed, target, "--fix failed on a writable file");
    std::string after = readBack(start);
    checkOnlyReportedLinesChange(before, after, fixed);

    Game again;
    require(loadGame(gameDir(), again), target, "the game folder was not read");
    std::vector<Finding> refixed = fixGame(again, failed);
    require(refixed.empty(), target, "--fix found more to fix in a fixed file");
    require(readBack(start) == after, target, "--fix changed a fixed file");
    return 0;
}
