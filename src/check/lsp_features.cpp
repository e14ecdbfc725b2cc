// The answers about a game: where names are set, tested and jumped to, what
// a rename changes, what may be typed next, and the outline. Each comes from
// the analysis of the game as the editor holds it: the uses lint recorded
// where kem acts on a name, and the outline of each map, so that a name in
// a description's text (which kem shows and never acts on) is never taken
// for one kem reads.
#include "check/lsp_server.hpp"

#include "check/lines.hpp"
#include "check/preview.hpp"
#include "check/words.hpp"

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <set>
#include <sys/stat.h>

using nlohmann::json;

namespace {

// The Language Server Protocol's RequestFailed code: the request was well formed but cannot be
// carried out. The rename code throws it with a message for the author, while a command with bad
// arguments gets -32602, InvalidParams, in answerExecuteCommand.
constexpr int request_failed = -32803;

// A position in an open map: its game's view, the script, and where.
struct Place {
    // Both pointers are borrowed from what the server holds and own nothing. They stay null until
    // findPlace fills them, so a Place is to be read only after findPlace has returned true.
    GameView *view = nullptr;
    const Script *script = nullptr;
    // The same index picks this script's entry in game.scripts, analysis.maps,
    // analysis.blank_fixes and outlines, so those lists must stay in step.
    size_t index = 0; // of the script in the view
    int32_t line = 0; // from 0
    size_t byte = 0;  // in the line
};

// Fills place from the request's URI and gives up with false at the first thing missing: no URI,
// no game folder, no such script, or no readable position. Callers turn false into null or an
// empty list, and answerRename into an error. With with_position false, line and byte stay 0 and
// mean nothing, which suits answers about a whole map.
bool findPlace(LspServer &server, const json &params, Place &place, bool with_position = true) {
    const json &uri =
        params.contains("textDocument") ? params["textDocument"].value("uri", json()) : json();
    if (!uri.is_string()) {
        return false;
    }
    std::string path = uriToPath(uri.get<std::string>());
    std::string dir = findGameDir(server, path);
    if (dir.empty()) {
        return false;
    }
    place.view = &viewGame(server, dir);
    place.script = findViewScript(*place.view, path, &place.index);
    if (place.script == nullptr) {
        return false;
    }
    return !with_position ||
           (params.contains("position") && readPosition(*place.script, params["position"],
                                                        server.encoding, place.line, place.byte));
}

const std::vector<NameUse> &usesOf(const Place &place) {
    return place.view->analysis.maps[place.index].uses;
}

// The use under the cursor: on its name, or just after it.
const NameUse *findUse(const Place &place) {
    for (const NameUse &use : usesOf(place)) {
        // Uses count lines and columns from 1, the place from 0, hence the + 1 on both. The end
        // column is one past the name, and accepting it takes in a cursor resting just behind it.
        // In ".go abc" the name has col 5 and end_col 8, so bytes 4 to 7 match, 7 being the end of
        // the line.
        if (use.line == place.line + 1 && place.byte + 1 >= static_cast<size_t>(use.col) &&
            place.byte + 1 <= static_cast<size_t>(use.end_col)) {
            return &use;
        }
    }
    return nullptr;
}

// A use is either a jump to a map or concerns a variable, be it set or tested. Variables and maps
// are separate sets of names, so code that compares names must compare this too: a map "door" and
// a variable "door" have nothing to do with each other.
bool isVariable(const NameUse &use) {
    return use.kind != NameUse::Kind::go;
}

json makeLocation(const GameView &view, const Script &script, const NameUse &use,
                  Encoding encoding) {
    return {{"uri", scriptUri(view, script)},
            {"range", makeRange(script, use.line, use.col, use.end_col, encoding)}};
}

// An empty range at the first character. As a target it points at the line; as the range of an
// edit it inserts above the line and replaces nothing. The line is the editor's, from 0, so a
// script's line has to go through findClientLine first.
json lineStart(int32_t line) {
    return {{"start", {{"line", line}, {"character", 0}}},
            {"end", {{"line", line}, {"character", 0}}}};
}

// Every use in the game that keep accepts, with the script it stands in.
template <typename Keep>
std::vector<std::pair<size_t, const NameUse *>> findUses(const GameView &view, Keep keep) {
    // The results come in the order of the scripts and, within one, of its recorded uses. The
    // pointers lead into view.analysis, so they hold only as long as the view is neither rebuilt
    // nor dropped.
    std::vector<std::pair<size_t, const NameUse *>> found;
    for (size_t i = 0; i < view.analysis.maps.size(); i++) {
        for (const NameUse &use : view.analysis.maps[i].uses) {
            if (keep(use)) {
                found.emplace_back(i, &use);
            }
        }
    }
    return found;
}

json locationsOf(const GameView &view, const std::vector<std::pair<size_t, const NameUse *>> &uses,
                 Encoding encoding) {
    // Starting from an explicit array makes an empty list of uses come out as [] and not as null:
    // a variable that is tested but never set has a definition answer with no places in it.
    json out = json::array();
    for (const auto &[i, use] : uses) {
        out.push_back(makeLocation(view, view.game.scripts[i], *use, encoding));
    }
    return out;
}

bool hasBlankOrControl(const std::string &name) {
    return std::any_of(name.begin(), name.end(), [](char c) {
        // Where char is signed, a byte of a UTF-8 letter such as 0xC3 would be -61 and pass for a
        // control character. As unsigned it is 195, so names with letters outside ASCII are
        // accepted. An empty name gives false, which is why callers test for that separately.
        auto byte = static_cast<unsigned char>(c);
        return byte <= 0x20 || byte == 0x7f;
    });
}

// The values a variable takes in play, once the explorer has finished: 0,
// and the value of each of its .set lines that some way runs (only a .set
// changes a variable).
std::string describePlayedValues(const GameView &view, const std::string &name) {
    // The set drops repeats and sorts by number: lines that run and set 3, 1 and 3 again give "0,
    // 1, 3". The 0 is there from the start because a variable has that value before any .set runs.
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
        // Both tests must pass: the explorer reached the map, and this line is not in its list of
        // lines that never ran. The result means something only once view.explored is true, which
        // answerHover checks before it calls.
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

// ---- Directives, in words ----

const char *describeDirective(Directive d) {
    // These words serve both the details in completion and the hover text, where they follow the
    // directive's name, so each has to read on from it. With no default case, a compiler that
    // checks switches over enums can point out a directive without a text; the empty string below
    // covers a value outside the enum.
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

// ---- Rename ----

void checkNewVariable(const GameView &view, const std::string &name) {
    // A name must survive being written back into the scripts: a blank would end it, '&' would
    // start another test and '=' would turn its tail into a value. The throw comes before any edit
    // is built, so a refused name changes nothing.
    if (name.empty() || hasBlankOrControl(name) || name.find_first_of("&=") != std::string::npos) {
        throw RpcError{request_failed,
                       "a variable's name is one word without '&' or '=': kem would read " +
                           std::string("\"") + name + "\" as another name or a test"};
    }
    // Only variables count as taken, so a variable may share its name with a map. Names that are
    // merely tested count too, since the renamed variable would start to answer those tests.
    // Keeping the old name never gets here, as answerRename returns before this check.
    auto taken =
        findUses(view, [&](const NameUse &use) { return isVariable(use) && use.name == name; });
    if (!taken.empty()) {
        throw RpcError{request_failed, "the game already has a variable \"" + name +
                                           "\": the two would become one"};
    }
}

void checkNewMap(const GameView &view, const std::string &name) {
    // The name becomes the file name in game/NAME.kem, so a slash, "." or ".." cannot stand for a
    // map there. The tests for an empty name and for blanks match those for variables.
    if (name.empty() || hasBlankOrControl(name) || name.find('/') != std::string::npos ||
        name == "." || name == "..") {
        throw RpcError{request_failed, "a map's name is one word without '/': kem would look "
                                       "for another file"};
    }
    // A name is taken when a script has it, and also when some .go leads to it though no such
    // script exists. In the second case the rename would silently give that dangling .go a target.
    bool taken = findScript(view.game, name) >= 0 ||
                 !findUses(view, [&](const NameUse &use) {
                      return use.kind == NameUse::Kind::go && use.name == name;
                  }).empty();
    if (taken) {
        throw RpcError{request_failed,
                       "the game already has a map \"" + name + "\": the two would become one"};
    }
}

json versionOf(const LspServer &server, const std::string &uri) {
    // Documents are keyed by path, so the URI has to be searched for. A file that is not open gets
    // null, the protocol's way of saying that no version is known for it; for an open one the
    // editor can compare the version with the text it holds now.
    for (const auto &[path, doc] : server.documents) {
        if (doc.uri == uri) {
            return doc.version;
        }
    }
    return nullptr;
}

// ---- Code actions ----

json textEdit(json range, const std::string &text) {
    return {{"range", std::move(range)}, {"newText", text}};
}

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
    // blank_lines holds line indexes from 0, and an empty list leaves blanks after directives
    // alone. The script itself is not changed: the result is a new text that callers send as one
    // edit over wholeText.
    std::string out;
    for (size_t i = 0; i < script.lines.size(); i++) {
        std::string line(lineText(script, script.lines[i]));
        if (std::find(blank_lines.begin(), blank_lines.end(), static_cast<int32_t>(i)) !=
            blank_lines.end()) {
            // For a line of nothing but blanks, find_last_not_of gives npos, and npos + 1 wraps to
            // 0, so the whole line is erased and no special case is needed.
            line.erase(line.find_last_not_of(" \t") + 1);
        }
        std::replace(line.begin(), line.end(), '\r', '\n');
        out += line;
        // An unended last line gets its newline here, unless a CR at its very end has just become
        // one: "ab" turns into "ab\n", and "ab\r" has already turned into "ab\n" and must not get
        // a second.
        if (script.lines[i].ended || !line.ends_with('\n')) {
            out += '\n';
        }
    }
    return out;
}

// The checks whose findings fixedText can put right. One of them anywhere in a map is enough for
// answerCodeActions to consider the repair of the whole map, so a new kind of repair in fixedText
// needs its check named here.
const std::vector<std::string> repairable = {"crlf", "bare-cr", "last-newline", "else-blank",
                                             "fi-blank"};

// A null diagnostic and a false preferred leave their members out of the action altogether. The
// diagnostic is wrapped in json::array because the protocol wants a list there even for one.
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

// A small but complete map: title, description and a menu whose one option leads back to the map
// that lacked the target. Created from "start" as "hall", it has the title "hall" and the line
// ".go start", so the new jump does not end in a dead end.
std::string newMapText(const std::string &name, const std::string &from) {
    return ".name " + name + "\n.desc\n" + name + ".\n.dend\n.list\n.opt Back\n.go " + from +
           "\n.tpo\n.lend\n";
}

// The parts below are independent of each other, so one finding may bring several actions, such as
// a changed name and a line that ignores the check. The finding's lines and columns count from 1,
// and its line must exist in the script.
void addFindingActions(LspServer &server, const Place &place, const Finding &finding,
                       json &actions) {
    const Script &script = *place.script;
    std::string uri = scriptUri(*place.view, script);
    json range = makeRange(script, finding.line, finding.col, finding.end_col, server.encoding);
    // The finding is put back into the form of a diagnostic, so that the editor can show the
    // action beside the problem it cures.
    json diagnostic = {{"range", range},
                       {"code", finding.check},
                       {"source", "kem-check"},
                       {"message", finding.message}};
    auto change = [&](json edits) { return json{{"changes", {{uri, std::move(edits)}}}}; };
    if (!finding.suggestion.empty()) {
        actions.push_back(quickFix("Change to " + finding.suggestion, diagnostic,
                                   change(json::array({textEdit(range, finding.suggestion)})),
                                   true));
    }
    if (finding.check == "else-blank" || finding.check == "fi-blank") {
        std::string_view s = lineText(script, script.lines[static_cast<size_t>(finding.line - 1)]);
        // Counts the bytes up to the last one that is not blank. For ".else" with two blanks after
        // it that is 5 of 7, so the range runs from column 6 to column 8 and takes the two blanks
        // and nothing else.
        auto kept = static_cast<int32_t>(s.find_last_not_of(" \t") + 1);
        json blanks = makeRange(script, finding.line, kept + 1, static_cast<int32_t>(s.size()) + 1,
                                server.encoding);
        actions.push_back(quickFix("Take away the blanks after " +
                                       std::string(finding.check == "else-blank" ? ".else" : ".fi"),
                                   diagnostic, change(json::array({textEdit(blanks, "")})), true));
    } else if (finding.check == "last-newline") {
        // The edit has the same start and end, so it inserts at the very end. The end must be
        // counted in the editor's lines, where a lone CR also ends one, or the newline would land
        // elsewhere.
        json end = endOfText(script.text, server.encoding);
        actions.push_back(
            quickFix("End the file with a newline", diagnostic,
                     change(json::array({textEdit({{"start", end}, {"end", end}}, "\n")})), true));
    } else if (finding.check == "crlf" || finding.check == "bare-cr") {
        // Line ends are mended by replacing the whole text, not by an edit for each line. The
        // empty list keeps blanks after lone directives, which have an action of their own, but a
        // missing last newline is added along the way.
        actions.push_back(quickFix(
            "End every line with a plain newline", diagnostic,
            change(json::array(
                {textEdit(wholeText(script.text, server.encoding), fixedText(script, {}))})),
            true));
    }
    // Only a missing map for which no similar name was suggested gets a target: the text from the
    // finding's column to the end of the line. A blank in that text, at its end too, makes the
    // test below refuse it, as does a name that looks like a path.
    const std::string target =
        finding.suggestion.empty() && finding.check == "go-missing"
            ? std::string(lineText(script, script.lines[static_cast<size_t>(finding.line - 1)])
                              .substr(static_cast<size_t>(finding.col - 1)))
            : std::string();
    if (!target.empty() && server.client_creates_files && !hasBlankOrControl(target) &&
        !isPathLike(target) && finding.line >= 1) {
        std::string new_uri = pathToUri(place.view->dir + "/game/" + target + ".kem");
        // The order of documentChanges counts: the file has to be created before text can be put
        // into it. The version is null as the new file is not open yet. This form is sent only
        // when client_creates_files is set, since creating a file cannot be said with plain
        // changes.
        json edit = {
            {"documentChanges",
             {{{"kind", "create"}, {"uri", new_uri}, {"options", {{"ignoreIfExists", true}}}},
              {{"textDocument", {{"uri", new_uri}, {"version", nullptr}}},
               {"edits", json::array({textEdit(lineStart(0), newMapText(target, script.map))})}}}}};
        actions.push_back(quickFix("Create map " + target, diagnostic, edit, false));
    }
    bool lint_check = finding.check != "never-run" && finding.check != "never-shown" &&
                      finding.check != "dead-end";
    auto line = static_cast<size_t>(finding.line - 1);
    const Outline &outline = place.view->outlines[place.index];
    // Inside a description the comment would be text the player sees.
    if (lint_check && line < script.lines.size() && !outline.in_desc[line]) {
        std::string_view s = lineText(script, script.lines[line]);
        // The note takes over the indent of the line it goes above. If the line holds only blanks,
        // find_first_not_of gives npos and min cuts that to the line's length, so the whole line
        // counts as indent.
        std::string indent(s.substr(0, std::min(s.find_first_not_of(" \t"), s.size())));
        actions.push_back(
            quickFix("Ignore " + finding.check + " here", diagnostic,
                     change(json::array(
                         {textEdit(lineStart(findClientLine(script, static_cast<int32_t>(line))),
                                   indent + "kem-check: ignore " + finding.check + "\n")})),
                     false));
    }
}

// ---- Semantic tokens ----

enum class TokenCode { keyword, variable, name_space, string, comment };

// The protocol sends a token's type as its place in the legend, so the order of TokenCode must be
// the order of tokenTypes in semanticLegend: keyword is 0, comment is 4. A change to one without
// the other would colour names wrongly. Notes and traps share a code and are told apart by the
// modifier.
int codeOf(TokenType type) {
    switch (type) {
    case TokenType::directive:
        return static_cast<int>(TokenCode::keyword);
    case TokenType::variable:
        return static_cast<int>(TokenCode::variable);
    case TokenType::map:
        return static_cast<int>(TokenCode::name_space);
    case TokenType::text:
        return static_cast<int>(TokenCode::string);
    case TokenType::note:
    case TokenType::trap:
        return static_cast<int>(TokenCode::comment);
    }
    return 0;
}

void addSymbols(const Script &script, const std::vector<Block> &blocks, Encoding encoding,
                json &out) {
    for (const Block &block : blocks) {
        auto last = static_cast<size_t>(block.last);
        // A block's lines count from 0 and makeRange's from 1, hence block.last + 1 below. The end
        // column is one past the last byte, so the range covers the whole line; a block whose last
        // line is not in the script ends at column 1.
        auto end_col = last < script.lines.size() ? script.lines[last].len + 1 : 1;
        json range = {
            {"start", {{"line", findClientLine(script, block.first)}, {"character", 0}}},
            {"end", makeRange(script, block.last + 1, end_col, end_col, encoding)["end"]}};
        std::string name = block.label;
        // If the label is all blanks, npos as the count erases everything, and the fallbacks below
        // then give a title, a description or an option a name that shows in the outline.
        name.erase(0, name.find_first_not_of(" \t"));
        // The numbers are the protocol's symbol kinds: 15 String, 7 Property, 18 Array and 12
        // Function. They mainly choose the icon in the outline. A condition keeps the 15 set here.
        int kind = 15;
        switch (block.kind) {
        case BlockKind::name:
            kind = 7;
            name = name.empty() ? "(name)" : name;
            break;
        case BlockKind::desc:
            kind = 15;
            name = name.empty() ? "(description)" : name;
            break;
        case BlockKind::list:
            kind = 18;
            break;
        case BlockKind::option:
            kind = 12;
            name = name.empty() ? "(option)" : name;
            break;
        case BlockKind::cond:
            break;
        }
        // The selection range must lie inside the full range, and an empty range at the start of
        // the block's first line does so for any block.
        json symbol = {{"name", name},
                       {"kind", kind},
                       {"range", range},
                       {"selectionRange", lineStart(findClientLine(script, block.first))}};
        json children = json::array();
        addSymbols(script, block.children, encoding, children);
        if (!children.empty()) {
            symbol["children"] = children;
        }
        out.push_back(symbol);
    }
}

void addOptionSymbols(const GameView &view, const Script &script, const std::vector<Block> &blocks,
                      const std::string &query, json &out) {
    for (const Block &block : blocks) {
        std::string label = block.label;
        label.erase(0, label.find_first_not_of(" \t"));
        // Matches the query anywhere in the label, with ASCII capitals made small on both sides:
        // "door" finds "Open the Door". Other bytes stay as they are, so UTF-8 letters are not
        // damaged but must match exactly. An empty query matches each label that is not empty.
        auto holds = [&](const std::string &name) {
            auto lower = [](std::string s) {
                std::transform(s.begin(), s.end(), s.begin(), [](char c) {
                    return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
                });
                return s;
            };
            return lower(name).find(lower(query)) != std::string::npos;
        };
        if (block.kind == BlockKind::option && !label.empty() && holds(label)) {
            out.push_back({{"name", label},
                           {"kind", 12},
                           {"containerName", script.map},
                           {"location",
                            {{"uri", scriptUri(view, script)},
                             {"range", lineStart(findClientLine(script, block.first))}}}});
        }
        // Runs for blocks of any kind, matched or not, so that options inside the menus of other
        // blocks are found as well.
        addOptionSymbols(view, script, block.children, query, out);
    }
}

void addFolds(const Script &script, const std::vector<int32_t> &rows,
              const std::vector<Block> &blocks, json &out) {
    for (const Block &block : blocks) {
        auto first = static_cast<size_t>(block.first);
        auto last = static_cast<size_t>(block.last);
        if (block.last > block.first && last < script.lines.size()) {
            // To the editor's last line of the block's last line.
            out.push_back({{"startLine", rows[first]}, {"endLine", rows[last + 1] - 1}});
        }
        addFolds(script, rows, block.children, out);
    }
}

// What the explorer found of an option: the menus that show it, and the
// endings on the fewest choices through it.
std::string describeOption(const GameView &view, const Script &script, int32_t line) {
    const std::vector<OptionMet> &met = view.report.options_met;
    auto found = std::find_if(met.begin(), met.end(), [&](const OptionMet &o) {
        return o.file == script.file && o.line == line;
    });
    // An option the explorer did not list and one listed with 0 states read the same. The line
    // passed in counts from 1, as in the explorer's records.
    std::string title = found == met.end() || found->states == 0
                            ? "never shown"
                            : "shown in " + std::to_string(found->states) +
                                  (found->states == 1 ? " state" : " states");
    // Several endings with the same reason may pass through one option; the set names each reason
    // once and in a fixed order, so the title does not change between runs.
    std::set<std::string> ends;
    for (const ExploreEnding &ending : view.report.endings) {
        for (const WalkStep &step : ending.steps) {
            if (step.map == script.map && step.line == line) {
                ends.insert(ending.reason);
            }
        }
    }
    if (!ends.empty()) {
        title += " · on the fewest choices to:";
        for (const std::string &end : ends) {
            title += " " + end;
        }
    }
    return title;
}

// The preview's page at a line of a map: the fewest choices that reach it.
std::string previewAddress(const std::string &dir, const std::string &file, int64_t line) {
    // The port is worked out from the folder's path, so the path is resolved first: a link and the
    // real folder then give the same port. realpath allocates the string, which must be freed, and
    // returns null on failure; the folder is then taken as given, and free accepts the null.
    char *real = realpath(dir.c_str(), nullptr);
    std::string folder = real != nullptr ? real : dir;
    free(real);
    // pathToUri is borrowed to put file and line into URI form. It takes a full path, so a slash
    // goes in front, and the scheme with its slashes is cut off again below.
    std::string uri = pathToUri("/" + file + ":" + std::to_string(line));
    return "http://127.0.0.1:" + std::to_string(defaultPort(folder)) +
           "/?at=" + uri.substr(std::string_view("file:///").size());
}

void addLenses(const LspServer &server, const GameView &view, const Script &script,
               const std::vector<Block> &blocks, json &out) {
    for (const Block &block : blocks) {
        if (block.kind == BlockKind::option) {
            int32_t line = block.first + 1;
            // Before the explorer is done nothing is known of the option, and describeOption would
            // call it "never shown". The empty command makes the lens plain text that does nothing
            // when clicked. The preview lens below needs no exploration and is added either way.
            if (view.explored) {
                out.push_back({{"range", lineStart(findClientLine(script, block.first))},
                               {"command",
                                {{"title", describeOption(view, script, line)}, {"command", ""}}}});
            }
            out.push_back({{"range", lineStart(findClientLine(script, block.first))},
                           {"command",
                            {{"title", "Preview from here"},
                             {"command", "kem.previewFromHere"},
                             {"arguments", {scriptUri(view, script), line}}}}});
        }
        addLenses(server, view, script, block.children, out);
    }
}

} // namespace

json semanticLegend() {
    // The types stand in the order of TokenCode, since tokens refer to them by position. The one
    // modifier is bit 0, so the value 1 that answerSemanticTokens sends for a trap means
    // "deprecated".
    return {{"tokenTypes", {"keyword", "variable", "namespace", "string", "comment"}},
            {"tokenModifiers", {"deprecated"}}};
}

json answerDefinition(LspServer &server, const json &params) {
    Place place;
    if (!findPlace(server, params, place)) {
        return nullptr;
    }
    const NameUse *use = findUse(place);
    if (use == nullptr) {
        return nullptr;
    }
    const GameView &view = *place.view;
    // A jump is defined by its map, so the answer is the top of that file, or null if there is
    // none. A variable has no single definition: all its .set lines in the game are given, and the
    // author picks one.
    if (use->kind == NameUse::Kind::go) {
        int target = isPathLike(use->name) ? -1 : findScript(view.game, use->name);
        if (target < 0) {
            return nullptr;
        }
        return json::array(
            {{{"uri", scriptUri(view, view.game.scripts[static_cast<size_t>(target)])},
              {"range", lineStart(0)}}});
    }
    std::string name = use->name;
    return locationsOf(
        view,
        findUses(view,
                 [&](const NameUse &u) { return u.kind == NameUse::Kind::set && u.name == name; }),
        server.encoding);
}

json answerReferences(LspServer &server, const json &params) {
    Place place;
    if (!findPlace(server, params, place)) {
        return nullptr;
    }
    const GameView &view = *place.view;
    const NameUse *use = findUse(place);
    // A map's own name is not written in its script, so the first line stands in for it: asked
    // there, the answer is the .go lines that lead to this map. A name under the cursor goes
    // first, even on that line.
    if (use == nullptr && place.line == 0) {
        std::string map = place.script->map;
        return locationsOf(view,
                           findUses(view,
                                    [&](const NameUse &u) {
                                        return u.kind == NameUse::Kind::go && u.name == map;
                                    }),
                           server.encoding);
    }
    if (use == nullptr) {
        return nullptr;
    }
    NameUse wanted = *use;
    return locationsOf(view,
                       findUses(view,
                                [&](const NameUse &u) {
                                    return isVariable(u) == isVariable(wanted) &&
                                           u.name == wanted.name;
                                }),
                       server.encoding);
}

json answerPrepareRename(LspServer &server, const json &params) {
    Place place;
    if (!findPlace(server, params, place)) {
        return nullptr;
    }
    const NameUse *use = findUse(place);
    // Turns down names that cannot be replaced as one plain word: empty ones, ones holding blanks
    // or control characters, and jumps written like a path. answerRename calls this again, so both
    // requests agree on what can be renamed.
    if (use == nullptr || use->name.empty() || hasBlankOrControl(use->name) ||
        (use->kind == NameUse::Kind::go && isPathLike(use->name))) {
        return nullptr;
    }
    return {{"range", makeRange(*place.script, use->line, use->col, use->end_col, server.encoding)},
            {"placeholder", use->name}};
}

json answerRename(LspServer &server, const json &params) {
    Place place;
    if (!findPlace(server, params, place)) {
        throw RpcError{request_failed, "no game holds this file"};
    }
    const NameUse *use = findUse(place);
    // answerPrepareRename looks the place up a second time. use and place.view were taken before
    // that and are read after it, so this relies on viewGame leaving the view of an unchanged game
    // where it is.
    if (use == nullptr || answerPrepareRename(server, params).is_null()) {
        throw RpcError{request_failed, "nothing to rename here"};
    }
    std::string new_name = params.at("newName").get<std::string>();
    const GameView &view = *place.view;
    NameUse old = *use;
    // This has to come before the checks, which would find the old name in use and report it as
    // taken. An empty set of changes tells the editor that all is well and nothing needs doing.
    if (new_name == old.name) {
        return json{{"changes", json::object()}};
    }
    bool variable = isVariable(old);
    if (variable) {
        checkNewVariable(view, new_name);
    } else {
        checkNewMap(view, new_name);
    }
    auto uses = findUses(
        view, [&](const NameUse &u) { return isVariable(u) == variable && u.name == old.name; });
    // Gathers the edits by file, since one name may stand in many scripts. A new entry starts as
    // null, and push_back makes it an array. The ranges all refer to the text before the rename,
    // as the protocol expects, so an edit need not allow for those before it.
    std::map<std::string, json> edits;
    for (const auto &[i, u] : uses) {
        const Script &script = view.game.scripts[i];
        edits[scriptUri(view, script)].push_back(
            textEdit(makeRange(script, u->line, u->col, u->end_col, server.encoding), new_name));
    }
    // A variable has no file, and neither has a map that is only named by .go lines. Both get by
    // with text edits in the simple form; a map with a file goes on to have it renamed too.
    int target = variable ? -1 : findScript(view.game, old.name);
    if (target < 0) {
        json changes = json::object();
        for (auto &[uri, list] : edits) {
            changes[uri] = std::move(list);
        }
        return {{"changes", changes}};
    }
    // Refuses the whole rename rather than half of it: with the .go lines changed and the file
    // left under its old name, each of those jumps would lead nowhere.
    if (!server.client_renames_files) {
        throw RpcError{request_failed, "renaming a map renames its file, and this editor does not "
                                       "rename files"};
    }
    json document_changes = json::array();
    for (auto &[uri, list] : edits) {
        document_changes.push_back(
            {{"textDocument", {{"uri", uri}, {"version", versionOf(server, uri)}}},
             {"edits", std::move(list)}});
    }
    const Script &file = view.game.scripts[static_cast<size_t>(target)];
    // The file's rename goes last because the changes are carried out in order and the edits above
    // name files by their old URIs. A map with a .go to itself has edits in the very file that
    // moves.
    document_changes.push_back({{"kind", "rename"},
                                {"oldUri", scriptUri(view, file)},
                                {"newUri", pathToUri(view.dir + "/game/" + new_name + ".kem")}});
    return {{"documentChanges", document_changes}};
}

json answerCompletion(LspServer &server, const json &params) {
    Place place;
    if (!findPlace(server, params, place)) {
        return json::array();
    }
    const GameView &view = *place.view;
    std::string_view line =
        lineText(*place.script, place.script->lines[static_cast<size_t>(place.line)]);
    std::string_view before = line.substr(0, std::min(place.byte, line.size()));
    // On an empty or blank line find_first_not_of gives npos, which min brings down to the length,
    // so that typed is empty and substr stays in range.
    size_t lead = std::min(before.find_first_not_of(" \t"), before.size());
    std::string_view typed = before.substr(lead);
    json items = json::array();
    // Each item replaces the text from byte from up to the cursor and keeps what stands behind it.
    // Without the explicit range an editor would use its own idea of a word, which may not include
    // the dot of a directive.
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
    // The test for an empty text comes first, as the others read typed[0] and begin() + 1. A lone
    // dot passes too. For two blanks and ".de", lead is 2 and the range is columns 3 to 6; the
    // whole table is offered, and the editor narrows it by what was typed.
    bool word =
        !typed.empty() && typed[0] == '.' &&
        std::all_of(typed.begin() + 1, typed.end(), [](char c) { return c >= 'a' && c <= 'z'; });
    if (word) {
        for (const DirectiveInfo &info : directive_table) {
            replacing(lead, std::string(info.name), 14, describeDirective(info.directive));
        }
        return items;
    }
    // Gives the byte just behind the directive and its one blank, or npos if the line does not
    // begin that way. For ".go ha" that is 4, so "ha" is what gets replaced. A text shorter than
    // the directive is no trouble, as substr clips it.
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
    // Collects variables from the whole game, tested ones as well as set ones, so a name used in
    // one map is offered in the others. The set leaves each name once and in order.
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
                // The name being typed starts behind the last '&' or blank. In ".if key&do" the
                // '&' is byte 7, so only "do", from byte 8, is replaced and the first test stays
                // as it is.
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

json answerHover(LspServer &server, const json &params) {
    Place place;
    if (!findPlace(server, params, place)) {
        return nullptr;
    }
    const GameView &view = *place.view;
    std::string text;
    // Three cases in order: a variable, a map, and otherwise whatever token lies under the cursor.
    // Names come first because a use tells more than the directive on its line. If none of them
    // leaves any text the answer is null, and the editor shows nothing.
    if (const NameUse *use = findUse(place); use != nullptr && isVariable(*use)) {
        std::string name = use->name;
        std::string sets;
        std::string tests;
        for (const auto &[i, u] : findUses(view, [&](const NameUse &each) {
                 return isVariable(each) && each.name == name;
             })) {
            std::string at = view.game.scripts[i].file + ":" + std::to_string(u->line);
            if (u->kind == NameUse::Kind::set) {
                sets += "\n- " + at + " to " + std::to_string(u->value);
            } else {
                tests += "\n- " + at;
            }
        }
        text = "variable `" + name + "`\n\nset" +
               (sets.empty() ? ": nowhere (always 0)" : ":" + sets) + "\n\ntested" +
               (tests.empty() ? ": nowhere" : ":" + tests);
        if (view.explored) {
            text += "\n\nin play: " + describePlayedValues(view, name);
        }
    } else if (use != nullptr) {
        int target = isPathLike(use->name) ? -1 : findScript(view.game, use->name);
        // A script can be in the view without its file having been read, and it then counts as
        // missing, just like a name that findScript does not know.
        if (target < 0 || !view.game.scripts[static_cast<size_t>(target)].read) {
            text = "map `" + use->name + "`: there is no game/" + use->name + ".kem";
        } else {
            const Script &script = view.game.scripts[static_cast<size_t>(target)];
            const Outline &outline = view.outlines[static_cast<size_t>(target)];
            text = "map `" + use->name + "` (" + script.file + ")";
            for (const Block &block : outline.blocks) {
                if (block.kind == BlockKind::name) {
                    text += "\n\n**" + block.label + "**";
                    break;
                }
            }
            for (const Block &block : outline.blocks) {
                if (block.kind == BlockKind::desc) {
                    std::string_view first =
                        lineText(script, script.lines[static_cast<size_t>(block.first)]);
                    std::optional<size_t> after = matchLead(first, nameOf(Directive::Desc));
                    std::string_view rest = after ? first.substr(*after) : std::string_view();
                    // A description's text may begin on the .desc line or below it. When nothing
                    // but blanks follows the directive, the next line is shown instead, if the
                    // script has one. Only this first line goes into the hover.
                    if (rest.find_first_not_of(" \t") == std::string_view::npos &&
                        block.first + 1 < static_cast<int32_t>(script.lines.size())) {
                        rest = lineText(script, script.lines[static_cast<size_t>(block.first + 1)]);
                    }
                    text += "\n\n" + std::string(rest);
                    break;
                }
            }
        }
    } else {
        for (const Token &token : view.outlines[place.index].tokens) {
            // A token's end is one past its last byte and does not count here, unlike in findUse,
            // so with two tokens side by side the cursor falls in one of them and not in both.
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
                       (view.outlines[place.index].in_desc[static_cast<size_t>(place.line)]
                            ? "text of the description"
                            : "a note");
            }
        }
    }
    if (text.empty()) {
        return nullptr;
    }
    return {{"contents", {{"kind", "markdown"}, {"value", text}}}};
}

json answerDocumentSymbols(LspServer &server, const json &params) {
    Place place;
    if (!findPlace(server, params, place, false)) {
        return json::array();
    }
    json out = json::array();
    addSymbols(*place.script, place.view->outlines[place.index].blocks, server.encoding, out);
    return out;
}

json answerWorkspaceSymbols(LspServer &server, const json &params) {
    std::string query = params.value("query", "");
    // Several open files often belong to one game; the set makes sure that a folder is searched
    // once. The workspace's root is added below if it has a game folder, so symbols can be found
    // before any map is open.
    std::set<std::string> dirs;
    for (const auto &[path, doc] : server.documents) {
        if (std::string dir = findGameDir(server, path); !dir.empty()) {
            dirs.insert(dir);
        }
    }
    if (!server.root.empty()) {
        struct stat st {};
        if (stat((server.root + "/game").c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
            dirs.insert(server.root);
        }
    }
    json out = json::array();
    for (const std::string &dir : dirs) {
        const GameView &view = viewGame(server, dir);
        for (size_t i = 0; i < view.game.scripts.size(); i++) {
            const Script &script = view.game.scripts[i];
            // Here the query must match the map's name in its own case, while addOptionSymbols
            // ignores the case of ASCII letters. A map that does not match still has its options
            // searched.
            if (script.map.find(query) != std::string::npos) {
                out.push_back(
                    {{"name", script.map},
                     {"kind", 2},
                     {"location", {{"uri", scriptUri(view, script)}, {"range", lineStart(0)}}}});
            }
            addOptionSymbols(view, script, view.outlines[i].blocks, query, out);
        }
    }
    return out;
}

json answerFolding(LspServer &server, const json &params) {
    Place place;
    if (!findPlace(server, params, place, false)) {
        return json::array();
    }
    const Outline &outline = place.view->outlines[place.index];
    json out = json::array();
    // The editor's rows are worked out once for the script and shared by both calls. The outline
    // keeps conditions apart from the other blocks, so they need a call of their own.
    std::vector<int32_t> rows = findClientLines(*place.script);
    addFolds(*place.script, rows, outline.blocks, out);
    addFolds(*place.script, rows, outline.conds, out);
    return out;
}

json answerSemanticTokens(LspServer &server, const json &params) {
    Place place;
    if (!findPlace(server, params, place, false)) {
        return {{"data", json::array()}};
    }
    const Script &script = *place.script;
    // A copy, because the names are added to it and the view's outline must stay as it is. Uses
    // count from 1 and tokens from 0, so line and columns are each brought down by one.
    std::vector<Token> tokens = place.view->outlines[place.index].tokens;
    for (const NameUse &use : usesOf(place)) {
        tokens.push_back(Token{use.line - 1, static_cast<size_t>(use.col - 1),
                               static_cast<size_t>(use.end_col - 1),
                               isVariable(use) ? TokenType::variable : TokenType::map});
    }
    // The covering test and the deltas below both need the tokens in the order of the text. The
    // sort is stable, so when an outline token and a name start at the same byte, the outline's
    // token stays first and is the one kept.
    std::stable_sort(tokens.begin(), tokens.end(), [](const Token &a, const Token &b) {
        return a.line != b.line ? a.line < b.line : a.start < b.start;
    });
    std::vector<int32_t> rows = findClientLines(script);
    json data = json::array();
    int32_t last_line = 0;
    int32_t last_start = 0;
    int32_t covered_line = -1;
    size_t covered_to = 0;
    for (const Token &token : tokens) {
        if (token.line == covered_line && token.start < covered_to) {
            continue; // tokens may not overlap
        }
        std::string_view s = lineText(script, script.lines[static_cast<size_t>(token.line)]);
        size_t end = std::min(token.end, s.size());
        // Up to a CR alone, where the editor's line ends.
        size_t cr = s.substr(0, end).find('\r', token.start);
        end = cr == std::string_view::npos ? end : cr;
        int32_t row = rows[static_cast<size_t>(token.line)];
        int32_t start = unitsBefore(s, token.start, server.encoding);
        // A lone CR inside the line starts a new row for the editor, so neither rows nor a count
        // from the line's start is right behind it. makeRange works out the true row and
        // character; other lines keep the cheaper values from above.
        if (s.find('\r') != std::string_view::npos) {
            json from = makeRange(script, token.line + 1, static_cast<int32_t>(token.start) + 1,
                                  static_cast<int32_t>(token.start) + 1, server.encoding)["start"];
            row = from["line"].get<int32_t>();
            start = from["character"].get<int32_t>();
        }
        int32_t length = end > token.start ? unitsBefore(s.substr(token.start), end - token.start,
                                                         server.encoding)
                                           : 0;
        // An empty token is dropped before it can mark anything as covered or move last_line and
        // last_start, so the next token is still measured from the last one really sent.
        if (length <= 0) {
            continue;
        }
        covered_line = token.line;
        covered_to = end;
        // Positions are sent relative to the token before, and the character only when both share
        // a row. Tokens at row 2 character 0, row 2 character 5 and row 4 character 3 become 2,0
        // then 0,5 then 2,3. Length, type and modifiers follow, making five numbers for each.
        int32_t delta_line = row - last_line;
        data.push_back(delta_line);
        data.push_back(delta_line == 0 ? start - last_start : start);
        data.push_back(length);
        data.push_back(codeOf(token.type));
        data.push_back(token.type == TokenType::trap ? 1 : 0);
        last_line = row;
        last_start = start;
    }
    return {{"data", data}};
}

json answerCodeActions(LspServer &server, const json &params) {
    Place place;
    if (!findPlace(server, params, place, false)) {
        return json::array();
    }
    const json &range = params.at("range");
    // The request counts lines from 0 and findings from 1. Only lines are compared, so a cursor
    // anywhere on a line brings up the actions for each finding on it.
    int64_t first = range.at("start").at("line").get<int64_t>() + 1;
    int64_t last = range.at("end").at("line").get<int64_t>() + 1;
    json actions = json::array();
    const GameView &view = *place.view;
    bool repairs = false;
    for (const Finding &finding : view.analysis.findings) {
        if (finding.file != place.script->file) {
            continue;
        }
        // This stands before the test of the range on purpose: the repair of the whole map is
        // offered wherever the cursor is, as long as one repairable finding exists in the file.
        repairs = repairs || std::find(repairable.begin(), repairable.end(), finding.check) !=
                                 repairable.end();
        if (finding.line >= first && finding.line <= last) {
            addFindingActions(server, place, finding, actions);
        }
    }
    const std::vector<int32_t> &blanks = view.analysis.blank_fixes[place.index];
    if (repairs || !blanks.empty()) {
        std::string fixed = fixedText(*place.script, blanks);
        // The repair is offered only if it would change something, as an edit that writes the same
        // text back would be of no use.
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

json answerCodeLens(LspServer &server, const json &params) {
    Place place;
    if (!findPlace(server, params, place, false)) {
        return json::array();
    }
    json out = json::array();
    addLenses(server, *place.view, *place.script, place.view->outlines[place.index].blocks, out);
    return out;
}

json answerExecuteCommand(LspServer &server, const json &params) {
    const json &arguments = params.value("arguments", json::array());
    // The shape is checked in full before anything is read: the number of arguments first, then
    // their types, so the two get calls below cannot fail. The arguments are the script's URI and
    // a line from 1, just as addLenses puts them into the lens.
    if (params.value("command", "") != "kem.previewFromHere" || arguments.size() != 2 ||
        !arguments[0].is_string() || !arguments[1].is_number_integer()) {
        throw RpcError{-32602, "kem-check lsp runs kem.previewFromHere with a map and a line"};
    }
    std::string path = uriToPath(arguments[0].get<std::string>());
    std::string dir = findGameDir(server, path);
    size_t index = 0;
    const Script *script =
        dir.empty() ? nullptr : findViewScript(viewGame(server, dir), path, &index);
    int64_t line = arguments[1].get<int64_t>();
    // The game may have changed since the lens was drawn, so the line is checked against the
    // script as it is now. The test for less than 1 comes before the cast, which would turn a
    // negative line into a huge number.
    if (script == nullptr || line < 1 || static_cast<size_t>(line) > script->lines.size()) {
        throw RpcError{-32602, "no such line in the game"};
    }
    // The editor opens the page; its answer is not waited for.
    server.out.push_back(json{{"jsonrpc", "2.0"},
                              {"id", "kem-preview-" + std::to_string(server.next_request++)},
                              {"method", "window/showDocument"},
                              {"params",
                               {{"uri", previewAddress(dir, script->file, line)},
                                {"external", true},
                                {"takeFocus", true}}}}
                             .dump());
    // Null answers the command itself. The request to show the page waits in server.out under an
    // id of its own, whose running number keeps one preview request apart from the next.
    return nullptr;
}
