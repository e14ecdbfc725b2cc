// kem-check lint. Each script is read line by line with kem's own rules for
// recognising directives: the runner reads a character at a time through
// three machines (conditions, commands, layout), and at the end of each line
// every machine's token is empty again, so a line is the unit in which each
// rule can be stated. Where the runner and the look of a script part ways,
// there is a finding.
#include "check/lint.hpp"

#include "check/lines.hpp"
#include "check/words.hpp"
#include "core/VarTable.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string_view>
#include <unordered_map>

namespace {

using std::string;
using std::string_view;

// The first blank-delimited word of s and its offset.
string_view firstWord(string_view s, size_t &at) {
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

int32_t firstCol(string_view s) {
    size_t at = 0;
    firstWord(s, at);
    return static_cast<int32_t>(at) + 1;
}

// The command machine on a line read with no block open. At a blank, its
// token (the non-blank bytes so far) is compared with .set and .go.
struct Command {
    enum class Kind { none, set, go } kind = Kind::none;
    size_t arg = 0; // the argument starts here: right after that blank
};

Command findCommand(string_view s) {
    string token;
    for (size_t i = 0; i < s.size(); i++) {
        if (isBlank(s[i])) {
            if (token == directiveInfo(Directive::Set).name) {
                return {Command::Kind::set, i + 1};
            }
            if (token == directiveInfo(Directive::Go).name) {
                return {Command::Kind::go, i + 1};
            }
        } else {
            token += s[i];
        }
    }
    return {};
}

// The panes of the terminal the notes assume.
constexpr int32_t pane_cols = standard_panes.width;
constexpr int32_t pane_rows = standard_panes.textRows;
constexpr int32_t pane_options = standard_panes.optsRows;

string quoteText(string_view s) {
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
string describeBlocks(const std::vector<Block> &blocks) {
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
string describeRun(const Run &run) {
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
std::pair<size_t, size_t> markBlocks(const std::vector<Block> &blocks) {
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

std::vector<CondName> findCondNames(string_view raw) {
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
    // the options pane of an 80x24 terminal.
    void noteWideLabel(int32_t i, string_view s, string label) {
        std::replace(label.begin(), label.end(), '\t', ' ');
        const int cells = textCells(makeSafe(label, true), true);
        if (cells > pane_cols) {
            report(i, firstCol(s), Severity::note, "label-wide",
                   "a label of " + std::to_string(cells) + " columns, wider than the " +
                       std::to_string(pane_cols) +
                       " of an 80x24 terminal's options pane: it wraps onto the rows below");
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
    [[gnu::noinline]] void readSet(int32_t i, const Command &command);
    [[gnu::noinline]] void readGo(int32_t i, const Command &command, const Run &run);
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

void Linter::lintLineEnds() {
    const Script &s = *script;
    for (size_t i = 0; i < s.lines.size(); i++) {
        if (s.lines[i].cr) {
            report(static_cast<int32_t>(i), s.lines[i].len + 1, Severity::warning, "crlf",
                   "lines end with CR LF: kem reads the CR as part of each line, so .dend, "
                   ".else, .fi, .break, .exit, .die and .win are not seen and .go looks for a "
                   "map whose name ends in CR");
            break;
        }
    }
    for (size_t i = 0; i < s.lines.size(); i++) {
        size_t cr = lineText(s, s.lines[i]).find('\r');
        if (cr != string_view::npos) {
            report(static_cast<int32_t>(i), static_cast<int32_t>(cr) + 1, Severity::warning,
                   "bare-cr",
                   "a carriage return without a newline does not end a line for kem: the text "
                   "on both sides of it is one line, and directives in it are not seen");
            break;
        }
    }
    if (!s.lines.empty() && !s.lines.back().ended) {
        int32_t last = static_cast<int32_t>(s.lines.size()) - 1;
        string_view t = text(last);
        size_t at = 0;
        string_view word = firstWord(t, at);
        if (isDirective(word) || isDirective(spellShort(t).substr(0, 5)) ||
            findCondWord(t, true).kind != CondWord::Kind::none) {
            report(last, static_cast<int32_t>(at) + 1, Severity::warning, "last-newline",
                   "the last line has no newline: kem does nothing with " + quoteText(word) +
                       " on an unfinished line");
        }
    }
}

// A directive that must stand alone on its line, with text after it.
void Linter::checkLoneDirective(int32_t i, string_view word, size_t at, string_view s) {
    size_t after = at + word.size();
    string_view rest = s.substr(after);
    bool more = rest.find_first_not_of(" \t") != string_view::npos;
    if (!more) {
        return;
    }
    report(i, static_cast<int32_t>(at) + 1, Severity::warning, "directive-text",
           quoteText(word) + " with text after it is not seen: " + string(word) +
               " must stand alone on its line");
}

// Words that look like directives but are none: a case slip or one letter
// off. Only words of letters after a dot count, so notes are left alone.
void Linter::checkUnknown(int32_t i, string_view s, bool dend_only) {
    size_t at = 0;
    string_view word = firstWord(s, at);
    if (word.size() < 3 || word[0] != '.') {
        return;
    }
    for (char c : word.substr(1)) {
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) {
            return;
        }
    }
    if (isDirective(word)) {
        return;
    }
    string_view meant = closestDirective(word);
    if (meant.empty() || (dend_only && meant != nameOf(Directive::Dend))) {
        return;
    }
    string lower(word);
    for (char &c : lower) {
        c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    }
    Finding &found =
        lower == meant
            ? report(i, static_cast<int32_t>(at) + 1, Severity::warning, "unknown-directive",
                     quoteText(word) + " is not seen: directives are lower case, write " +
                         string(meant))
            : report(i, static_cast<int32_t>(at) + 1, Severity::warning, "unknown-directive",
                     quoteText(word) + " is no directive and is not seen: did you mean " +
                         string(meant) + "?");
    found.end_col = static_cast<int32_t>(at + word.size()) + 1;
    found.suggestion = meant;
}

// Blanks between two parts of a name or number join them: the text kem
// tests then, when some do; else empty.
std::optional<string> findJoinedBlanks(string_view t) {
    size_t a = 0;
    while (a < t.size() && isBlank(t[a])) {
        a++;
    }
    size_t b = t.size();
    while (b > a && isBlank(t[b - 1])) {
        b--;
    }
    for (size_t k = a; k < b; k++) {
        if (!isBlank(t[k])) {
            continue;
        }
        size_t e = k;
        while (e < b && isBlank(t[e])) {
            e++;
        }
        char before = t[k - 1];
        char after = t[e];
        if (before != '&' && before != '=' && after != '&' && after != '=') {
            return squeeze(t.substr(a, b - a));
        }
        k = e - 1;
    }
    return std::nullopt;
}

// The names of a condition split at '&', as checkVar splits it.
std::vector<string> splitAnd(const string &cond) {
    std::vector<string> names;
    size_t start = 0;
    for (;;) {
        size_t amp = cond.find('&', start);
        names.push_back(cond.substr(start, amp == string::npos ? string::npos : amp - start));
        if (amp == string::npos) {
            return names;
        }
        start = amp + 1;
    }
}

// One condition as checkVar reads it, checked for forms that cannot mean
// what they look like.
void Linter::readCondition(int32_t i, size_t at, string_view cond_text) {
    string cond = squeeze(cond_text);
    int32_t col = static_cast<int32_t>(at) + 1;
    if (std::optional<string> joined = findJoinedBlanks(cond_text)) {
        report(i, col, Severity::warning, "condition",
               "blanks in a condition are dropped: " + quoteText(*joined) + " is what kem tests");
    }
    if (cond.empty()) {
        report(i, col, Severity::warning, "condition", "an empty condition never holds");
        return;
    }
    size_t first = cond.find_first_of("&=");
    VarUse use{script->file, i + 1, col};
    for (const CondName &name : findCondNames(cond_text)) {
        tests.emplace(name.name, VarUse{script->file, i + 1, static_cast<int32_t>(at + name.at) + 1,
                                        static_cast<int32_t>(at + name.end) + 1});
        addUse(NameUse::Kind::test, name.name, i, at + name.at, at + name.end);
    }
    if (first == string::npos) {
        return;
    }
    if (cond[first] == '&') {
        readAndCondition(cond, use);
    } else {
        readEqualsCondition(cond, first, use);
    }
}

// a&b: the values add up to the number of names.
void Linter::readAndCondition(const string &cond, const VarUse &use) {
    std::vector<string> names = splitAnd(cond);
    bool empty = false;
    for (const string &name : names) {
        empty = empty || name.empty();
    }
    auto warn = [&](const string &message) {
        out.findings.push_back(
            Finding{use.file, use.line, use.col, Severity::warning, "condition", message});
    };
    if (empty) {
        warn(quoteText(cond) + ": an empty name between '&' counts as a variable that is always "
                               "0, so the condition never holds for flags");
    } else if (cond.find('=') != string::npos) {
        warn(quoteText(cond) + " mixes '&' and '=': kem splits it at '&' only, so the '=' becomes "
                               "part of a variable's name");
    } else {
        and_tests.push_back(AndTest{names, cond, use});
    }
}

// name=number: only the first '=' counts, and the number is read as atoi
// reads it.
void Linter::readEqualsCondition(const string &cond, size_t first, const VarUse &use) {
    string name = cond.substr(0, first);
    string number = cond.substr(first + 1);
    auto warn = [&](const string &message) {
        out.findings.push_back(
            Finding{use.file, use.line, use.col, Severity::warning, "condition", message});
    };
    if (name.empty()) {
        warn(quoteText(cond) + " names no variable: it tests a variable with an empty name, "
                               "which is always 0");
        return;
    }
    string tested = name + "=" + std::to_string(atoi(number.c_str()));
    if (number.find('=') != string::npos) {
        warn(quoteText(cond) + ": only the first '=' counts, kem tests " + tested);
    } else if (number.empty()) {
        warn(quoteText(cond) + " has no number after '=': kem tests " + name + "=0");
    } else {
        size_t k = number[0] == '-' || number[0] == '+' ? 1 : 0;
        bool digits = k < number.size();
        for (; k < number.size(); k++) {
            digits = digits && number[k] >= '0' && number[k] <= '9';
        }
        if (!digits) {
            warn(quoteText(cond) + ": " + quoteText(number) + " is not a whole number, kem tests " +
                 tested);
        }
    }
}

// Whether a line acts when kem reads it in a menu's header (in_list) or at
// the top of a run: what happens to the lines after a skip that ended early.
bool actsWhenRead(string_view s, bool ended, bool in_list) {
    if (findCondWord(s, ended).kind != CondWord::Kind::none) {
        return true;
    }
    if (in_list) {
        return matchLead(s, nameOf(Directive::Opt)) || matchLead(s, nameOf(Directive::Loop)) ||
               matchLead(s, nameOf(Directive::Lend));
    }
    if (matchLead(s, nameOf(Directive::Desc)) || matchLead(s, nameOf(Directive::Name)) ||
        matchLead(s, nameOf(Directive::List)) || findCommand(s).kind != Command::Kind::none) {
        return true;
    }
    const DirectiveInfo *alone = findDirective(spellShort(s));
    return ended && alone != nullptr && alone->machine == Machine::command &&
           alone->seen == Seen::aloneOnLine;
}

// After a guard's skip ended early at line i, the first line that kem then
// reads otherwise than if the option had been skipped whole: up to the line
// where the author's skip ends, past the guarded option. -1 when none.
int32_t Linter::findActingLine(int32_t i, const SkipEnd &end, Skip skip, const Guard &guard) {
    if (end.how == SkipEnd::How::elif) {
        return i; // the rest of the line is tested: a true test shows what follows
    }
    int32_t count = static_cast<int32_t>(script->lines.size());
    for (int32_t k = i + 1; k < count && guard_budget > 0; k++, guard_budget--) {
        string_view s = text(k);
        bool ended = line(k).ended;
        if (actsWhenRead(s, ended, guard.in_list)) {
            return k;
        }
        if (k > guard.after && findSkipEnd(s, ended, skip).how != SkipEnd::How::none) {
            return -1;
        }
    }
    return -1;
}

// A skip that passes over an option's body may end inside it: kem then reads
// the rest of the body, and what follows it, as lines outside the option.
// Reported where that changes what kem does.
void Linter::checkGuard(int32_t i, Run &run) {
    Guard &guard = run.guard;
    if (guard.line == 0 || guard.reported) {
        return;
    }
    for (Skip skip : {Skip::branch, Skip::to_fi}) {
        if (!(skip == Skip::branch ? guard.branch : guard.to_fi)) {
            continue;
        }
        SkipEnd end = findSkipEnd(text(i), line(i).ended, skip);
        if (end.how == SkipEnd::How::none) {
            continue;
        }
        int32_t acts = findActingLine(i, end, skip, guard);
        if (acts < 0) {
            continue;
        }
        guard.reported = true;
        string when =
            skip == Skip::branch
                ? "when the test at line " + std::to_string(guard.line) + " is false"
                : "when a branch of the .if at line " + std::to_string(guard.line) + " has run";
        Finding &found =
            report(i, static_cast<int32_t>(end.at) + 1, Severity::warning, "hidden-option",
                   when + ", the skip past the option ends here, inside its body: kem then reads " +
                       (acts == i ? "the rest of this line" : "line " + std::to_string(acts + 1)) +
                       " as if it stood outside the option; test inside the body instead");
        CondWord test = findCondWord(text(guard.line - 1), true);
        found.related.push_back(Related{script->file, guard.line, static_cast<int32_t>(test.at) + 1,
                                        0, "the test whose skip passes over the option"});
        return;
    }
}

void Linter::readFi(int32_t i, Run &run, bool in_desc) {
    (void)in_desc;
    if (run.blocks.empty()) {
        report(i, firstCol(text(i)), Severity::warning, "without-if",
               "\".fi\" without .if does nothing");
        return;
    }
    run.blocks.pop_back();
}

// .fi and .else alone on their line, blanks after them included: a .fi
// closes the author's block; one with blanks after it, or an .else with
// them, is seen by some skips and not others. Returns true when the line
// was one of them.
bool Linter::readLoneCondLine(int32_t i, Run &run, const char *where, bool in_list) {
    string_view s = text(i);
    size_t at = 0;
    string_view word = firstWord(s, at);
    if (word == nameOf(Directive::Fi) && spells(s, nameOf(Directive::Fi))) {
        if (at + 3 < s.size()) {
            report(i, static_cast<int32_t>(at) + 1, Severity::warning, "fi-blank",
                   "\".fi\" followed by a blank is not seen after a false condition: the skip "
                   "goes on past it");
            if (where == nullptr) { // a description's text is the author's
                out.blank_fixes[script_index].push_back(i);
            }
        }
        if (where != nullptr) {
            report(i, static_cast<int32_t>(at) + 1, Severity::warning, "if-in-desc",
                   "\".fi\" inside a description is text, and still closes a skip");
        }
        readFi(i, run, where != nullptr);
        return true;
    }
    if (word == nameOf(Directive::Else) && spells(s, nameOf(Directive::Else)) &&
        at + 5 < s.size()) {
        report(i, static_cast<int32_t>(at) + 1, Severity::warning, "else-blank",
               "\".else\" followed by a blank is not seen: after a true condition both branches "
               "run, after a false one neither");
        if (where == nullptr) {
            out.blank_fixes[script_index].push_back(i);
        }
        if (!run.blocks.empty()) {
            run.blocks.back().in_else = true;
            run.blocks.back().in_list = in_list;
        }
        return true;
    }
    return false;
}

// The condition machine's view of a line, and the author's blocks.
void Linter::readCondWord(int32_t i, Run &run, const char *where, bool in_list) {
    if (readLoneCondLine(i, run, where, in_list)) {
        return;
    }
    string_view s = text(i);
    bool ended = line(i).ended;
    size_t at = 0;
    string_view word = firstWord(s, at);
    if (word == nameOf(Directive::Fi) || word == nameOf(Directive::Else)) {
        checkLoneDirective(i, word, at, s);
    }
    CondWord cw = findCondWord(s, ended);
    if (cw.kind == CondWord::Kind::none) {
        // A .fi after other text closes a skipped branch only.
        string_view last = s;
        while (!last.empty() && isBlank(last.back())) {
            last.remove_suffix(1);
        }
        if (ended && last.size() > 3 && last.substr(last.size() - 3) == nameOf(Directive::Fi) &&
            isBlank(last[last.size() - 4]) && word != nameOf(Directive::Fi)) {
            report(i, static_cast<int32_t>(last.size() - 3) + 1, Severity::warning, "cond-mid-line",
                   "\".fi\" after other text on its line ends a skipped branch but not the "
                   "skip after a branch that ran: put it alone on its line");
        }
        return;
    }
    actOnCondWord(i, cw, run, where, in_list);
}

// .if opens a block, .elif and .else go on to its next branch.
void Linter::actOnCondWord(int32_t i, const CondWord &cw, Run &run, const char *where,
                           bool in_list) {
    string_view s = text(i);
    bool ended = line(i).ended;
    size_t at = 0;
    firstWord(s, at);
    int32_t col = static_cast<int32_t>(cw.at) + 1;
    const char *name = cw.kind == CondWord::Kind::if_    ? ".if"
                       : cw.kind == CondWord::Kind::elif ? ".elif"
                                                         : ".else";
    if (where != nullptr) {
        report(i, col, Severity::warning, "if-in-desc",
               string("\"") + name + "\" inside a " + where +
                   " still acts, and its line becomes part of the text: put the whole .desc "
                   "block inside the .if instead");
    } else if (cw.at != at) {
        report(i, col, Severity::warning, "cond-mid-line",
               string("\"") + name +
                   "\" after other text on its line is still seen: kem acts on it wherever it "
                   "stands");
    }
    if (cw.kind == CondWord::Kind::if_) {
        string_view cond = s.substr(cw.rest);
        if (!run.blocks.empty()) {
            const Block &outer = run.blocks.back();
            report(i, col, Severity::warning, "if-nested",
                   "\".if\" inside the .if at line " + std::to_string(outer.line) +
                       ": blocks do not nest, so the outer one is forgotten and the first .fi "
                       "closes both; combine the tests with & or use .elif")
                .related.push_back(
                    Related{script->file, outer.line, outer.col, 0, "the .if it forgets"});
        }
        if (ended) {
            readCondition(i, cw.rest, cond);
        }
        run.blocks.push_back(Block{i + 1, col, {squeeze(cond)}, false, in_list});
        return;
    }
    if (run.blocks.empty()) {
        report(i, col, Severity::warning, "without-if",
               string("\"") + name +
                   "\" without .if: kem skips everything up to the next line that is .fi");
        // That .fi ends the skip: it belongs to this one.
        run.blocks.push_back(Block{i + 1, col, {}, true, in_list});
        return;
    }
    if (cw.kind == CondWord::Kind::elif) {
        string_view cond = s.substr(cw.rest);
        if (ended) {
            readCondition(i, cw.rest, cond);
        }
        run.blocks.back().conds.push_back(squeeze(cond));
    } else {
        run.blocks.back().in_else = true;
    }
    run.blocks.back().in_list = in_list;
}

void Linter::finishBlocks(Run &run) {
    for (const Block &block : run.blocks) {
        report(block.line - 1, block.col, Severity::warning, "if-unclosed",
               "\".if\" without .fi: " +
                   string(run.option.empty() ? "the rest of the map" : "the rest of the option") +
                   " belongs to its last branch");
    }
    run.blocks.clear();
}

// The description laid out as kem lays it out in the description pane of an
// 80x24 terminal, for a UTF-8 terminal in the user's locale.
void Linter::checkDescLayout(int32_t open, const std::vector<string_view> &lines) {
    // The text as the runner hands it over: tabs dropped, every line with
    // its newline.
    string desc;
    for (string_view line : lines) {
        for (char c : line) {
            if (c != '\t') {
                desc += c;
            }
        }
        desc += '\n';
    }
    string safe = makeSafe(desc, true);
    std::vector<int> rows = layLines(safe, pane_cols, true);
    int32_t height = rows.empty() ? 0 : rows.back() + 1;
    // Every line starts on a row of its own; one whose bytes reach a further
    // row has wrapped.
    int32_t line = 0;
    int first_row = 0;
    int32_t wide = -1;
    for (size_t b = 0; b < safe.size(); b++) {
        if (b == 0 || safe[b - 1] == '\n') {
            first_row = rows[b];
        }
        if (safe[b] == '\n') {
            line += 1;
        } else if (rows[b] > first_row && wide < 0) {
            wide = open + line;
        }
    }
    if (wide >= 0) {
        report(wide, 1, Severity::note, "desc-wide",
               "a description line wider than the " + std::to_string(pane_cols) +
                   " columns of an 80x24 terminal's description pane: it wraps");
    }
    if (height > pane_rows) {
        report(open, firstCol(text(open)), Severity::note, "desc-tall",
               "a description of " + std::to_string(height) + " lines: an 80x24 terminal shows " +
                   std::to_string(pane_rows) + " above the menu, so kem shows it a page at a time");
    }
}

// .set NAME VALUE: blanks that become part of the name; what is set.
void Linter::readSet(int32_t i, const Command &command) {
    string_view s = text(i);
    bool ended = line(i).ended;
    string arg(s.substr(command.arg));
    if (!arg.empty() && isBlank(arg[0])) {
        report(i, static_cast<int32_t>(command.arg) + 1, Severity::warning, "blank-text",
               "two blanks after .set: the second is part of the text, so kem sets the "
               "variable " +
                   quoteText(arg.substr(0, arg.find(' '))) + " instead");
    } else if (arg.find('\t') != string::npos &&
               arg.find('\t') < std::min(arg.find(' '), arg.size())) {
        report(i, static_cast<int32_t>(command.arg + arg.find('\t')) + 1, Severity::warning,
               "blank-text",
               "a tab in a .set line is part of the variable's name: put one space between "
               "the name and the value");
    }
    if (ended) {
        size_t space = arg.find(' ');
        string name = arg.substr(0, space);
        int value = space == string::npos ? 1 : atoi(arg.c_str() + space + 1);
        size_t at = command.arg;
        size_t end = command.arg + name.size();
        VarUse use{script->file, i + 1, static_cast<int32_t>(at) + 1,
                   static_cast<int32_t>(end) + 1};
        sets.emplace(name, use);
        if (value != 0 && value != 1) {
            non_flags.emplace(name, std::make_pair(value, use));
        }
        addUse(NameUse::Kind::set, name, i, at, end, value);
    }
}

// .go MAP: blanks that become part of the name; the jump, as kem makes it.
void Linter::readGo(int32_t i, const Command &command, const Run &run) {
    string_view s = text(i);
    string target(s.substr(command.arg));
    if (!target.empty() && isBlank(target[0])) {
        report(i, static_cast<int32_t>(command.arg) + 1, Severity::warning, "blank-text",
               "two blanks after .go: the second is part of the map's name, so kem looks "
               "for game/" +
                   target + ".kem");
    } else if (!target.empty() && isBlank(target.back())) {
        report(i, static_cast<int32_t>(s.size()), Severity::warning, "blank-text",
               "blanks at the end of a .go line are part of the map's name: kem looks for "
               "game/" +
                   target + ".kem");
    }
    auto col = static_cast<int32_t>(command.arg) + 1;
    auto end = static_cast<int32_t>(s.size()) + 1;
    out.maps[script_index].jumps.push_back(
        Jump{i + 1, col, end, target, run.option, describeRun(run)});
    addUse(NameUse::Kind::go, target, i, command.arg, s.size());
}

// A line read at top level (of a map or an option body) that opened no
// block. Returns true when it ended the run.
bool Linter::readTopLine(int32_t i, Run &run) {
    string_view s = text(i);
    bool ended = line(i).ended;
    size_t at = 0;
    string_view word = firstWord(s, at);
    int32_t col = static_cast<int32_t>(at) + 1;
    Command command = findCommand(s);
    if (command.kind == Command::Kind::set) {
        readSet(i, command);
        return false;
    }
    if (command.kind == Command::Kind::go) {
        if (ended) {
            readGo(i, command, run);
        }
        return ended;
    }
    string lone = spellShort(s);
    // .break, .exit, .die and .win: the command machine's lone directives.
    const DirectiveInfo *alone = findDirective(lone);
    if (ended && alone != nullptr && alone->machine == Machine::command &&
        alone->seen == Seen::aloneOnLine) {
        // A CR before the newline is part of the line: kem does not see the
        // directive (the crlf finding says so), though --fix will.
        if (!line(i).cr &&
            (alone->directive == Directive::Die || alone->directive == Directive::Win)) {
            out.maps[script_index].endings.push_back(
                Ending{i + 1, alone->directive == Directive::Win ? GameEnd::win : GameEnd::die,
                       run.option, describeRun(run)});
        }
        if (word == lone && at + word.size() < s.size()) {
            out.blank_fixes[script_index].push_back(i);
        }
        return true;
    }
    const DirectiveInfo *info = findDirective(word);
    if (info != nullptr && info->machine != Machine::condition) {
        if (info->seen == Seen::aloneOnLine && lone != word) {
            checkLoneDirective(i, word, at, s);
            return false;
        }
        if ((info->where & place::top) == 0) {
            bool list = (info->where & (place::list | place::body)) != 0;
            report(i, col, Severity::warning, list ? "outside-list" : "no-effect",
                   list ? quoteText(word) + " outside a list does nothing: it belongs between "
                                            ".list and .lend"
                        : quoteText(word) + " outside a description does nothing");
            return false;
        }
    }
    if ((word == nameOf(Directive::Set) || word == nameOf(Directive::Go)) && lone == word) {
        report(i, col, Severity::warning, "no-effect",
               quoteText(word) + " needs a blank and " +
                   (word == nameOf(Directive::Go) ? "a map's name" : "a variable's name") +
                   " after it: alone it does nothing");
        return false;
    }
    checkUnknown(i, s, false);
    return false;
}

void Linter::walkRun(int32_t first, int32_t last, Run &run) {
    Walk w{first, last, run, first, Layout::idle, 0, {}, {}, 0};
    for (w.i = first; w.i < last; w.i++) {
        string_view s = text(w.i).substr(w.from);
        if (w.from == 0) {
            checkGuard(w.i, run);
        }
        w.from = 0;
        switch (w.layout) {
        case Layout::idle:
            readIdleLine(w, s);
            break;
        case Layout::desc:
            readDescLine(w, s);
            break;
        case Layout::list:
            readListLine(w, s);
            break;
        }
    }
    if (w.layout == Layout::desc && last > first && line(last - 1).ended) {
        report(w.open, firstCol(text(w.open)), Severity::warning, "desc-unclosed",
               "\".desc\" without .dend: the description is never shown, and the rest of the " +
                   string(run.option.empty() ? "map" : "option") + " is its text");
    }
    if (w.layout == Layout::list) {
        report(w.open, firstCol(text(w.open)), Severity::warning, "list-unclosed",
               "\".list\" without .lend: the menu is never shown");
    }
    finishBlocks(run);
}

// A line at the top of a run: it may open a description or a menu.
void Linter::readIdleLine(Walk &w, string_view s) {
    int32_t i = w.i;
    readCondWord(i, w.run, nullptr, false);
    if (auto after = matchLead(s, nameOf(Directive::Desc))) {
        w.layout = Layout::desc;
        w.open = i;
        w.desc_lines.assign(1, s.substr(*after));
        if (!line(i).ended) {
            report(i, firstCol(s), Severity::warning, "desc-unclosed",
                   "\".desc\" without .dend: the description is never shown");
        }
        return;
    }
    if (matchLead(s, nameOf(Directive::Name))) {
        return;
    }
    if (auto after = matchLead(s, nameOf(Directive::List))) {
        w.layout = Layout::list;
        w.open = i;
        w.options.begin(w.run.blocks.size());
        // The rest of the line is read as the header's (".list.opt A" opens
        // an option); its findings' columns count from there.
        if (s.substr(*after).find_first_not_of(" \t") != string_view::npos) {
            w.from += *after;
            w.i -= 1;
        }
        return;
    }
    // A line that ends the run when it is run: text below it in the same
    // branch is still read by other branches, so the walk goes on.
    readTopLine(i, w.run);
}

// A line of a description: text, up to a line that spells .dend.
void Linter::readDescLine(Walk &w, string_view s) {
    int32_t i = w.i;
    bool ended = line(i).ended;
    size_t at = 0;
    string_view word = firstWord(s, at);
    if (spellShort(s) == nameOf(Directive::Dend) && ended) {
        if (word == nameOf(Directive::Dend) && at + 5 < s.size()) {
            out.blank_fixes[script_index].push_back(i);
        }
        checkDescLayout(w.open, w.desc_lines);
        w.layout = Layout::idle;
        return;
    }
    readCondWord(i, w.run, "description", false);
    silencers[script_index].erase(i);
    w.desc_lines.push_back(s);
    if (word == nameOf(Directive::Dend)) {
        report(i, static_cast<int32_t>(at) + 1, Severity::warning, "directive-text",
               "\".dend\" with text after it is text: the description goes on");
    } else if (const DirectiveInfo *info = findDirective(word);
               info != nullptr && info->machine != Machine::condition &&
               (info->where & place::desc) == 0) {
        report(i, static_cast<int32_t>(at) + 1, Severity::warning, "no-effect",
               quoteText(word) +
                   " inside a description is text: it does nothing until the description "
                   "opened at line " +
                   std::to_string(w.open + 1) + " is closed with .dend");
    } else {
        checkUnknown(i, s, true);
    }
    if (!ended) {
        report(w.open, firstCol(text(w.open)), Severity::warning, "desc-unclosed",
               "\".desc\" without .dend: the description is never shown, and the rest of the " +
                   string(w.run.option.empty() ? "map" : "option") + " is its text");
    }
}

// A line of a menu's header: .opt, .loop and .lend, several on a line.
void Linter::readListLine(Walk &w, string_view s) {
    int32_t i = w.i;
    // On an .opt line the condition machine sees only the .opt.
    if (!matchLead(s, nameOf(Directive::Opt))) {
        auto before = markBlocks(w.run.blocks);
        readCondWord(i, w.run, nullptr, true);
        auto after = markBlocks(w.run.blocks);
        w.options.follow(before.first, after.first,
                         after.first == before.first && after.second != before.second);
    }
    string token;
    bool looped = false;
    for (size_t k = 0; k < s.size(); k++) {
        if (isBlank(s[k])) {
            continue;
        }
        token += s[k];
        if (token == nameOf(Directive::Opt)) {
            readOption(w, s, k);
            return;
        }
        if (token == nameOf(Directive::Loop)) {
            looped = true;
            token.clear();
            continue;
        }
        if (token == nameOf(Directive::Lend)) {
            closeList(w, s);
            return;
        }
    }
    if (looped) {
        return;
    }
    size_t at = 0;
    string_view word = firstWord(s, at);
    if (const DirectiveInfo *info = findDirective(word); info != nullptr &&
                                                         info->machine != Machine::condition &&
                                                         (info->where & place::list) == 0) {
        report(i, static_cast<int32_t>(at) + 1, Severity::warning, "no-effect",
               quoteText(word) +
                   " in a list header, outside an option, does nothing: put it in an option's "
                   "body, or before .list");
    } else {
        checkUnknown(i, s, false);
    }
}

// An .opt whose token ends at offset k of the line: its body is walked as a
// run of its own, and the walk goes on at its .tpo.
void Linter::readOption(Walk &w, string_view s, size_t k) {
    int32_t i = w.i;
    Run &run = w.run;
    w.options.addOption();
    if (!line(i).ended) {
        report(i, firstCol(s), Severity::warning, "opt-unclosed",
               "an option on the last, unfinished line has no body and is never offered");
        return;
    }
    noteWideLabel(i, s, string(s.substr(k + 1)));
    int32_t end = findBodyEnd(bodies, i + 1, w.last);
    if (end < 0) {
        report(i, firstCol(s), Severity::warning, "opt-unclosed",
               "an option without .tpo: its body takes the rest of the " +
                   string(run.option.empty() ? "map" : "option") + ", and the menu is never shown");
        findMisspeltTpo(i + 1, w.last);
        w.i = w.last;
        w.layout = Layout::idle; // reported here, not again as a list
        return;
    }
    Run inner;
    inner.option = string(s.substr(k + 1));
    inner.outer = describeRun(run);
    inner.depth = run.depth + 1;
    inner.guard = run.guard;
    if (inner.guard.line == 0 && !run.blocks.empty()) {
        const Block &b = run.blocks.back();
        inner.guard =
            Guard{b.line, !b.in_else, b.in_else || b.conds.size() > 1, b.in_list, end, false};
    }
    if (inner.depth <= max_body_depth) {
        walkRun(i + 1, end, inner);
    } else if (!deep_reported) {
        deep_reported = true;
        report(i, firstCol(s), Severity::warning, "menu-deep",
               "an option inside " + std::to_string(max_body_depth) +
                   " menus: kem does not run a body this deep, and the menu is left when it is "
                   "chosen");
    }
    string_view tpo = text(end);
    size_t at = 0;
    string_view word = firstWord(tpo, at);
    if (word == nameOf(Directive::Tpo) && spells(tpo, nameOf(Directive::Tpo)) &&
        at + 4 < tpo.size()) {
        out.blank_fixes[script_index].push_back(end);
    }
    w.i = end;
}

// .lend: the menu is complete.
void Linter::closeList(Walk &w, string_view s) {
    if (int32_t most = w.options.most(); most > pane_options) {
        report(w.open, firstCol(text(w.open)), Severity::note, "menu-long",
               "a menu of up to " + std::to_string(most) +
                   " options: the options pane of a 24-line terminal shows " +
                   std::to_string(pane_options) + ", the rest scroll");
    }
    size_t at = 0;
    string_view word = firstWord(s, at);
    if (word == nameOf(Directive::Lend) && spells(s, nameOf(Directive::Lend)) &&
        at + 5 < s.size()) {
        out.blank_fixes[script_index].push_back(w.i);
    }
    w.layout = Layout::idle;
}

void Linter::lintScript(size_t index) {
    script_index = index;
    script = &game.scripts[index];
    if (!script->read) {
        report(0, 1, Severity::error, "unreadable",
               script->refusal == MapRefusal::none || script->refusal == MapRefusal::unreadable
                   ? "kem cannot load this file"
                   : "kem cannot load this file: " + refusalText(script->refusal));
        return;
    }
    lintLineEnds();
    for (size_t k = 0; k < script->lines.size(); k++) {
        if (!readIgnoreComment(text(static_cast<int32_t>(k))).empty()) {
            silencers[index].insert(static_cast<int32_t>(k));
        }
    }
    bodies = indexBodies(*script);
    deep_reported = false;
    guard_budget = 1000000;
    Run run;
    walkRun(0, static_cast<int32_t>(script->lines.size()), run);
}

void Linter::checkVariables() {
    std::vector<string_view> set_names;
    for (const auto &[name, use] : sets) {
        set_names.push_back(name);
    }
    for (const auto &[name, use] : tests) {
        if (sets.count(name) == 0) {
            string_view meant = closestName(name, set_names, suggest_budget);
            out.findings.push_back(
                Finding{use.file, use.line, use.col, Severity::warning, "unset-variable",
                        "variable " + quoteText(name) +
                            " is tested but never set anywhere in the game: it is always 0" +
                            (meant.empty() ? "" : "; did you mean " + quoteText(meant) + "?"),
                        use.end_col, string(meant)});
        }
    }
    for (const auto &[name, use] : sets) {
        if (!name.empty() && tests.count(name) == 0) {
            out.findings.push_back(Finding{
                use.file, use.line, use.col, Severity::warning, "unused-variable",
                "variable " + quoteText(name) + " is set but never tested anywhere in the game",
                use.end_col});
        }
    }
    for (const AndTest &test : and_tests) {
        for (const string &name : test.names) {
            auto found = non_flags.find(name);
            if (found == non_flags.end()) {
                continue;
            }
            const auto &[value, use] = found->second;
            out.findings.push_back(Finding{
                test.at.file, test.at.line, test.at.col, Severity::warning, "and-not-flag",
                quoteText(test.text) + " adds up values, but " + quoteText(name) + " is set to " +
                    std::to_string(value) + " at " + use.file + ":" + std::to_string(use.line) +
                    ": the test holds when the values add up to " +
                    std::to_string(test.names.size()) + ", not when every flag is 1"});
            out.findings.back().related.push_back(
                Related{use.file, use.line, use.col, use.end_col,
                        quoteText(name) + " set to " + std::to_string(value) + " here"});
            break;
        }
    }
}

// An option without .tpo swallows the rest of its run, which is then not
// read line by line: a slip of .tpo in it is what the author meant.
void Linter::findMisspeltTpo(int32_t first, int32_t last) {
    for (int32_t k = first; k < last; k++) {
        size_t at = 0;
        string_view word = firstWord(text(k), at);
        if (!isDirective(word) && closestDirective(word) == nameOf(Directive::Tpo)) {
            checkUnknown(k, text(k), false);
            return;
        }
    }
}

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

} // namespace

bool isPathLike(const std::string &map) {
    return map.find('/') != std::string::npos || isUnsafeName(map);
}

void checkStuck(const Script &script, std::vector<Finding> &findings);
void checkPacing(const Game &game, std::vector<Finding> &findings);

Analysis analyseGame(const Game &game, const PlayedFacts *played) {
    Analysis out;
    out.maps.resize(game.scripts.size());
    out.blank_fixes.resize(game.scripts.size());
    Linter linter(game, out);
    linter.silencers.resize(game.scripts.size());
    for (size_t i = 0; i < game.scripts.size(); i++) {
        linter.lintScript(i);
        if (game.scripts[i].read) {
            checkStuck(game.scripts[i], out.findings);
        }
    }
    linter.checkVariables();
    linter.checkReach();
    checkPacing(game, out.findings);
    if (played != nullptr) {
        settlePlayed(game, *played, out.findings);
    }
    dropSilenced(game, linter.silencers, out.findings);
    fillEnds(game, out.findings);
    sortFindings(out.findings);
    return out;
}

std::vector<std::string> readIgnoreComment(std::string_view line) {
    constexpr std::string_view lead = "kem-check: ignore";
    size_t at = line.find_first_not_of(" \t");
    if (at == std::string_view::npos || line.substr(at, lead.size()) != lead) {
        return {};
    }
    std::vector<std::string> checks;
    std::string name;
    for (char c : line.substr(at + lead.size())) {
        if (c == ',' || isBlank(c)) {
            if (!name.empty()) {
                checks.push_back(std::move(name));
            }
            name.clear();
        } else {
            name += c;
        }
    }
    if (!name.empty()) {
        checks.push_back(std::move(name));
    }
    return checks;
}
