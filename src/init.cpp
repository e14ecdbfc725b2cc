#include "init.hpp"

#include "VarTable.hpp"
#include "Word.hpp"
#include "display.hpp"
#include "fifo.hpp"
#include "interp.hpp"
#include "string.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

char *go_map = nullptr;
int is_running = 0;
int game_mode = 0;
GameEnd game_end = GameEnd::none;
int stuck_ends_game = 0;

int isUnsafeMapName(const char *name) {
    const char *part = name;
    for (;;) {
        const char *slash = strchr(part, '/');
        size_t len = slash != nullptr ? static_cast<size_t>(slash - part) : strlen(part);
        if (len == 2 && part[0] == '.' && part[1] == '.') {
            return 1;
        }
        if (slash == nullptr) {
            return 0;
        }
        part = slash + 1;
    }
}

namespace {

constexpr const char *death_message =
    "It seems you've kicked the bucket in some manner or another - good luck next time!";
constexpr const char *victory_message = "Congratulations, victory is yours!";

// A run is known by the map and the variables it started with: one that
// starts as an earlier run of the same unbroken series without keys did will
// do the same again, so the game would never wait.
std::string describeStart(const char *map) {
    char *vars = snapshotVars(global_variables);
    std::string start = std::string(map) + '\n' + vars;
    free(vars);
    return start;
}

// Tells the player that the map never waits. Returns 1 when the game must
// end here.
int reportStuckMap() {
    char *message = setStringF(
        nullptr, "game/%s.kem never waits for a key:\nit would run again and again without end.\n",
        go_map);
    if (!stuck_ends_game) {
        message = catString(message, "Fix the map, then press a key to run it again.\n");
    }
    showMessage(message);
    free(message);
    if (stuck_ends_game) {
        game_end = GameEnd::stuck;
        is_running = 0;
        return 1;
    }
    waitKey();
    return 0;
}

void showEnding(const char *message, GameEnd end) {
    showContinue();
    showMessage(message);
    game_end = end;
    waitKey();
    is_running = 0;
}

} // namespace

int runGameLoop() {
    std::vector<std::string> keyless_starts; // the runs of the series so far
    while (is_running) {
        char *path = setStringF(nullptr, "%s/%s.kem", "game", go_map);
        char *text = nullptr;
        int32_t size = -1;
        if (!isUnsafeMapName(go_map) && fileExists(path)) {
            size = readfile(&text, path);
        }
        if (size < 0) {
            char *message =
                setStringF(nullptr, "Could not load %s, press a key to quit :S\n", path);
            showMessage(message);
            free(message);
            free(path);
            game_end = GameEnd::missing;
            waitKey();
            is_running = 0;
            break;
        }
        free(path);

        std::string map = go_map;
        std::string start = describeStart(go_map);
        unsigned long keys_before = key_count;
        int result = RUN_END;
        {
            // Frees the text however the run is left.
            struct Text {
                char *data;
                ~Text() {
                    free(data);
                }
            } loaded{text};
            result = parse_r(loaded.data, 0, size);
        }
        eraseDesc();

        switch (result) {
        case RUN_GO:
            showContinue();
            break;
        case RUN_DIE:
            showEnding(death_message, GameEnd::die);
            break;
        case RUN_WIN:
            showEnding(victory_message, GameEnd::win);
            break;
        default:
            break;
        }
        if (!is_running) {
            break;
        }
        if (key_count != keys_before) {
            keyless_starts.clear();
            continue;
        }
        if (std::find(keyless_starts.begin(), keyless_starts.end(), start) !=
                keyless_starts.end() ||
            keyless_starts.size() + 1 >= static_cast<size_t>(max_keyless_runs)) {
            keyless_starts.clear();
            // A run that jumped has already named the next map; the one to
            // fix, and to run again, is the one that repeated.
            go_map = setStringF(go_map, "%s", map.c_str());
            if (reportStuckMap() != 0) {
                break;
            }
            continue;
        }
        keyless_starts.push_back(std::move(start));
    }
    return 0;
}

int runInit() {
    showTitle();
    drawPanes();

    Word *name = newWord(16);
    readName(name);
    char *greeting = setStringF(nullptr, "Welcome, %s!\n", name->data);
    drawGreeting(greeting);
    free(greeting);
    waitKey();
    freeWord(name);

    go_map = setStringF(go_map, "%s", "start");
    runGameLoop();
    return 0;
}

int runMainLoop() {
    game_mode = 0;
    is_running = 1;
    go_map = nullptr;
    while (is_running) {
        if (game_mode == 0) {
            runInit();
        }
    }
    return 0;
}
