// What may be typed next: a directive's name after a dot, a map after .go,
// and a variable where kem reads one (after .set, and in a condition after
// .if or .elif), never in a value or a description's text.
#include "check/lsp_answers.hpp"
#include "core/directives.hpp"

#include <algorithm>
#include <set>
#include <string>
#include <string_view>

using nlohmann::json;

json answerCompletion(LspServer &server, const json &params) {
    Place place;
    if (!findPlace(server, params, place)) {
        return json::array();
    }
    const GameView &view = *place.view;
    std::string_view line =
        lineText(*place.script, place.script->lines[static_cast<size_t>(place.line)]);
    std::string_view before = line.substr(0, std::min(place.byte, line.size()));
    size_t lead = std::min(before.find_first_not_of(" \t"), before.size());
    std::string_view typed = before.substr(lead);
    json items = json::array();
    auto replacing = [&](size_t from, const std::string &label, int kind,
                         const std::string &detail) {
        json range = makeRange(*place.script, place.line + 1, static_cast<int32_t>(from) + 1,
                               static_cast<int32_t>(before.size()) + 1, server.encoding);
        json item = {{"label", label}, {"kind", kind}, {"textEdit", textEdit(range, label)}};
        if (!detail.empty()) {
            item["detail"] = detail;
        }
        items.push_back(item);
    };
    bool word =
        !typed.empty() && typed[0] == '.' &&
        std::all_of(typed.begin() + 1, typed.end(), [](char c) { return c >= 'a' && c <= 'z'; });
    if (word) {
        for (const DirectiveInfo &info : directive_table) {
            replacing(lead, std::string(info.name), 14, describeDirective(info.directive));
        }
        return items;
    }
    auto after = [&](Directive d) {
        std::string head = std::string(nameOf(d)) + " ";
        return typed.substr(0, head.size()) == head ? lead + head.size() : std::string::npos;
    };
    if (size_t from = after(Directive::Go); from != std::string::npos) {
        for (const Script &script : view.game.scripts) {
            replacing(from, script.map, 17, script.file);
        }
        return items;
    }
    std::set<std::string> names;
    for (const MapFacts &facts : view.analysis.maps) {
        for (const NameUse &use : facts.uses) {
            if (isVariable(use) && !use.name.empty()) {
                names.insert(use.name);
            }
        }
    }
    size_t from = after(Directive::Set);
    if (from != std::string::npos && before.substr(from).find(' ') != std::string_view::npos) {
        return items; // past the name: the value
    }
    if (from == std::string::npos) {
        // In a condition: after .if or .elif and a blank, at a name's start or after '&'.
        for (Directive d : {Directive::If, Directive::Elif}) {
            std::string head = std::string(nameOf(d)) + " ";
            size_t found = before.find(head);
            if (found != std::string::npos &&
                (found == 0 || before[found - 1] == ' ' || before[found - 1] == '\t')) {
                size_t name_at = before.find_last_of("& \t") + 1;
                if (before.find('=', found) == std::string_view::npos) {
                    from = std::max(name_at, found + head.size());
                }
            }
        }
    }
    if (from == std::string::npos) {
        return items;
    }
    for (const std::string &name : names) {
        replacing(from, name, 6, "");
    }
    return items;
}
