// kem-check lint. Each script is read line by line with kem's own rules for
// recognising directives: the runner reads a character at a time through
// three machines (conditions, commands, layout), and at the end of each line
// every machine's token is empty again, so a line is the unit in which each
// rule can be stated. Where the runner and the look of a script part ways,
// there is a finding.
#include "check/lint.hpp"

#include "core/VarTable.hpp"
#include "check/lines.hpp"
#include "check/words.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <set>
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

// The directive of the condition machine that acts on a line read while no
// block is being skipped: a word .if or .elif followed by a blank, or the
// word .else right before the newline. Only the first counts: the rest of
// the line is then a condition or skipped.
struct CondWord {
    enum class Kind { none, if_, elif, else_ } kind = Kind::none;
    size_t at = 0;   // offset of the word
    size_t rest = 0; // offset after the blank that ended it
};

CondWord findCondWord(string_view s, bool ended) {
    size_t start = 0;
    for (size_t i = 0; i <= s.size(); i++) {
        bool end = i == s.size();
        if (end || isBlank(s[i])) {
            string_view word = s.substr(start, i - start);
            if (!end && word == nameOf(Directive::If)) {
                return {CondWord::Kind::if_, start, i + 1};
            }
            if (!end && word == nameOf(Directive::Elif)) {
                return {CondWord::Kind::elif, start, i + 1};
            }
            if (end && ended && word == nameOf(Directive::Else)) {
                return {CondWord::Kind::else_, start, i};
            }
            start = i + 1;
        }
    }
    return {};
}

// Where a skipped branch ends: at a word .elif and a blank (the rest of the
// line is the next condition), or at a line whose last word is .else or .fi
// right before the newline.
CondWord findBranchEnd(string_view s, bool ended) {
    size_t start = 0;
    for (size_t i = 0; i <= s.size(); i++) {
        bool end = i == s.size();
        if (end || isBlank(s[i])) {
            string_view word = s.substr(start, i - start);
            if (!end && word == nameOf(Directive::Elif)) {
                return {CondWord::Kind::elif, start, i + 1};
            }
            if (end && ended &&
                (word == nameOf(Directive::Else) || word == nameOf(Directive::Fi))) {
                return {CondWord::Kind::else_, start, i};
            }
            start = i + 1;
        }
    }
    return {};
}

// The skip to .fi ends only at a line whose non-blank bytes are .fi.
bool endsSkipToFi(string_view s, bool ended) {
    return ended && spells(s, nameOf(Directive::Fi));
}

// The first line of an option body that holds .tpo with no inner option
// left open, as the list machine counts them; -1 when there is none.
int32_t findBodyEnd(const Script &script, int32_t first, int32_t last) {
    int nesting = 0;
    for (int32_t i = first; i < last; i++) {
        string_view s = lineText(script, script.lines[static_cast<size_t>(i)]);
        if (matchLead(s, nameOf(Directive::Opt))) {
            nesting += 1;
        } else if (matchLead(s, nameOf(Directive::Tpo))) {
            if (nesting == 0) {
                return i;
            }
            nesting -= 1;
        }
    }
    return -1;
}

// The description pane of an 80x24 terminal: 78 columns, and 17 lines above
// the menu (its 18th line is the options pane's first).
constexpr int32_t pane_cols = 78;
constexpr int32_t pane_rows = 17;
// The options pane of a 24-line terminal shows six options at once.
constexpr int32_t pane_options = 6;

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
};

// What a branch of the blocks around a line requires, for the map's labels.
string describeBlocks(const std::vector<Block> &blocks) {
    string out;
    for (const Block &block : blocks) {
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

struct Run {
    string option;          // the label of the option whose body this is
    string outer;           // the conditions around that option
    int32_t guard_line = 0; // an .if around this body (in any run above), or 0
    bool guard_reported = false;
    std::vector<Block> blocks;
};

// The conditions around a line of a run, those around its option first.
string describeRun(const Run &run) {
    string here = describeBlocks(run.blocks);
    if (run.outer.empty() || here.empty()) {
        return run.outer + here;
    }
    return run.outer + ", " + here;
}

struct VarUse {
    string file;
    int32_t line = 0;
    int32_t col = 0;
};

struct AndTest {
    std::vector<string> names;
    string text;
    VarUse at;
};

struct Linter {
    const Game &game;
    Analysis &out;
    size_t script_index = 0;
    const Script *script = nullptr;
    // Over the whole game.
    std::map<string, VarUse> tests;
    std::map<string, VarUse> sets;
    std::map<string, std::pair<int, VarUse>> non_flags; // a value other than 0 or 1
    std::vector<AndTest> and_tests;

    void report(int32_t line, int32_t col, Severity severity, const char *check, string message) {
        out.findings.push_back(
            Finding{script->file, line + 1, col, severity, check, std::move(message)});
    }

    string_view text(int32_t i) const {
        return lineText(*script, script->lines[static_cast<size_t>(i)]);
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
    void readCondWord(int32_t i, Run &run, const char *where);
    void readCondition(int32_t i, size_t at, string_view cond_text, Run &run, bool elif);
    void checkGuard(int32_t i, Run &run);
    void readFi(int32_t i, Run &run, bool in_desc);
    bool readTopLine(int32_t i, Run &run);
    void checkLoneDirective(int32_t i, string_view word, size_t at, string_view s);
    void checkUnknown(int32_t i, string_view s, bool dend_only);
    void checkDescLayout(int32_t open, const std::vector<string_view> &lines);
    void finishBlocks(Run &run);
    void checkVariables();
    void checkReach();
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
    if (lower == meant) {
        report(i, static_cast<int32_t>(at) + 1, Severity::warning, "unknown-directive",
               quoteText(word) + " is not seen: directives are lower case, write " + string(meant));
    } else {
        report(i, static_cast<int32_t>(at) + 1, Severity::warning, "unknown-directive",
               quoteText(word) + " is no directive and is not seen: did you mean " + string(meant) +
                   "?");
    }
}

// One condition as checkVar reads it, checked for forms that cannot mean
// what they look like.
void Linter::readCondition(int32_t i, size_t at, string_view cond_text, Run &run, bool elif) {
    (void)run;
    (void)elif;
    string cond = squeeze(cond_text);
    int32_t col = static_cast<int32_t>(at) + 1;
    auto warn = [&](const string &message) {
        report(i, col, Severity::warning, "condition", message);
    };
    // Blanks between two parts of a name or number join them.
    {
        string_view t = cond_text;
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
                warn("blanks in a condition are dropped: " +
                     quoteText(squeeze(t.substr(a, b - a))) + " is what kem tests");
                break;
            }
            k = e - 1;
        }
    }
    if (cond.empty()) {
        warn("an empty condition never holds");
        return;
    }
    size_t first = cond.find_first_of("&=");
    if (first == string::npos) {
        tests.emplace(cond, VarUse{script->file, i + 1, col});
        return;
    }
    if (cond[first] == '&') {
        std::vector<string> names;
        size_t start = 0;
        for (;;) {
            size_t amp = cond.find('&', start);
            names.push_back(cond.substr(start, amp == string::npos ? string::npos : amp - start));
            if (amp == string::npos) {
                break;
            }
            start = amp + 1;
        }
        bool empty = false;
        for (const string &name : names) {
            if (name.empty()) {
                empty = true;
            } else {
                tests.emplace(name, VarUse{script->file, i + 1, col});
            }
        }
        if (empty) {
            warn(quoteText(cond) + ": an empty name between '&' counts as a variable that is "
                                   "always 0, so the condition never holds for flags");
        } else if (cond.find('=') != string::npos) {
            warn(quoteText(cond) + " mixes '&' and '=': kem splits it at '&' only, so the '=' "
                                   "becomes part of a variable's name");
        } else {
            and_tests.push_back(AndTest{names, cond, VarUse{script->file, i + 1, col}});
        }
        return;
    }
    string name = cond.substr(0, first);
    string number = cond.substr(first + 1);
    if (!name.empty()) {
        tests.emplace(name, VarUse{script->file, i + 1, col});
    }
    if (name.empty()) {
        warn(quoteText(cond) + " names no variable: it tests a variable with an empty name, "
                               "which is always 0");
    } else if (number.find('=') != string::npos) {
        warn(quoteText(cond) + ": only the first '=' counts, kem tests " + name + "=" +
             std::to_string(atoi(number.c_str())));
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
                 name + "=" + std::to_string(atoi(number.c_str())));
        }
    }
}

// A condition word inside an option body under an .if of a run above ends
// that .if's skip: kem then reads the rest of the body as if it stood
// outside the option.
void Linter::checkGuard(int32_t i, Run &run) {
    if (run.guard_line == 0 || run.guard_reported) {
        return;
    }
    string_view s = text(i);
    CondWord end = findBranchEnd(s, line(i).ended);
    bool fi = endsSkipToFi(s, line(i).ended);
    if (end.kind == CondWord::Kind::none && !fi) {
        return;
    }
    run.guard_reported = true;
    report(i, static_cast<int32_t>(end.kind != CondWord::Kind::none ? end.at : 0) + 1,
           Severity::warning, "hidden-option",
           "when the .if at line " + std::to_string(run.guard_line) +
               " is false, its skip ends here, inside an option's body: kem then reads the rest "
               "of the body as lines outside the option; test inside the body instead");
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

// The condition machine's view of a line, and the author's blocks.
void Linter::readCondWord(int32_t i, Run &run, const char *where) {
    string_view s = text(i);
    bool ended = line(i).ended;
    size_t at = 0;
    string_view word = firstWord(s, at);
    // .fi and .else with trailing blanks, which look like them but are not
    // seen by every skip.
    if (word == nameOf(Directive::Fi) && spells(s, nameOf(Directive::Fi))) {
        if (at + 3 < s.size()) {
            report(i, static_cast<int32_t>(at) + 1, Severity::warning, "fi-blank",
                   "\".fi\" followed by a blank is not seen after a false condition: the skip "
                   "goes on past it");
            out.blank_fixes[script_index].push_back(i);
        }
        if (where != nullptr) {
            report(i, static_cast<int32_t>(at) + 1, Severity::warning, "if-in-desc",
                   "\".fi\" inside a description is text, and still closes a skip");
        }
        readFi(i, run, where != nullptr);
        return;
    }
    if (word == nameOf(Directive::Else) && spells(s, nameOf(Directive::Else)) &&
        at + 5 < s.size()) {
        report(i, static_cast<int32_t>(at) + 1, Severity::warning, "else-blank",
               "\".else\" followed by a blank is not seen: after a true condition both branches "
               "run, after a false one neither");
        out.blank_fixes[script_index].push_back(i);
        if (!run.blocks.empty()) {
            run.blocks.back().in_else = true;
        }
        return;
    }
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
            report(i, col, Severity::warning, "if-nested",
                   "\".if\" inside the .if at line " + std::to_string(run.blocks.back().line) +
                       ": blocks do not nest, so the outer one is forgotten and the first .fi "
                       "closes both; combine the tests with & or use .elif");
        }
        if (ended) {
            readCondition(i, cw.rest, cond, run, false);
        }
        run.blocks.push_back(Block{i + 1, col, {squeeze(cond)}, false});
        return;
    }
    if (run.blocks.empty()) {
        report(i, col, Severity::warning, "without-if",
               string("\"") + name +
                   "\" without .if: kem skips everything up to the next line that is .fi");
        // That .fi ends the skip: it belongs to this one.
        run.blocks.push_back(Block{i + 1, col, {}, true});
        return;
    }
    if (cw.kind == CondWord::Kind::elif) {
        string_view cond = s.substr(cw.rest);
        if (ended) {
            readCondition(i, cw.rest, cond, run, true);
        }
        run.blocks.back().conds.push_back(squeeze(cond));
    } else {
        run.blocks.back().in_else = true;
    }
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
            sets.emplace(name, VarUse{script->file, i + 1, col});
            if (value != 0 && value != 1) {
                non_flags.emplace(name, std::make_pair(value, VarUse{script->file, i + 1, col}));
            }
        }
        return false;
    }
    if (command.kind == Command::Kind::go) {
        string target(s.substr(command.arg));
        if (!ended) {
            return false;
        }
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
        out.maps[script_index].jumps.push_back(Jump{i + 1, target, run.option, describeRun(run)});
        return true;
    }
    string lone = spellShort(s);
    // .break, .exit, .die and .win: the command machine's lone directives.
    const DirectiveInfo *alone = findDirective(lone);
    if (ended && alone != nullptr && alone->machine == Machine::command &&
        alone->seen == Seen::aloneOnLine) {
        if (alone->directive == Directive::Die || alone->directive == Directive::Win) {
            out.maps[script_index].endings.push_back(
                Ending{i + 1, alone->directive == Directive::Win ? EndKind::win : EndKind::die,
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
    enum class Layout { idle, desc, list };
    Layout layout = Layout::idle;
    int32_t open = 0; // the line that opened the description or list
    std::vector<string_view> desc_lines;
    int32_t options = 0;
    size_t from = 0; // where the reading of line i starts, after a .list on it
    for (int32_t i = first; i < last; i++) {
        string_view s = text(i).substr(from);
        bool ended = line(i).ended;
        if (from == 0) {
            checkGuard(i, run);
        }
        from = 0;
        switch (layout) {
        case Layout::idle: {
            readCondWord(i, run, nullptr);
            if (auto after = matchLead(s, nameOf(Directive::Desc))) {
                layout = Layout::desc;
                open = i;
                desc_lines.assign(1, s.substr(*after));
                if (!ended) {
                    report(i, firstCol(s), Severity::warning, "desc-unclosed",
                           "\".desc\" without .dend: the description is never shown");
                }
                continue;
            }
            if (matchLead(s, nameOf(Directive::Name))) {
                continue;
            }
            if (auto after = matchLead(s, nameOf(Directive::List))) {
                layout = Layout::list;
                open = i;
                options = 0;
                // The rest of the line is read as the header's (".list.opt A"
                // opens an option); its findings' columns count from there.
                if (s.substr(*after).find_first_not_of(" \t") != string_view::npos) {
                    from += *after;
                    i -= 1;
                }
                continue;
            }
            if (readTopLine(i, run)) {
                // The run ends here when this line is run; text below it in
                // the same branch is still read by other branches.
            }
            break;
        }
        case Layout::desc: {
            string lone = spellShort(s);
            if (lone == nameOf(Directive::Dend) && ended) {
                size_t at = 0;
                string_view word = firstWord(s, at);
                if (word == nameOf(Directive::Dend) && at + 5 < s.size()) {
                    out.blank_fixes[script_index].push_back(i);
                }
                checkDescLayout(open, desc_lines);
                layout = Layout::idle;
                continue;
            }
            readCondWord(i, run, "description");
            desc_lines.push_back(s);
            size_t at = 0;
            string_view word = firstWord(s, at);
            if (word == nameOf(Directive::Dend)) {
                report(i, static_cast<int32_t>(at) + 1, Severity::warning, "directive-text",
                       "\".dend\" with text after it is text: the description goes on");
            } else if (const DirectiveInfo *info = findDirective(word);
                       info != nullptr && info->machine != Machine::condition &&
                       (info->where & place::desc) == 0) {
                report(i, static_cast<int32_t>(at) + 1, Severity::warning, "no-effect",
                       quoteText(word) +
                           " inside a description is text: it does nothing until "
                           "the description opened at line " +
                           std::to_string(open + 1) + " is closed with .dend");
            } else {
                checkUnknown(i, s, true);
            }
            if (!ended) {
                report(open, firstCol(text(open)), Severity::warning, "desc-unclosed",
                       "\".desc\" without .dend: the description is never shown, and the rest "
                       "of the " +
                           string(run.option.empty() ? "map" : "option") + " is its text");
            }
            break;
        }
        case Layout::list: {
            // On an .opt line the condition machine sees only the .opt.
            if (!matchLead(s, nameOf(Directive::Opt))) {
                readCondWord(i, run, nullptr);
            }
            // The header's tokens: .opt, .loop and .lend, several on a line.
            string token;
            bool acted = false;
            bool body = false;
            for (size_t k = 0; k < s.size() && !body; k++) {
                if (isBlank(s[k])) {
                    continue;
                }
                token += s[k];
                if (token == nameOf(Directive::Opt)) {
                    acted = true;
                    body = true;
                    options += 1;
                    if (!ended) {
                        report(i, firstCol(s), Severity::warning, "opt-unclosed",
                               "an option on the last, unfinished line has no body and is never "
                               "offered");
                        break;
                    }
                    string label(s.substr(k + 1));
                    noteWideLabel(i, s, label);
                    int32_t end = findBodyEnd(*script, i + 1, last);
                    if (end < 0) {
                        report(i, firstCol(s), Severity::warning, "opt-unclosed",
                               "an option without .tpo: its body takes the rest of the " +
                                   string(run.option.empty() ? "map" : "option") +
                                   ", and the menu is never shown");
                        i = last;
                        layout = Layout::idle; // reported here, not again as a list
                        break;
                    }
                    Run inner;
                    inner.option = label;
                    inner.outer = describeRun(run);
                    inner.guard_line = run.guard_line != 0  ? run.guard_line
                                       : run.blocks.empty() ? 0
                                                            : run.blocks.back().line;
                    inner.guard_reported = run.guard_reported;
                    walkRun(i + 1, end, inner);
                    string_view tpo = text(end);
                    size_t at = 0;
                    string_view word = firstWord(tpo, at);
                    if (word == nameOf(Directive::Tpo) && spells(tpo, nameOf(Directive::Tpo)) &&
                        at + 4 < tpo.size()) {
                        out.blank_fixes[script_index].push_back(end);
                    }
                    i = end;
                } else if (token == nameOf(Directive::Loop)) {
                    acted = true;
                    token.clear();
                } else if (token == nameOf(Directive::Lend)) {
                    acted = true;
                    if (!ended && k + 1 == s.size()) {
                        // No character follows to show the menu; the line
                        // end check names it.
                    }
                    if (options > pane_options) {
                        report(open, firstCol(text(open)), Severity::note, "menu-long",
                               "a menu of up to " + std::to_string(options) +
                                   " options: the options pane of a 24-line terminal shows " +
                                   std::to_string(pane_options) + ", the rest scroll");
                    }
                    size_t a = 0;
                    string_view word = firstWord(s, a);
                    if (word == nameOf(Directive::Lend) && spells(s, nameOf(Directive::Lend)) &&
                        a + 5 < s.size()) {
                        out.blank_fixes[script_index].push_back(i);
                    }
                    layout = Layout::idle;
                    break;
                }
            }
            if (!acted) {
                size_t at = 0;
                string_view word = firstWord(s, at);
                if (const DirectiveInfo *info = findDirective(word);
                    info != nullptr && info->machine != Machine::condition &&
                    (info->where & place::list) == 0) {
                    report(i, static_cast<int32_t>(at) + 1, Severity::warning, "no-effect",
                           quoteText(word) +
                               " in a list header, outside an option, does nothing: put it in an "
                               "option's body, or before .list");
                } else {
                    checkUnknown(i, s, false);
                }
            }
            break;
        }
        }
    }
    if (layout == Layout::desc && last > first && line(last - 1).ended) {
        report(open, firstCol(text(open)), Severity::warning, "desc-unclosed",
               "\".desc\" without .dend: the description is never shown, and the rest of the " +
                   string(run.option.empty() ? "map" : "option") + " is its text");
    }
    if (layout == Layout::list) {
        report(open, firstCol(text(open)), Severity::warning, "list-unclosed",
               "\".list\" without .lend: the menu is never shown");
    }
    finishBlocks(run);
}

void Linter::lintScript(size_t index) {
    script_index = index;
    script = &game.scripts[index];
    if (!script->read) {
        report(0, 1, Severity::error, "unreadable", "kem cannot load this file");
        return;
    }
    lintLineEnds();
    Run run;
    walkRun(0, static_cast<int32_t>(script->lines.size()), run);
}

void Linter::checkVariables() {
    for (const auto &[name, use] : tests) {
        if (sets.count(name) == 0) {
            out.findings.push_back(Finding{use.file, use.line, use.col, Severity::warning,
                                           "unset-variable",
                                           "variable " + quoteText(name) +
                                               " is tested but never set anywhere in the game: "
                                               "it is always 0"});
        }
    }
    for (const auto &[name, use] : sets) {
        if (!name.empty() && tests.count(name) == 0) {
            out.findings.push_back(Finding{
                use.file, use.line, use.col, Severity::warning, "unused-variable",
                "variable " + quoteText(name) + " is set but never tested anywhere in the game"});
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
            break;
        }
    }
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
            if (unsafe || !isLoadable(game.dir, target)) {
                out.findings.push_back(Finding{
                    scripts[i].file, jump.line, 1, Severity::error, "go-missing",
                    unsafe ? ".go " + target + ": kem refuses map names that leave game/ with .."
                           : ".go " + target + ": there is no game/" + target +
                                 ".kem, so kem ends the game here"});
            } else if (target.find('/') != string::npos) {
                out.findings.push_back(Finding{
                    scripts[i].file, jump.line, 1, Severity::warning, "go-path",
                    ".go " + target + ": a map name with '/' reaches into a folder below game/"});
            }
        }
        if (!out.reached[i] && start >= 0) {
            out.findings.push_back(
                Finding{scripts[i].file, 1, 1, Severity::warning, "unreachable",
                        "no chain of .go from start reaches map " + quoteText(scripts[i].map)});
        }
    }
}

} // namespace

bool isPathLike(const std::string &map) {
    return map.find('/') != std::string::npos || isUnsafeName(map);
}

void checkStuck(const Script &script, std::vector<Finding> &findings);

Analysis analyseGame(const Game &game) {
    Analysis out;
    out.maps.resize(game.scripts.size());
    out.blank_fixes.resize(game.scripts.size());
    Linter linter{game, out, 0, nullptr, {}, {}, {}, {}};
    for (size_t i = 0; i < game.scripts.size(); i++) {
        linter.lintScript(i);
        if (game.scripts[i].read) {
            checkStuck(game.scripts[i], out.findings);
        }
    }
    linter.checkVariables();
    linter.checkReach();
    sortFindings(out.findings);
    return out;
}
