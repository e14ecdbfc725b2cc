// Descriptions replaced unread. kem pauses with <continue> before a
// description only while a count of descriptions, less one for each .name,
// is above zero; a menu waits for the player but does not reset the count.
// So when a description is followed, with no menu between, by a .name and
// another description, the second replaces the first at once. The common
// case is an option whose body describes what happens, then returns to the
// top of a map that starts with .name and its description, whether it
// falls off the end of its body, leaves the menu with .break or runs the
// map again with .exit. (A jump waits with <continue>, so it is no such
// case.)
//
// Only flows that hold whatever the variables are are followed: from the
// options of a map's own menus, through an option's body, what follows the
// menu, and the next pass from the top of the map. Any condition word on
// the way ends the search with no claim.
#include "check/finding.hpp"
#include "check/game.hpp"
#include "check/lines.hpp"
#include "check/words.hpp"

#include <string>
#include <vector>

namespace {

struct Shown {
    int32_t line = -1; // the description not yet read, or -1
    int32_t names = 0; // .name lines since it
};

enum class Stop {
    fell_off, // the range ended
    exited,   // an .exit: the map runs again from its top, with no wait
    replaced, // a description replaced the one not yet read
    none,     // a wait, an ending or a condition: nothing to claim
};

struct Flow {
    Stop stop = Stop::none;
    int32_t line = 0; // the description that replaced it
};

struct Pacing {
    const Game &game;
    std::vector<BodyEnds> bodies;
    std::vector<Finding> &findings;
    // Lines followed per script: past them nothing is claimed, so that many
    // options before a long map stay linear.
    mutable long budget = 0;

    std::string_view text(size_t s, int32_t k) const {
        const Script &script = game.scripts[s];
        return lineText(script, script.lines[static_cast<size_t>(k)]);
    }
    bool endsDescAt(size_t s, int32_t k) const {
        const Script &script = game.scripts[s];
        const Line &line = script.lines[static_cast<size_t>(k)];
        return endsDesc(readLine(script, line), line.ended);
    }

    // The .lend line of the menu opened at line open, and whether it loops;
    // -1 when its header cannot be read line by line.
    int32_t findLend(size_t s, int32_t open, int32_t last, bool &loops) const {
        loops = false;
        for (int32_t k = open + 1; k < last; k++) {
            std::string_view line = text(s, k);
            if (matchLead(line, nameOf(Directive::Opt))) {
                k = findBodyEnd(bodies[s], k + 1, last);
                if (k < 0) {
                    return -1;
                }
            } else if (spells(line, nameOf(Directive::Loop))) {
                loops = true;
            } else if (spells(line, nameOf(Directive::Lend))) {
                return k;
            } else if (findDirective(spellShort(line)) != nullptr ||
                       findCondWord(line, true).kind != CondWord::Kind::none) {
                return -1;
            }
        }
        return -1;
    }

    // Reads lines first..last of a script at the top of a run, as the
    // layout and command machines see them, carrying what is shown.
    Flow follow(size_t s, int32_t first, int32_t last, Shown &shown) const {
        for (int32_t k = first; k < last; k++) {
            if (--budget < 0) {
                return {};
            }
            std::string_view line = text(s, k);
            bool ended = game.scripts[s].lines[static_cast<size_t>(k)].ended;
            if (!ended || game.scripts[s].lines[static_cast<size_t>(k)].cr ||
                findCondWord(line, ended).kind != CondWord::Kind::none) {
                return {};
            }
            std::string lone = spellShort(line);
            if (matchLead(line, nameOf(Directive::Name))) {
                shown.names += 1;
            } else if (matchLead(line, nameOf(Directive::Desc))) {
                if (shown.line >= 0 && shown.names > 0) {
                    return {Stop::replaced, k};
                }
                shown = Shown{k, 0};
                while (k + 1 < last && !endsDescAt(s, k + 1)) {
                    k += 1;
                }
                k += 1;
            } else if (matchLead(line, nameOf(Directive::List))) {
                return {}; // a menu waits (or is skipped: no claim then)
            } else if (findJump(line)) {
                return {}; // a jump waits with <continue>
            } else if (lone == nameOf(Directive::Break)) {
                return {Stop::fell_off, 0};
            } else if (lone == nameOf(Directive::Exit)) {
                return {Stop::exited, 0};
            } else if (lone == nameOf(Directive::Else) || lone == nameOf(Directive::Fi) ||
                       lone == nameOf(Directive::Die) || lone == nameOf(Directive::Win)) {
                return {};
            }
        }
        return {Stop::fell_off, 0};
    }

    // Where the flow from the end of an option's body goes on: after the
    // menu, then the next pass from the top of the map.
    // An .exit leaves every menu and runs the map again from its top.
    Flow followOn(size_t s, Flow flow, int32_t lend, bool loops, Shown &shown) const {
        int32_t count = static_cast<int32_t>(game.scripts[s].lines.size());
        if (flow.stop == Stop::exited) {
            return follow(s, 0, count, shown); // the next pass
        }
        if (flow.stop != Stop::fell_off || loops) {
            return {};
        }
        Flow after = follow(s, lend + 1, count, shown);
        if (after.stop == Stop::fell_off || after.stop == Stop::exited) {
            after = follow(s, 0, count, shown); // the next pass
        }
        return after;
    }

    void checkOption(size_t s, int32_t opt, int32_t lend, bool loops) {
        int32_t end = findBodyEnd(bodies[s], opt + 1, lend);
        if (end < 0) {
            return;
        }
        Shown shown;
        Flow flow = follow(s, opt + 1, end, shown);
        if (flow.stop != Stop::replaced && shown.line >= 0) {
            flow = followOn(s, flow, lend, loops, shown);
        }
        if (flow.stop != Stop::replaced) {
            return;
        }
        const Script &from = game.scripts[s];
        findings.push_back(Finding{
            from.file, shown.line + 1, 1, Severity::warning, "desc-replaced",
            "this description is replaced at once by the one at line " +
                std::to_string(flow.line + 1) +
                ", unread: a .name between them takes away the <continue>; show the text after "
                "the .name, or end the option with a menu"});
    }

    // The options of each menu at the top of the map.
    void checkScript(size_t s) {
        int32_t count = static_cast<int32_t>(game.scripts[s].lines.size());
        for (int32_t k = 0; k < count; k++) {
            std::string_view line = text(s, k);
            if (matchLead(line, nameOf(Directive::Desc))) {
                while (k + 1 < count && !endsDescAt(s, k + 1)) {
                    k += 1;
                }
                continue;
            }
            if (!spells(line, nameOf(Directive::List))) {
                continue;
            }
            bool loops = false;
            int32_t lend = findLend(s, k, count, loops);
            if (lend < 0) {
                return;
            }
            size_t before = findings.size();
            for (int32_t o = k + 1; o < lend && findings.size() == before; o++) {
                if (matchLead(text(s, o), nameOf(Directive::Opt))) {
                    checkOption(s, o, lend, loops);
                    o = findBodyEnd(bodies[s], o + 1, lend);
                    if (o < 0) {
                        break;
                    }
                }
            }
            k = lend;
        }
    }
};

} // namespace

void checkPacing(const Game &game, std::vector<Finding> &findings) {
    Pacing pacing{game, {}, findings, 0};
    for (const Script &script : game.scripts) {
        pacing.bodies.push_back(indexBodies(script));
    }
    for (size_t s = 0; s < game.scripts.size(); s++) {
        if (game.scripts[s].read) {
            pacing.budget = 1000000;
            pacing.checkScript(s);
        }
    }
}
