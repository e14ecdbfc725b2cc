// The linter's model of one script, shared by the files that hold its
// checks: a script is read line by line with kem's own rules (core/lines.hpp),
// every run of it (a map's top, each option's body) walked once, and each
// finding is what kem does with the line it names. Only lint's own files
// include this header.
#pragma once

#include "check/lines.hpp"
#include "check/lint.hpp"
#include "check/words.hpp"
#include "core/VarTable.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace lint {

using std::string;
using std::string_view;

// The first blank-delimited word of s and its offset.
inline string_view firstWord(string_view s, size_t &at) {
    size_t i = 0;
    while (i < s.size() && isBlank(s[i])) {
        i++;
    }
    size_t j = i;
    while (j < s.size() && !isBlank(s[j])) {
        j++;
    }
    at = i;
    return s.substr(i, j - i);
}

inline int32_t firstCol(string_view s) {
    size_t at = 0;
    firstWord(s, at);
    return static_cast<int32_t>(at) + 1;
}

// The panes of the terminal the notes assume.
constexpr int32_t pane_cols = standard_panes.width;
constexpr int32_t pane_rows = standard_panes.textRows;
constexpr int32_t pane_options = standard_panes.optsRows;

// That terminal as the notes name it: "80x24".
inline string standardTerminal() {
    return std::to_string(standard_cols) + "x" + std::to_string(standard_rows);
}

inline string quoteText(string_view s) {
    return "\"" + string(s) + "\"";
}

// An if-block as its author wrote it; blocks do not nest in kem, so this
// is what a script looks like, not what kem does.
struct Block {
    int32_t line = 0;
    int32_t col = 0;
    std::vector<string> conds; // of its branches so far
    bool in_else = false;
    bool in_list = false; // its current branch began inside a menu
};

// What a branch of the blocks around a line requires, for the map's labels.
inline string describeBlocks(const std::vector<Block> &blocks) {
    string out;
    // Only the innermost blocks can be shown (see describeRun).
    size_t from = blocks.size() > 16 ? blocks.size() - 16 : 0;
    for (const Block &block : std::span(blocks).subspan(from)) {
        for (size_t i = 0; i < block.conds.size(); i++) {
            bool last = i + 1 == block.conds.size() && !block.in_else;
            if (!out.empty()) {
                out += ", ";
            }
            out += last ? block.conds[i] : "!" + block.conds[i];
        }
    }
    return out;
}

// kem runs option bodies this deep and no deeper.

// A condition's skip that passes over this option's body when it is taken:
// the .if (or lone .else) of a block around the option, in a run above.
struct Guard {
    int32_t line = 0;     // of the .if, counted from 1; 0: no guard
    bool branch = false;  // a false test skips the option (Skip::branch)
    bool to_fi = false;   // a branch that ran skips it (Skip::to_fi)
    bool in_list = false; // the skip began inside the menu, not around it
    int32_t after = 0;    // the .tpo line of the outermost guarded option
    bool reported = false;
};

struct Run {
    string option;     // the label of the option whose body this is
    string outer;      // the conditions around that option
    int32_t depth = 0; // how many option bodies hold this run
    Guard guard;
    std::vector<Block> blocks;
};

// Conditions beyond this many bytes are shown from the innermost outwards
// only: a label stays readable, and a map of many blocks does not keep a
// copy of every one for every jump.
constexpr size_t max_conditions_shown = 160;

// The conditions around a line of a run, those around its option first.
inline string describeRun(const Run &run) {
    string here = describeBlocks(run.blocks);
    string all = run.outer.empty() || here.empty() ? run.outer + here : run.outer + ", " + here;
    if (all.size() <= max_conditions_shown) {
        return all;
    }
    size_t cut = all.find(", ", all.size() - max_conditions_shown);
    return "..." + all.substr(cut == string::npos ? all.size() - max_conditions_shown : cut);
}

// The most options one pass through a menu can show: of the branches of a
// block inside the menu only one is read, so a block counts with its
// fullest branch.
struct MenuCount {
    struct Level {
        int32_t branch = 0; // options in the branch being read
        int32_t best = 0;   // in the fullest branch before it
    };
    std::vector<Level> levels{Level{}}; // the menu itself, then each block in it
    size_t base = 0;                    // blocks open when the menu began

    void begin(size_t open_blocks) {
        levels.assign(1, Level{});
        base = open_blocks;
    }
    void addOption() {
        levels.back().branch += 1;
    }
    // After the condition machine read a line: the blocks now open, and
    // whether the innermost went on to its next branch.
    void follow(size_t before, size_t after, bool next_branch) {
        if (after > before && after > base) {
            levels.push_back(Level{});
        } else if (after < before && levels.size() > 1 && before > base) {
            closeLevel();
        } else if (next_branch && levels.size() > 1) {
            Level &level = levels.back();
            level.best = std::max(level.best, level.branch);
            level.branch = 0;
        }
    }
    void closeLevel() {
        Level level = levels.back();
        levels.pop_back();
        levels.back().branch += std::max(level.best, level.branch);
    }
    int32_t most() {
        while (levels.size() > 1) {
            closeLevel();
        }
        return levels.back().branch;
    }
};

// Where the innermost block stands: how many blocks, and which branch.
inline std::pair<size_t, size_t> markBlocks(const std::vector<Block> &blocks) {
    if (blocks.empty()) {
        return {0, 0};
    }
    return {blocks.size(), blocks.back().conds.size() + (blocks.back().in_else ? 1 : 0)};
}

enum class Layout { idle, desc, list };

// Where the layout machine stands while a run is walked.
struct Walk {
    int32_t first = 0;
    int32_t last = 0;
    Run &run;
    int32_t i = 0; // the line being read
    Layout layout = Layout::idle;
    int32_t open = 0; // the line that opened the description or list
    std::vector<string_view> desc_lines;
    MenuCount options;
    size_t from = 0; // where the reading of line i starts, after a .list on it
};

struct VarUse {
    string file;
    int32_t line = 0;
    int32_t col = 0;
    int32_t end_col = 0;
};

// A variable's name in a condition as checkVar splits it, by its offsets in
// the condition's text as written (blanks in it included).
struct CondName {
    string name;
    size_t at = 0;
    size_t end = 0;
};

inline std::vector<CondName> findCondNames(string_view raw) {
    string cond;
    std::vector<size_t> where;
    for (size_t i = 0; i < raw.size(); i++) {
        if (!isBlank(raw[i])) {
            cond += raw[i];
            where.push_back(i);
        }
    }
    std::vector<std::pair<size_t, size_t>> spans;
    size_t first = cond.find_first_of("&=");
    if (first == string::npos) {
        spans.emplace_back(0, cond.size());
    } else if (cond[first] == '&') {
        size_t start = 0;
        for (size_t amp = cond.find('&'); amp != string::npos; amp = cond.find('&', start)) {
            spans.emplace_back(start, amp);
            start = amp + 1;
        }
        spans.emplace_back(start, cond.size());
    } else {
        spans.emplace_back(0, first);
    }
    std::vector<CondName> names;
    for (auto [a, b] : spans) {
        if (b > a) {
            names.push_back(CondName{cond.substr(a, b - a), where[a], where[b - 1] + 1});
        }
    }
    return names;
}

struct AndTest {
    std::vector<string> names;
    string text;
    VarUse at;
};

struct Linter {
    Linter(const Game &g, Analysis &o) : game(g), out(o) {}

    const Game &game;
    Analysis &out;
    size_t script_index = 0;
    const Script *script = nullptr;
    BodyEnds bodies; // of the script being linted
    // Per script: the comment lines that silence checks (0-based), less those
    // kem reads as description text.
    std::vector<std::set<int32_t>> silencers;
    bool deep_reported = false; // menu-deep, once per script
    // Over the whole game.
    std::map<string, VarUse> tests;
    std::map<string, VarUse> sets;
    std::map<string, std::pair<int, VarUse>> non_flags; // a value other than 0 or 1
    std::vector<AndTest> and_tests;
    long suggest_budget = 1000000; // name comparisons for "did you mean"
    // Lines read after skips that end early, per script: past them
    // hidden-option claims nothing, and lint stays linear.
    long guard_budget = 0;
    std::vector<string_view> map_names;

    Finding &report(int32_t line, int32_t col, Severity severity, const char *check,
                    string message) {
        out.findings.push_back(
            Finding{script->file, line + 1, col, severity, check, std::move(message)});
        return out.findings.back();
    }

    void addUse(NameUse::Kind kind, string name, int32_t i, size_t at, size_t end,
                int32_t value = 0) {
        out.maps[script_index].uses.push_back(NameUse{kind, std::move(name), i + 1,
                                                      static_cast<int32_t>(at) + 1,
                                                      static_cast<int32_t>(end) + 1, value});
    }

    string_view text(int32_t i) const {
        return readLine(*script, script->lines[static_cast<size_t>(i)]);
    }

    // A label as kem's menu shows it (a tab as a blank) that is wider than
    // the options pane of the standard terminal.
    void noteWideLabel(int32_t i, string_view s, string label) {
        std::replace(label.begin(), label.end(), '\t', ' ');
        const int cells = textCells(makeSafe(label, true), true);
        if (cells > pane_cols) {
            report(i, firstCol(s), Severity::note, "label-wide",
                   "a label of " + std::to_string(cells) + " columns, wider than the " +
                       std::to_string(pane_cols) + " of an " + standardTerminal() +
                       " terminal's options pane: it wraps onto the rows below");
        }
    }
    const Line &line(int32_t i) const {
        return script->lines[static_cast<size_t>(i)];
    }

    void lintScript(size_t index);
    void lintLineEnds();
    void walkRun(int32_t first, int32_t last, Run &run);
    void readIdleLine(Walk &w, string_view s);
    void readDescLine(Walk &w, string_view s);
    void readListLine(Walk &w, string_view s);
    void readOption(Walk &w, string_view s, size_t k);
    void closeList(Walk &w, string_view s);
    // The readers of single lines are kept out of walkRun's frame (noinline):
    // runs nest as deep as 1,000 option bodies, so each frame must stay small.
    void readCondWord(int32_t i, Run &run, const char *where, bool in_list);
    bool readLoneCondLine(int32_t i, Run &run, const char *where, bool in_list);
    [[gnu::noinline]] void actOnCondWord(int32_t i, const CondWord &cw, Run &run, const char *where,
                                         bool in_list);
    [[gnu::noinline]] void readCondition(int32_t i, size_t at, string_view cond_text);
    void readAndCondition(const string &cond, const VarUse &use);
    void readEqualsCondition(const string &cond, size_t first, const VarUse &use);
    [[gnu::noinline]] void checkGuard(int32_t i, Run &run);
    int32_t findActingLine(int32_t i, const SkipEnd &end, Skip skip, const Guard &guard);
    void readFi(int32_t i, Run &run, bool in_desc);
    bool readTopLine(int32_t i, Run &run);
    [[gnu::noinline]] void readSet(int32_t i, const CommandWord &command);
    [[gnu::noinline]] void readGo(int32_t i, const CommandWord &command, const Run &run);
    void checkLoneDirective(int32_t i, string_view word, size_t at, string_view s);
    [[gnu::noinline]] void checkUnknown(int32_t i, string_view s, bool dend_only);
    void checkDescLayout(int32_t open, const std::vector<string_view> &lines);
    void finishBlocks(Run &run);
    void checkVariables();
    void checkReach();
    void findMisspeltTpo(int32_t first, int32_t last);
    string suggestMap(const string &target);
    // A map kem can load: one of the game's scripts as read (which may hold
    // an editor's unsaved text), else a file below game/.
    bool isGameMap(const string &target) const {
        int found = target.find('/') == string::npos ? findScript(game, target) : -1;
        return found >= 0 ? game.scripts[static_cast<size_t>(found)].read
                          : isLoadable(game.dir, target);
    }
};

// Takes out each finding that a comment line just above its line silences
// (comment lines in a row all speak of the line after the last of them).
void dropSilenced(const Game &game, const std::vector<std::set<int32_t>> &silencers,
                  std::vector<Finding> &findings);

// Gives each finding the end of the span it speaks of (Finding::end_col).
void fillEnds(const Game &game, std::vector<Finding> &findings);

} // namespace lint
