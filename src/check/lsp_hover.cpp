// What the server says of the word under the cursor: a variable's sets,
// tests and values in play, a map's name and first words, a directive in
// words, and a line that looks like a directive but that kem reads as text
// or a note. Each directive's words are written here once, for hover and
// completion both.
#include "check/lint.hpp"
#include "check/lsp_answers.hpp"
#include "check/words.hpp"
#include "core/lines.hpp"

#include <algorithm>
#include <optional>
#include <set>
#include <string>
#include <string_view>

using nlohmann::json;

namespace {

// The values a variable takes in play, once the explorer has finished: 0,
// and the value of each of its .set lines that some way runs (only a .set
// changes a variable).
std::string describePlayedValues(const GameView &view, const std::string &name) {
    std::set<int32_t> values{0};
    for (const auto &[i, use] : findUses(view, [&](const NameUse &u) {
             return u.kind == NameUse::Kind::set && u.name == name;
         })) {
        const Script &script = view.game.scripts[i];
        const ExploreReport &report = view.report;
        int32_t line = use->line;
        bool reached = std::find(report.maps_reached.begin(), report.maps_reached.end(),
                                 script.map) != report.maps_reached.end();
        bool unrun = std::any_of(
            report.lines_never_run.begin(), report.lines_never_run.end(),
            [&](const ScriptLine &l) { return l.file == script.file && l.line == line; });
        if (reached && !unrun) {
            values.insert(use->value);
        }
    }
    std::string out;
    for (int32_t value : values) {
        out += (out.empty() ? "" : ", ") + std::to_string(value);
    }
    return out;
}

} // namespace

const char *describeDirective(Directive d) {
    switch (d) {
    case Directive::Name:
        return "shows the rest of the line, blank included, in the top line";
    case Directive::Desc:
        return "opens a description: the rest of the line and the lines below, up to .dend";
    case Directive::Dend:
        return "closes the description and shows it; alone on its line";
    case Directive::List:
        return "opens a menu";
    case Directive::Opt:
        return "adds an option labelled with the rest of the line; the lines below are its body";
    case Directive::Loop:
        return "shows the menu again after each option";
    case Directive::Lend:
        return "closes the menu and shows it";
    case Directive::Tpo:
        return "closes an option's body";
    case Directive::Set:
        return "sets a variable: .set NAME VALUE, or .set NAME for 1";
    case Directive::Go:
        return "leaves for game/MAP.kem after a <continue>: exactly one blank before the name";
    case Directive::Break:
        return "leaves the menu whose option is running; alone on its line";
    case Directive::Exit:
        return "runs the current map again from its top; alone on its line";
    case Directive::Die:
        return "ends the game with the death message; alone on its line";
    case Directive::Win:
        return "ends the game with the victory message; alone on its line";
    case Directive::If:
        return "runs the lines up to .elif, .else or .fi only when its condition holds; blocks do "
               "not nest";
    case Directive::Elif:
        return "the next branch of an .if, run when its condition holds and no branch above did";
    case Directive::Else:
        return "the last branch of an .if; nothing may follow it on its line, not even a blank";
    case Directive::Fi:
        return "closes an .if block; alone on its line";
    }
    return "";
}

namespace {

// A variable: where it is set and to what, where it is tested, and once the
// explorer has finished, the values it takes in play.
std::string describeVariable(const GameView &view, const std::string &name) {
    std::string sets;
    std::string tests;
    for (const auto &[i, u] : findUses(
             view, [&](const NameUse &each) { return isVariable(each) && each.name == name; })) {
        std::string at = view.game.scripts[i].file + ":" + std::to_string(u->line);
        if (u->kind == NameUse::Kind::set) {
            sets += "\n- " + at + " to " + std::to_string(u->value);
        } else {
            tests += "\n- " + at;
        }
    }
    std::string text = "variable `" + name + "`\n\nset" +
                       (sets.empty() ? ": nowhere (always 0)" : ":" + sets) + "\n\ntested" +
                       (tests.empty() ? ": nowhere" : ":" + tests);
    if (view.explored) {
        text += "\n\nin play: " + describePlayedValues(view, name);
    }
    return text;
}

// A description's first words: the rest of its .desc line, or where that is
// blank, the line below.
std::string_view findFirstWords(const Script &script, const Block &desc) {
    std::string_view first = lineText(script, script.lines[static_cast<size_t>(desc.first)]);
    std::optional<size_t> after = matchLead(first, nameOf(Directive::Desc));
    std::string_view rest = after ? first.substr(*after) : std::string_view();
    if (rest.find_first_not_of(" \t") == std::string_view::npos &&
        desc.first + 1 < static_cast<int32_t>(script.lines.size())) {
        rest = lineText(script, script.lines[static_cast<size_t>(desc.first + 1)]);
    }
    return rest;
}

// A map a .go names: its file, its first name and its first description's
// first words; or that there is no such file.
std::string describeMap(const GameView &view, const std::string &map) {
    int target = isPathLike(map) ? -1 : findScript(view.game, map);
    if (target < 0 || !view.game.scripts[static_cast<size_t>(target)].read) {
        return "map `" + map + "`: there is no game/" + map + ".kem";
    }
    const Script &script = view.game.scripts[static_cast<size_t>(target)];
    const Outline &outline = view.outlines[static_cast<size_t>(target)];
    std::string text = "map `" + map + "` (" + script.file + ")";
    for (const Block &block : outline.blocks) {
        if (block.kind == BlockKind::name) {
            text += "\n\n**" + block.label + "**";
            break;
        }
    }
    for (const Block &block : outline.blocks) {
        if (block.kind == BlockKind::desc) {
            text += "\n\n" + std::string(findFirstWords(script, block));
            break;
        }
    }
    return text;
}

// The word under the cursor where it is no name: a directive kem acts on,
// or one it reads as text or a note; "" for any other.
std::string describeToken(const Place &place) {
    const Outline &outline = place.view->outlines[place.index];
    std::string text;
    for (const Token &token : outline.tokens) {
        if (token.line != place.line || place.byte < token.start || place.byte >= token.end) {
            continue;
        }
        std::string_view s =
            lineText(*place.script, place.script->lines[static_cast<size_t>(place.line)]);
        std::string word = squeeze(s.substr(token.start, token.end - token.start));
        const DirectiveInfo *info = findDirective(word);
        if (token.type == TokenType::directive && info != nullptr) {
            text = "`" + word + "` " + describeDirective(info->directive);
        } else if (token.type == TokenType::trap) {
            text = "`" + word + "` is not read as a directive here: kem takes this line as " +
                   (outline.in_desc[static_cast<size_t>(place.line)] ? "text of the description"
                                                                     : "a note");
        }
    }
    return text;
}

} // namespace

json answerHover(LspServer &server, const json &params) {
    Place place;
    if (!findPlace(server, params, place)) {
        return nullptr;
    }
    const NameUse *use = findUse(place);
    std::string text = use == nullptr     ? describeToken(place)
                       : isVariable(*use) ? describeVariable(*place.view, use->name)
                                          : describeMap(*place.view, use->name);
    if (text.empty()) {
        return nullptr;
    }
    return {{"contents", {{"kind", "markdown"}, {"value", text}}}};
}
