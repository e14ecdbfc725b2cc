// What may be typed next: a directive's name after a dot, a map after .go,
// and a variable where kem reads one (after .set, and in a condition after
// .if or .elif), never in a .set's value. Each item replaces what is typed
// from where the word starts to the cursor.
#include "check/lsp_answers.hpp"
#include "core/directives.hpp"
#include "core/lines.hpp"

#include <algorithm>
#include <set>
#include <string>
#include <string_view>

using nlohmann::json;

namespace {

constexpr size_t nowhere = std::string::npos;

// The line up to the cursor, and the items offered for it.
struct Typing {
    const Place &place;
    Encoding encoding;
    std::string_view before; // the line up to the cursor
    size_t lead = 0;         // where what is typed starts, past the blanks
    std::string_view typed;  // from lead to the cursor
    json items = json::array();
};

Typing readTyping(const Place &place, Encoding encoding) {
    std::string_view line =
        lineText(*place.script, place.script->lines[static_cast<size_t>(place.line)]);
    std::string_view before = line.substr(0, std::min(place.byte, line.size()));
    size_t lead = std::min(before.find_first_not_of(" \t"), before.size());
    return Typing{place, encoding, before, lead, before.substr(lead), json::array()};
}

// An item that puts label in place of the bytes from `from` to the cursor.
void offer(Typing &typing, size_t from, const std::string &label, int kind,
           const std::string &detail) {
    json range =
        makeRange(*typing.place.script, typing.place.line + 1, static_cast<int32_t>(from) + 1,
                  static_cast<int32_t>(typing.before.size()) + 1, typing.encoding);
    json item = {{"label", label}, {"kind", kind}, {"textEdit", textEdit(range, label)}};
    if (!detail.empty()) {
        item["detail"] = detail;
    }
    typing.items.push_back(item);
}

// A dot and lower-case letters: a directive's name being typed.
bool typesDirective(std::string_view typed) {
    return !typed.empty() && typed[0] == '.' &&
           std::all_of(typed.begin() + 1, typed.end(), [](char c) { return c >= 'a' && c <= 'z'; });
}

// Where the word after directive d and a blank starts, when what is typed
// begins with them; nowhere otherwise.
size_t findAfter(const Typing &typing, Directive d) {
    std::string head = std::string(nameOf(d)) + " ";
    return typing.typed.substr(0, head.size()) == head ? typing.lead + head.size() : nowhere;
}

// In a condition: after .if or .elif and a blank, at a name's start or after
// '&', while no '=' follows; nowhere otherwise.
size_t findConditionName(std::string_view before) {
    CondWord word = findCondWord(before, false);
    if ((word.kind != CondWord::Kind::if_ && word.kind != CondWord::Kind::elif) ||
        before.find('=', word.at) != std::string_view::npos) {
        return nowhere;
    }
    return std::max(before.find_last_of("& \t") + 1, word.rest);
}

// Where a variable's name is being typed: after .set, until its value, or
// in a condition; nowhere otherwise.
size_t findVariableStart(const Typing &typing) {
    size_t from = findAfter(typing, Directive::Set);
    if (from == nowhere) {
        return findConditionName(typing.before);
    }
    // Past the name: the value.
    return typing.before.substr(from).find(' ') != std::string_view::npos ? nowhere : from;
}

// The game's variables, each once, in order.
std::set<std::string> gatherVariables(const GameView &view) {
    std::set<std::string> names;
    for (const MapFacts &facts : view.analysis.maps) {
        for (const NameUse &use : facts.uses) {
            if (isVariable(use) && !use.name.empty()) {
                names.insert(use.name);
            }
        }
    }
    return names;
}

} // namespace

json answerCompletion(LspServer &server, const json &params) {
    Place place;
    if (!findPlace(server, params, place)) {
        return json::array();
    }
    Typing typing = readTyping(place, server.encoding);
    if (typesDirective(typing.typed)) {
        for (const DirectiveInfo &info : directive_table) {
            offer(typing, typing.lead, std::string(info.name), 14,
                  describeDirective(info.directive));
        }
        return typing.items;
    }
    if (size_t from = findAfter(typing, Directive::Go); from != nowhere) {
        for (const Script &script : place.view->game.scripts) {
            offer(typing, from, script.map, 17, script.file);
        }
        return typing.items;
    }
    if (size_t from = findVariableStart(typing); from != nowhere) {
        for (const std::string &name : gatherVariables(*place.view)) {
            offer(typing, from, name, 6, "");
        }
    }
    return typing.items;
}
