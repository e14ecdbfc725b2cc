// The lenses over each option: what the explorer found of it once it has
// finished, and a command that opens kem-check preview's page at the
// option, on the fewest choices that reach it. The page is on 127.0.0.1.
#include "check/lsp_answers.hpp"
#include "check/preview.hpp"

#include <algorithm>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>

using nlohmann::json;

namespace {

// What the explorer found of an option: the menus that show it, and the
// endings on the fewest choices through it.
std::string describeOption(const GameView &view, const Script &script, int32_t line) {
    const std::vector<OptionMet> &met = view.report.options_met;
    auto found = std::find_if(met.begin(), met.end(), [&](const OptionMet &o) {
        return o.file == script.file && o.line == line;
    });
    std::string title = found == met.end() || found->states == 0
                            ? "never shown"
                            : "shown in " + std::to_string(found->states) +
                                  (found->states == 1 ? " state" : " states");
    std::set<std::string> ends;
    for (const ExploreEnding &ending : view.report.endings) {
        for (const WalkStep &step : ending.steps) {
            if (step.map == script.map && step.line == line) {
                ends.insert(std::string(endName(ending.end)));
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
    char *real = realpath(dir.c_str(), nullptr);
    std::string folder = real != nullptr ? real : dir;
    free(real);
    std::string uri = pathToUri("/" + file + ":" + std::to_string(line));
    return "http://127.0.0.1:" + std::to_string(defaultPort(folder)) +
           "/?at=" + uri.substr(std::string_view("file:///").size());
}

void addLenses(const LspServer &server, const GameView &view, const Script &script,
               const std::vector<Block> &blocks, json &out) {
    for (const Block &block : blocks) {
        if (block.kind == BlockKind::option) {
            int32_t line = block.first + 1;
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
    return nullptr;
}
