// A comment silences only as a comment: a line inside a description, as the
// script is written, is text the player reads.
#include "check/explore_silence.hpp"

#include "check/lines.hpp"
#include "check/lint.hpp"

#include <algorithm>
#include <fstream>
#include <sstream>

namespace {

// Each script is read and split once per reader, and later calls get the kept entry. The reference
// stays good while other scripts are added, since a std::map does not move its elements.
const CommentedScript &readScript(SilenceReader &reader, const std::string &file) {
    auto [it, added] = reader.scripts.try_emplace(file);
    if (added) {
        // A file that cannot be opened leaves the text empty, and that result is kept like any
        // other.
        std::ifstream in(file, std::ios::binary);
        std::ostringstream bytes;
        bytes << in.rdbuf();
        Script script;
        script.text = bytes.str();
        script.lines = splitScript(script.text);
        bool in_desc = false;
        for (const Line &line : script.lines) {
            it->second.lines.emplace_back(lineText(script, line));
            // The flag is that of the line itself: for a .desc line, a text line and the line that
            // ends the description it is false, true, false.
            it->second.in_desc.push_back(in_desc && !endsDesc(readLine(script, line), line.ended));
            // Carries the state to the next line: a .desc line opens a description only when none
            // was open before it.
            in_desc = it->second.in_desc.back() ||
                      (!in_desc && matchLead(lineText(script, line), nameOf(Directive::Desc)));
        }
    }
    return it->second;
}

// Whether the comment lines just above line index target name check.
bool commentsAbove(const std::vector<std::string> &lines, const std::vector<bool> &in_desc,
                   size_t target, const std::string &check) {
    // Walks up from the line before target, so target may be one past the last line, and target 0
    // finds nothing.
    for (size_t k = target; k-- > 0;) {
        std::vector<std::string> checks =
            in_desc[k] ? std::vector<std::string>{} : readIgnoreComment(lines[k]);
        // The first line that is no ignore comment, or lies in a description, ends the row.
        if (checks.empty()) {
            return false;
        }
        if (std::find(checks.begin(), checks.end(), check) != checks.end()) {
            return true;
        }
    }
    return false;
}

// The .list line of the menu whose option stands at line index opt.
size_t findMenuStart(const std::vector<std::string> &lines, size_t opt) {
    int depth = 0;
    for (size_t k = opt; k-- > 0;) {
        // Going up, a .lend means a whole inner menu lies ahead, whose .list must be passed over:
        // .lend takes depth to 1, its .list back to 0, and the next .list is the one sought.
        if (matchLead(lines[k], nameOf(Directive::Lend))) {
            depth += 1;
        } else if (matchLead(lines[k], nameOf(Directive::List))) {
            if (depth == 0) {
                return k;
            }
            depth -= 1;
        }
    }
    // With no .list above, the caller just looks above the option again.
    return opt;
}

} // namespace

bool isSilenced(SilenceReader &reader, const std::string &file, int32_t line,
                const std::string &check) {
    const CommentedScript &script = readScript(reader, file);
    const std::vector<std::string> &lines = script.lines;
    const std::vector<bool> &in_desc = script.in_desc;
    if (line < 1 || static_cast<size_t>(line) > lines.size() + 1) {
        return false;
    }
    auto target = static_cast<size_t>(line - 1);
    if (commentsAbove(lines, in_desc, target, check)) {
        return true;
    }
    if (check == "dead-end" && target < lines.size() &&
        commentsAbove(lines, in_desc, findMenuStart(lines, target), check)) {
        return true;
    }
    if (check == "stuck-map" || check == "map-never-reached") {
        size_t first = 0; // past the comment lines that open the script
        while (first < lines.size() && !readIgnoreComment(lines[first]).empty()) {
            first += 1;
        }
        // Walking back from first covers just the opening comments, whatever line the finding
        // names.
        return commentsAbove(lines, in_desc, first, check);
    }
    return false;
}

void dropSilenced(ExploreReport &report) {
    SilenceReader reader;
    std::erase_if(report.dead_ends,
                  [&](const DeadEnd &d) { return isSilenced(reader, d.file, d.line, "dead-end"); });
    std::erase_if(report.maps_unreached, [&](const std::string &map) {
        return isSilenced(reader, "game/" + map + ".kem", 1, "map-never-reached");
    });
    std::erase_if(report.options_never_shown, [&](const OptionNeverShown &o) {
        return isSilenced(reader, o.file, o.line, "option-never-shown");
    });
    // A comment above the first of lines in a row silences them all, as
    // they make one finding.
    std::vector<ScriptLine> kept;
    const ScriptLine *last = nullptr;
    bool silencing = false;
    for (const ScriptLine &l : report.lines_never_run) {
        bool follows = last != nullptr && last->file == l.file && last->line + 1 == l.line;
        silencing = follows ? silencing : isSilenced(reader, l.file, l.line, "line-never-run");
        if (!silencing) {
            kept.push_back(l);
        }
        // Set for dropped lines too, or the row would break after its first silenced line.
        last = &l;
    }
    report.lines_never_run = std::move(kept);
}
