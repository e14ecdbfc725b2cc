// Code actions: the repairs lint's findings name, each an edit of the map
// as the editor holds it, a map created where a jump finds none (only in
// an editor that can create files), a comment that silences a check
// (never inside a description, where the player would see it), and the
// whole map repaired as kem-check --fix does.
#include "check/lint.hpp"
#include "check/lsp_answers.hpp"

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

using nlohmann::json;

namespace {

// The end of a text as an editor counts lines (a CR alone ends one too).
json endOfText(const std::string &text, Encoding encoding) {
    int32_t line = 0;
    size_t start = 0;
    for (size_t i = 0; i < text.size(); i++) {
        if (text[i] == '\n' || (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n'))) {
            line += 1;
            start = i + 1;
        }
    }
    return {{"line", line},
            {"character",
             unitsBefore(std::string_view(text).substr(start), text.size() - start, encoding)}};
}

json wholeText(const std::string &text, Encoding encoding) {
    return {{"start", {{"line", 0}, {"character", 0}}}, {"end", endOfText(text, encoding)}};
}

// The script as --fix leaves it: LF line ends, bare CRs made newlines, a
// last newline, and no blanks after the lone directives lint names.
std::string fixedText(const Script &script, const std::vector<int32_t> &blank_lines) {
    std::string out;
    for (size_t i = 0; i < script.lines.size(); i++) {
        std::string line(lineText(script, script.lines[i]));
        if (std::find(blank_lines.begin(), blank_lines.end(), static_cast<int32_t>(i)) !=
            blank_lines.end()) {
            line.erase(line.find_last_not_of(" \t") + 1);
        }
        std::replace(line.begin(), line.end(), '\r', '\n');
        out += line;
        if (script.lines[i].ended || !line.ends_with('\n')) {
            out += '\n';
        }
    }
    return out;
}

const std::vector<std::string> repairable = {"crlf", "bare-cr", "last-newline", "else-blank",
                                             "fi-blank"};

json quickFix(const std::string &title, const json &diagnostic, json edit, bool preferred) {
    json action = {{"title", title}, {"kind", "quickfix"}, {"edit", std::move(edit)}};
    if (!diagnostic.is_null()) {
        action["diagnostics"] = json::array({diagnostic});
    }
    if (preferred) {
        action["isPreferred"] = true;
    }
    return action;
}

std::string newMapText(const std::string &name, const std::string &from) {
    return ".name " + name + "\n.desc\n" + name + ".\n.dend\n.list\n.opt Back\n.go " + from +
           "\n.tpo\n.lend\n";
}

// What every action on one finding names: the map its edits change and the
// finding's diagnostic.
struct FindingEdit {
    const Script &script;
    std::string uri;
    json range; // of the finding
    json diagnostic;
};

// An edit of the finding's map alone.
json changeMap(const FindingEdit &at, json edits) {
    return json{{"changes", {{at.uri, std::move(edits)}}}};
}

// The finding's own repairs: its suggestion, and what --fix would change.
void addRepairs(const LspServer &server, const FindingEdit &at, const Finding &finding,
                json &actions) {
    const Script &script = at.script;
    if (!finding.suggestion.empty()) {
        actions.push_back(
            quickFix("Change to " + finding.suggestion, at.diagnostic,
                     changeMap(at, json::array({textEdit(at.range, finding.suggestion)})), true));
    }
    if (finding.check == "else-blank" || finding.check == "fi-blank") {
        std::string_view s = lineText(script, script.lines[static_cast<size_t>(finding.line - 1)]);
        auto kept = static_cast<int32_t>(s.find_last_not_of(" \t") + 1);
        json blanks = makeRange(script, finding.line, kept + 1, static_cast<int32_t>(s.size()) + 1,
                                server.encoding);
        actions.push_back(quickFix("Take away the blanks after " +
                                       std::string(finding.check == "else-blank" ? ".else" : ".fi"),
                                   at.diagnostic,
                                   changeMap(at, json::array({textEdit(blanks, "")})), true));
    } else if (finding.check == "last-newline") {
        json end = endOfText(script.text, server.encoding);
        actions.push_back(quickFix(
            "End the file with a newline", at.diagnostic,
            changeMap(at, json::array({textEdit({{"start", end}, {"end", end}}, "\n")})), true));
    } else if (finding.check == "crlf" || finding.check == "bare-cr") {
        actions.push_back(
            quickFix("End every line with a plain newline", at.diagnostic,
                     changeMap(at, json::array({textEdit(wholeText(script.text, server.encoding),
                                                         fixedText(script, {}))})),
                     true));
    }
}

// A .go to a map with no file: the map, made with a way back, where the
// editor can create files and the name is one kem would look for.
void addCreateMap(const LspServer &server, const Place &place, const FindingEdit &at,
                  const Finding &finding, json &actions) {
    const Script &script = at.script;
    const std::string target =
        finding.suggestion.empty() && finding.check == "go-missing"
            ? std::string(lineText(script, script.lines[static_cast<size_t>(finding.line - 1)])
                              .substr(static_cast<size_t>(finding.col - 1)))
            : std::string();
    if (!target.empty() && server.client_creates_files && !hasBlankOrControl(target) &&
        !isPathLike(target) && finding.line >= 1) {
        std::string new_uri = pathToUri(place.view->dir + "/game/" + target + ".kem");
        json edit = {
            {"documentChanges",
             {{{"kind", "create"}, {"uri", new_uri}, {"options", {{"ignoreIfExists", true}}}},
              {{"textDocument", {{"uri", new_uri}, {"version", nullptr}}},
               {"edits", json::array({textEdit(lineStart(0), newMapText(target, script.map))})}}}}};
        actions.push_back(quickFix("Create map " + target, at.diagnostic, edit, false));
    }
}

// A comment above the line that silences the finding's check there, for
// lint's own checks (not the explorer's).
void addIgnoreComment(const Place &place, const FindingEdit &at, const Finding &finding,
                      json &actions) {
    const Script &script = at.script;
    bool lint_check = finding.check != "never-run" && finding.check != "never-shown" &&
                      finding.check != "dead-end";
    auto line = static_cast<size_t>(finding.line - 1);
    const Outline &outline = place.view->outlines[place.index];
    // Inside a description the comment would be text the player sees.
    if (lint_check && line < script.lines.size() && !outline.in_desc[line]) {
        std::string_view s = lineText(script, script.lines[line]);
        std::string indent(s.substr(0, std::min(s.find_first_not_of(" \t"), s.size())));
        actions.push_back(quickFix(
            "Ignore " + finding.check + " here", at.diagnostic,
            changeMap(at, json::array({textEdit(
                              lineStart(findClientLine(script, static_cast<int32_t>(line))),
                              indent + "kem-check: ignore " + finding.check + "\n")})),
            false));
    }
}

void addFindingActions(LspServer &server, const Place &place, const Finding &finding,
                       json &actions) {
    const Script &script = *place.script;
    json range = makeRange(script, finding.line, finding.col, finding.end_col, server.encoding);
    const FindingEdit at{script,
                         scriptUri(*place.view, script),
                         range,
                         {{"range", range},
                          {"code", finding.check},
                          {"source", "kem-check"},
                          {"message", finding.message}}};
    addRepairs(server, at, finding, actions);
    addCreateMap(server, place, at, finding, actions);
    addIgnoreComment(place, at, finding, actions);
}

} // namespace

json answerCodeActions(LspServer &server, const json &params) {
    Place place;
    if (!findPlace(server, params, place, false)) {
        return json::array();
    }
    const json &range = params.at("range");
    int64_t first = range.at("start").at("line").get<int64_t>() + 1;
    int64_t last = range.at("end").at("line").get<int64_t>() + 1;
    json actions = json::array();
    const GameView &view = *place.view;
    bool repairs = false;
    for (const Finding &finding : view.analysis.findings) {
        if (finding.file != place.script->file) {
            continue;
        }
        repairs = repairs || std::find(repairable.begin(), repairable.end(), finding.check) !=
                                 repairable.end();
        if (finding.line >= first && finding.line <= last) {
            addFindingActions(server, place, finding, actions);
        }
    }
    const std::vector<int32_t> &blanks = view.analysis.blank_fixes[place.index];
    if (repairs || !blanks.empty()) {
        std::string fixed = fixedText(*place.script, blanks);
        if (fixed != place.script->text) {
            json action = {{"title", "Repair the whole map as kem-check --fix does"},
                           {"kind", "source.fixAll"},
                           {"edit",
                            {{"changes",
                              {{scriptUri(view, *place.script),
                                json::array({textEdit(
                                    wholeText(place.script->text, server.encoding), fixed)})}}}}}};
            actions.push_back(action);
        }
    }
    return actions;
}
