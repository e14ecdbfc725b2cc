// Lint's checks of conditions and variables: a condition is read as kem's
// variable table reads it, a skip ends where the condition machine ends it
// (core/lines.hpp), and a variable is set or tested by name across the
// whole game.
#include "check/linter.hpp"

namespace lint {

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
        matchLead(s, nameOf(Directive::List)) ||
        findCommandWord(s).kind != CommandWord::Kind::none) {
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

} // namespace lint
