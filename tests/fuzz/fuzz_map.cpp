// Draws the story map of arbitrary bytes as game/start.kem. Property: the
// DOT text is UTF-8 throughout (Graphviz reads it so) and holds no character
// that would act on a terminal it is shown on.
#include "check/game.hpp"
#include "check/lint.hpp"
#include "check/map.hpp"
#include "fuzz_support.hpp"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > 1 << 16) {
        return 0;
    }
    Game game;
    // A folder that does not exist: every jump leads to a missing map.
    game.dir = "/nonexistent/kem-fuzz-map";
    Script script;
    script.map = "start";
    script.file = "game/start.kem";
    script.path = game.dir + "/" + script.file;
    script.text.assign(reinterpret_cast<const char *>(data), size);
    size_t nul = script.text.find('\0');
    if (nul != std::string::npos) {
        script.text.resize(nul);
        script.has_nul = true;
    }
    script.read = true;
    script.lines = splitScript(script.text);
    game.scripts.push_back(std::move(script));

    Analysis analysis = analyseGame(game);
    char *buffer = nullptr;
    size_t length = 0;
    FILE *out = open_memstream(&buffer, &length);
    require(out != nullptr, "fuzz_map", "no memory stream");
    writeMap(out, game, analysis);
    fclose(out);
    std::string dot(buffer, length);
    free(buffer);
    require(isUtf8(dot), "fuzz_map", "DOT text that is not UTF-8");
    require(isTerminalSafe(dot, true), "fuzz_map", "DOT text holds a terminal control");
    return 0;
}
