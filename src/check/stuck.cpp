// Maps that never wait. A pass through a map waits for the player at a menu
// with an option in it, at a jump and at an ending; a pass that ends without
// any of them (at the end of the script, or at .exit or a top-level .break)
// runs the map again. When the next pass takes the same way, the map runs
// for ever and the player can never leave it (kem reports it as a map that
// never waits, unless descriptions between the passes wait for a key).
//
// The passes are followed line by line with kem's rules for conditions,
// blocks and lists, taking each condition both ways unless what is known
// of the variables on the way settles it; the conditions are evaluated by
// kem's own checkVar.
#include "check/finding.hpp"
#include "check/game.hpp"
#include "check/lines.hpp"
#include "check/words.hpp"
#include "core/VarTable.hpp"

#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

using std::string;
using std::string_view;

// What is known of a variable on one way through a pass.
struct Known {
    string name;
    std::optional<int> value;
    bool nonzero = false;
    std::vector<int> not_values;
};

struct Test {
    string cond;
    bool holds = false;
    // The variables it reads, each with its value when known then.
    std::vector<std::pair<string, std::optional<int>>> reads;
    size_t sets_before = 0; // how many assignments came before it
};

struct Assignment {
    string name;
    int value = 0;
};

enum class Cond { idle, skip_branch, skip_to_fi };
enum class Layout { idle, desc, list };

struct Way {
    int32_t line = 0;
    size_t from = 0; // where the line's reading starts (after a mid-line .elif)
    Cond cond = Cond::idle;
    Layout layout = Layout::idle;
    int32_t options = 0;
    std::vector<Known> known;
    std::vector<Test> tests;
    std::vector<Assignment> assignments;
};

// The names a condition reads, as checkVar splits it.
std::vector<string> readNames(const string &cond, char &form, int &number) {
    std::vector<string> names;
    size_t first = cond.find_first_of("&=");
    form = first == string::npos ? '\0' : cond[first];
    number = 0;
    if (form == '\0') {
        names.push_back(cond);
        return names;
    }
    std::vector<string> pieces;
    size_t start = 0;
    for (;;) {
        size_t at = cond.find(form, start);
        pieces.push_back(cond.substr(start, at == string::npos ? string::npos : at - start));
        if (at == string::npos) {
            break;
        }
        start = at + 1;
    }
    if (form == '=') {
        names.push_back(pieces[0]);
        number = pieces.size() > 1 ? atoi(pieces[1].c_str()) : 0;
        return names;
    }
    return pieces;
}

Known *findKnown(Way &way, const string &name) {
    for (Known &k : way.known) {
        if (k.name == name) {
            return &k;
        }
    }
    way.known.push_back(Known{name, std::nullopt, false, {}});
    return &way.known.back();
}

// checkVar on a table holding exactly these values.
bool evaluate(const string &cond, const std::vector<std::pair<string, int>> &values) {
    VarTable *table = newVarTable(16);
    for (const auto &[name, value] : values) {
        setVar(table, name.c_str(), value);
    }
    bool holds = checkVar(table, cond.c_str()) != 0;
    freeVarTable(table);
    return holds;
}

// The outcome of a condition when what is known settles it.
std::optional<bool> settle(Way &way, const string &cond) {
    char form = '\0';
    int number = 0;
    std::vector<string> names = readNames(cond, form, number);
    std::vector<std::pair<string, int>> values;
    for (const string &name : names) {
        Known *k = findKnown(way, name);
        if (k->value) {
            values.emplace_back(name, *k->value);
        }
    }
    if (values.size() == names.size()) {
        return evaluate(cond, values);
    }
    if (form == '&') {
        return std::nullopt;
    }
    Known *k = findKnown(way, names[0]);
    int tested = form == '=' ? number : 0;
    bool excluded = false;
    for (int v : k->not_values) {
        excluded = excluded || v == tested;
    }
    if ((tested == 0 && k->nonzero) || excluded) {
        return form == '='; // known not to be the tested value
    }
    return std::nullopt;
}

void learn(Way &way, const string &cond, bool holds) {
    char form = '\0';
    int number = 0;
    std::vector<string> names = readNames(cond, form, number);
    if (form == '&') {
        return;
    }
    Known *k = findKnown(way, names[0]);
    int tested = form == '=' ? number : 0;
    bool equal = form == '=' ? holds : !holds;
    if (equal) {
        k->value = tested;
    } else if (tested == 0) {
        k->nonzero = true;
    } else {
        k->not_values.push_back(tested);
    }
}

// What the condition machine made of a line read while no skip was on.
struct CondSeen {
    enum class Kind {
        none,
        test,     // .if: the test to make at the newline
        untested, // .if on an unfinished line: no test is made
        elif,     // a branch ran: skip to .fi from rest on
        else_,    // a branch ran: skip to .fi from the next line
    } kind = Kind::none;
    string test;
    size_t rest = 0;
};

CondSeen readCondLine(string_view s, bool ended);

// A way that has made this many tests is given up: past them nothing is
// claimed, and no way's copy grows with the length of the map.
constexpr size_t max_tests = 64;

struct Walker {
    const Script &script;
    BodyEnds bodies;
    std::vector<Way> stack;
    long budget = 20000; // line steps per map; past them nothing is claimed
    std::optional<std::pair<int32_t, string>> found;

    string_view text(int32_t i) const {
        return readLine(script, script.lines[static_cast<size_t>(i)]);
    }
    int32_t count() const {
        return static_cast<int32_t>(script.lines.size());
    }

    // Both ways of a condition, or the one that what is known leaves.
    void branch(Way way, const string &cond, Cond if_false) {
        if (way.tests.size() >= max_tests) {
            return;
        }
        std::optional<bool> settled = settle(way, cond);
        for (int take = 1; take >= 0; take--) {
            bool holds = take == 1;
            if (settled && *settled != holds) {
                continue;
            }
            Way next = way;
            Test test;
            test.cond = cond;
            test.holds = holds;
            test.sets_before = next.assignments.size();
            char form = '\0';
            int number = 0;
            for (const string &name : readNames(cond, form, number)) {
                test.reads.emplace_back(name, findKnown(next, name)->value);
            }
            next.tests.push_back(std::move(test));
            learn(next, cond, holds);
            next.cond = holds ? Cond::idle : if_false;
            next.line += 1;
            next.from = 0;
            stack.push_back(std::move(next));
        }
    }

    // A pass that ended without waiting: does the next one go the same way?
    void endPass(const Way &way, int32_t line) {
        for (const Test &test : way.tests) {
            std::vector<std::pair<string, int>> values;
            bool changed = false;
            bool settled = true;
            for (const auto &[name, value] : test.reads) {
                std::optional<int> before;
                std::optional<int> last;
                for (size_t k = 0; k < way.assignments.size(); k++) {
                    if (way.assignments[k].name == name) {
                        (k < test.sets_before ? before : last) = way.assignments[k].value;
                    }
                }
                if (before || !last) {
                    // The same value as on this pass.
                    if (value) {
                        values.emplace_back(name, *value);
                    } else {
                        settled = false;
                    }
                } else {
                    changed = true;
                    values.emplace_back(name, *last);
                }
            }
            if (!changed) {
                continue;
            }
            if (!settled || evaluate(test.cond, values) != test.holds) {
                return; // the next pass may go another way
            }
        }
        string when;
        for (const Test &test : way.tests) {
            when += (when.empty() ? "" : ", ") + (test.holds ? "" : string("!")) + test.cond;
        }
        found = std::make_pair(line, when);
    }

    void step(Way way);
    void stepSkip(Way way, string_view s, bool ended);
    bool stepTop(Way &way, string_view s, bool ended, const CondSeen &seen);
    bool stepList(Way &way, string_view s, bool ended);
    void walk();
};

void Walker::step(Way way) {
    if (way.line >= count()) {
        endPass(way, count() - 1);
        return;
    }
    string_view s = text(way.line).substr(way.from);
    bool ended = script.lines[static_cast<size_t>(way.line)].ended;
    if (way.cond != Cond::idle) {
        stepSkip(std::move(way), s, ended);
        return;
    }
    // No skip: every machine reads the line. The condition machine first,
    // then the command and layout machines.
    CondSeen seen;
    if (way.layout != Layout::list || !matchLead(s, nameOf(Directive::Opt))) {
        seen = readCondLine(s, ended);
    }
    if (seen.kind == CondSeen::Kind::untested) {
        endPass(way, way.line); // the test is never made
        return;
    }
    if (seen.kind == CondSeen::Kind::elif) {
        // The rest of the line is already skipped.
        way.cond = Cond::skip_to_fi;
        way.from += seen.rest;
        stack.push_back(std::move(way));
        return;
    }
    bool goes_on = true;
    switch (way.layout) {
    case Layout::idle:
        goes_on = stepTop(way, s, ended, seen);
        break;
    case Layout::desc:
        if (endsDesc(s, ended)) {
            way.layout = Layout::idle;
        }
        break;
    case Layout::list:
        goes_on = stepList(way, s, ended);
        break;
    }
    if (!goes_on) {
        return;
    }
    if (seen.kind == CondSeen::Kind::test) {
        branch(std::move(way), seen.test, Cond::skip_branch);
        return;
    }
    if (seen.kind == CondSeen::Kind::else_) {
        way.cond = Cond::skip_to_fi;
    }
    way.line += 1;
    way.from = 0;
    stack.push_back(std::move(way));
}

// A line read while a skip is on: where it ends, and the test of an .elif.
void Walker::stepSkip(Way way, string_view s, bool ended) {
    Skip skip = way.cond == Cond::skip_branch ? Skip::branch : Skip::to_fi;
    SkipEnd end = findSkipEnd(s, ended, skip);
    if (end.how == SkipEnd::How::elif) {
        if (!ended) {
            endPass(way, way.line);
            return;
        }
        branch(std::move(way), squeeze(s.substr(end.rest)), Cond::skip_branch);
        return;
    }
    if (end.how == SkipEnd::How::line) {
        way.cond = Cond::idle;
    }
    way.line += 1;
    way.from = 0;
    stack.push_back(std::move(way));
}

// What the condition machine does with a line read while no skip is on.
CondSeen readCondLine(string_view s, bool ended) {
    CondWord word = findCondWord(s, ended);
    switch (word.kind) {
    case CondWord::Kind::if_:
        if (!ended) {
            return {CondSeen::Kind::untested, {}, 0};
        }
        return {CondSeen::Kind::test, squeeze(s.substr(word.rest)), 0};
    case CondWord::Kind::elif:
        return {CondSeen::Kind::elif, {}, word.rest};
    case CondWord::Kind::else_:
        return {CondSeen::Kind::else_, {}, 0};
    case CondWord::Kind::none:
        break;
    }
    return {};
}

// A line at the top of the map. Returns false when the way ends here: it
// waits (a jump, an ending) or the pass ends.
bool Walker::stepTop(Way &way, string_view s, bool ended, const CondSeen &seen) {
    if (matchLead(s, nameOf(Directive::Desc))) {
        way.layout = Layout::desc;
        return true;
    }
    if (auto after = matchLead(s, nameOf(Directive::List))) {
        way.layout = Layout::list;
        way.options = 0;
        if (seen.kind == CondSeen::Kind::none) {
            // The rest of the line is the header's.
            way.from += *after;
            stack.push_back(std::move(way));
            return false;
        }
        return true;
    }
    if (matchLead(s, nameOf(Directive::Name)) || !ended) {
        return true; // a name does not wait
    }
    CommandWord command = findCommandWord(s);
    if (command.kind == CommandWord::Kind::go) {
        return false; // a jump waits
    }
    if (command.kind == CommandWord::Kind::set) {
        string arg(s.substr(command.arg));
        size_t space = arg.find(' ');
        string name = arg.substr(0, space);
        int value = space == string::npos ? 1 : atoi(arg.c_str() + space + 1);
        *findKnown(way, name) = Known{name, value, false, {}};
        way.assignments.push_back(Assignment{name, value});
        return true;
    }
    const DirectiveInfo *alone = findDirective(squeeze(s));
    if (alone == nullptr || alone->machine != Machine::command ||
        alone->seen != Seen::aloneOnLine) {
        return true;
    }
    if (alone->directive != Directive::Die && alone->directive != Directive::Win) {
        endPass(way, way.line); // .exit, or .break at a map's top: the pass ends
    }
    return false; // an ending waits
}

// A line of a menu's header. Returns false when the way ends here.
bool Walker::stepList(Way &way, string_view s, bool ended) {
    string token;
    for (size_t i = 0; i < s.size(); i++) {
        if (isBlank(s[i])) {
            continue;
        }
        token += s[i];
        if (token == nameOf(Directive::Opt)) {
            // The body is passed over by counting options in it; the
            // condition machine sees none of it.
            int32_t end = findBodyEnd(bodies, way.line + 1, count());
            if (!ended || end < 0) {
                endPass(way, count() - 1);
                return false;
            }
            way.options += 1;
            way.line = end + 1;
            way.from = 0;
            stack.push_back(std::move(way));
            return false;
        }
        if (token == nameOf(Directive::Loop)) {
            token.clear();
        } else if (token == nameOf(Directive::Lend)) {
            if (!ended && i + 1 == s.size()) {
                endPass(way, way.line); // nothing follows to show the menu
                return false;
            }
            if (way.options > 0) {
                return false; // the menu waits
            }
            way.layout = Layout::idle; // an empty menu is skipped
            return true;
        }
    }
    return true;
}

void Walker::walk() {
    stack.push_back(Way{});
    while (!stack.empty() && !found && budget > 0) {
        Way way = std::move(stack.back());
        stack.pop_back();
        budget -= 1;
        step(std::move(way));
    }
}

} // namespace

void checkStuck(const Script &script, std::vector<Finding> &findings) {
    Walker walker{script, indexBodies(script), {}, 20000, std::nullopt};
    walker.walk();
    if (!walker.found) {
        return;
    }
    auto [line, when] = *walker.found;
    string message = "a pass through this map can end here without a menu, a jump or an ending";
    if (!when.empty()) {
        message += " (when " + when + ")";
    }
    message += ", and the next pass goes the same way: the player can never leave the map";
    findings.push_back(
        Finding{script.file, std::max(line, 0) + 1, 1, Severity::error, "stuck", message});
}
