#include "core/init.hpp"

#include "core/VarTable.hpp"
#include "core/Word.hpp"
#include "core/display.hpp"
#include "core/fifo.hpp"
#include "core/interp.hpp"
#include "core/string.hpp"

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
MapCache *map_cache = nullptr;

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

// A map's text as the loader gave it, freed however its run is left (a
// text from map_cache stays the cache's).
struct LoadedMap {
    char *buffer = nullptr; // the text when the loader read it here
    const char *text = nullptr;
    int32_t size = -1; // with the added NUL; below 0 when nothing was loaded
    LoadedMap() = default;
    LoadedMap(const LoadedMap &) = delete;
    LoadedMap &operator=(const LoadedMap &) = delete;
    ~LoadedMap() {
        free(buffer);
    }
};

void readMapFile(LoadedMap &map, const char *name) {
    char *path = setStringF(nullptr, "%s/%s.kem", "game", name);
    if (!isUnsafeMapName(name) && fileExists(path)) {
        map.size = readfile(&map.buffer, path);
        map.text = map.buffer;
    }
    free(path);
}

} // namespace

const std::string *cacheMap(const char *name) {
    auto [it, added] = map_cache->texts.try_emplace(name);
    if (added) {
        LoadedMap file;
        readMapFile(file, name);
        if (file.size >= 0) {
            it->second.assign(file.buffer, static_cast<size_t>(file.size));
        }
    }
    return it->second.empty() ? nullptr : &it->second;
}

namespace {

// Loads game/<go_map>.kem. A map that cannot be loaded (missing, unreadable,
// or named outside the game folder) is the end of the game: the player is
// told, and false returned.
bool loadMap(LoadedMap &map) {
    char *path = setStringF(nullptr, "%s/%s.kem", "game", go_map);
    if (map_cache == nullptr) {
        readMapFile(map, go_map);
    } else if (const std::string *text = cacheMap(go_map)) {
        map.text = text->data();
        map.size = static_cast<int32_t>(text->size());
    }
    if (map.size < 0) {
        char *message = setStringF(nullptr, "Could not load %s, press a key to quit :S\n", path);
        showMessage(message);
        free(message);
        game_end = GameEnd::missing;
        waitKey();
        is_running = 0;
    }
    free(path);
    return map.size >= 0;
}

// What the game does once a run has ended: after a jump the player reads
// the last screen before the next map; an ending ends the game.
void actOnResult(int result) {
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
}

// The guard against maps that never wait: it watches the series of runs
// in which the player gave no key.
struct StuckGuard {
    std::vector<std::string> keyless_starts; // how each run of the series began
    std::string map;                         // the map of the current run
    std::string start;                       // how the current run began
    unsigned long keys_before = 0;
};

void startRun(StuckGuard &guard) {
    guard.map = go_map;
    guard.start = describeStart(go_map);
    guard.keys_before = key_count;
}

// After a run: a run without keys that began as one of its series did, or
// a series too long, is a map that never waits; the player is told. Returns
// 1 when the game must end here.
int checkStuck(StuckGuard &guard) {
    if (key_count != guard.keys_before) {
        guard.keyless_starts.clear();
        return 0;
    }
    const std::vector<std::string> &starts = guard.keyless_starts;
    if (std::find(starts.begin(), starts.end(), guard.start) == starts.end() &&
        starts.size() + 1 < static_cast<size_t>(max_keyless_runs)) {
        guard.keyless_starts.push_back(std::move(guard.start));
        return 0;
    }
    guard.keyless_starts.clear();
    // A run that jumped has already named the next map; the one to fix, and
    // to run again, is the one that repeated.
    go_map = setStringF(go_map, "%s", guard.map.c_str());
    return reportStuckMap();
}

} // namespace

int runGameLoop() {
    StuckGuard guard;
    while (is_running) {
        LoadedMap map;
        if (!loadMap(map)) {
            break;
        }
        startRun(guard);
        int result = parse_r(map.text, 0, map.size);
        eraseDesc();
        actOnResult(result);
        if (!is_running || checkStuck(guard) != 0) {
            break;
        }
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
