// Lint's checks of the game as a whole: which maps a chain of .go reaches,
// the names a jump may have meant, and the comment lines that silence a
// finding.
#include "check/linter.hpp"

namespace lint {

// The map name that target is a slip of, among those the game has; empty
// when none is near.
string Linter::suggestMap(const string &target) {
    if (map_names.empty()) {
        for (const Script &script : game.scripts) {
            map_names.push_back(script.map);
        }
    }
    return string(closestName(target, map_names, suggest_budget));
}

void Linter::checkReach() {
    const std::vector<Script> &scripts = game.scripts;
    out.reached.assign(scripts.size(), false);
    int start = findScript(game, "start");
    out.has_start = start >= 0 && scripts[static_cast<size_t>(start)].read;
    if (start < 0) {
        out.findings.push_back(Finding{"game/start.kem", 1, 1, Severity::error, "go-missing",
                                       "there is no game/start.kem: kem cannot begin the game"});
    }
    std::vector<int> queue;
    if (start >= 0) {
        out.reached[static_cast<size_t>(start)] = true;
        queue.push_back(start);
    }
    while (!queue.empty()) {
        int from = queue.back();
        queue.pop_back();
        for (const Jump &jump : out.maps[static_cast<size_t>(from)].jumps) {
            int to = isPathLike(jump.target) ? -1 : findScript(game, jump.target);
            if (to >= 0 && !out.reached[static_cast<size_t>(to)]) {
                out.reached[static_cast<size_t>(to)] = true;
                queue.push_back(to);
            }
        }
    }
    for (size_t i = 0; i < scripts.size(); i++) {
        for (const Jump &jump : out.maps[i].jumps) {
            const string &target = jump.target;
            bool unsafe = isUnsafeName(target);
            if (unsafe || !isGameMap(target)) {
                string meant = unsafe ? "" : suggestMap(target);
                out.findings.push_back(Finding{
                    scripts[i].file, jump.line, jump.col, Severity::error, "go-missing",
                    unsafe ? ".go " + target + ": kem refuses map names that leave game/ with .."
                           : ".go " + target + ": there is no game/" + target +
                                 ".kem, so kem ends the game here" +
                                 (meant.empty() ? "" : "; did you mean " + meant + "?"),
                    jump.end_col, meant});
            } else if (target.find('/') != string::npos) {
                out.findings.push_back(Finding{
                    scripts[i].file, jump.line, jump.col, Severity::warning, "go-path",
                    ".go " + target + ": a map name with '/' reaches into a folder below game/",
                    jump.end_col});
            }
        }
        if (!out.reached[i] && start >= 0) {
            out.findings.push_back(
                Finding{scripts[i].file, 1, 1, Severity::warning, "unreachable",
                        "no chain of .go from start reaches map " + quoteText(scripts[i].map)});
        }
    }
}

// Takes out each finding that a comment line just above its line silences
// (comment lines in a row all speak of the line after the last of them).
void dropSilenced(const Game &game, const std::vector<std::set<int32_t>> &silencers,
                  std::vector<Finding> &findings) {
    std::map<std::pair<string, int32_t>, std::vector<string>> silenced; // file, line from 1
    for (size_t s = 0; s < game.scripts.size(); s++) {
        const Script &script = game.scripts[s];
        int32_t target = -1; // the line the comments from the last one read speak of
        int32_t below = -1;  // the comment line read last
        for (auto it = silencers[s].rbegin(); it != silencers[s].rend(); ++it) {
            int32_t k = *it;
            target = k + 1 == below ? target : k + 1;
            below = k;
            std::vector<string> checks =
                readIgnoreComment(lineText(script, script.lines[static_cast<size_t>(k)]));
            std::vector<string> &all = silenced[{script.file, target + 1}];
            all.insert(all.end(), checks.begin(), checks.end());
        }
    }
    if (silenced.empty()) {
        return;
    }
    std::erase_if(findings, [&](const Finding &finding) {
        auto found = silenced.find({finding.file, finding.line});
        return found != silenced.end() && std::find(found->second.begin(), found->second.end(),
                                                    finding.check) != found->second.end();
    });
}

// The end of a span that a finding gives only the start of: the word at
// col, or one byte where no word starts (a CR, the end of a line).
int32_t findWordEnd(const Game &game, const string &file, int32_t line, int32_t col) {
    int found = -1;
    for (size_t k = 0; k < game.scripts.size() && found < 0; k++) {
        found = game.scripts[k].file == file ? static_cast<int>(k) : -1;
    }
    if (found < 0 || line < 1 ||
        static_cast<size_t>(line) > game.scripts[static_cast<size_t>(found)].lines.size()) {
        return col + 1;
    }
    const Script &script = game.scripts[static_cast<size_t>(found)];
    string_view s = lineText(script, script.lines[static_cast<size_t>(line - 1)]);
    auto end = static_cast<size_t>(std::max(col, 1) - 1);
    while (end < s.size() && !isBlank(s[end])) {
        end++;
    }
    return end > static_cast<size_t>(col - 1) ? static_cast<int32_t>(end) + 1 : col + 1;
}

void fillEnds(const Game &game, std::vector<Finding> &findings) {
    for (Finding &finding : findings) {
        if (finding.end_col <= finding.col) {
            finding.end_col = findWordEnd(game, finding.file, finding.line, finding.col);
        }
        for (Related &related : finding.related) {
            if (related.end_col <= related.col) {
                related.end_col = findWordEnd(game, related.file, related.line, related.col);
            }
        }
    }
}

} // namespace lint
