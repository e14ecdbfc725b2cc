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

#include "check/linter.hpp"
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string_view>
#include <unordered_map>

namespace lint {

// .set NAME VALUE: blanks that become part of the name; what is set.
void Linter::readSet(int32_t i, const CommandWord &command) {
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
void Linter::readGo(int32_t i, const CommandWord &command, const Run &run) {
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
    CommandWord command = findCommandWord(s);
    if (command.kind == CommandWord::Kind::set) {
        readSet(i, command);
        return false;
    }
    if (command.kind == CommandWord::Kind::go) {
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
    if (endsDesc(s, ended)) {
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
    // A last line that spells .dend but has no newline is no text after it:
    // the missing newline is its fault, and the line-end check tells it.
    if (word == nameOf(Directive::Dend) && !spells(s, nameOf(Directive::Dend))) {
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
               "a menu of up to " + std::to_string(most) + " options: the options pane of a " +
                   std::to_string(standard_rows) + "-line terminal shows " +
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

} // namespace lint

using namespace lint;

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
