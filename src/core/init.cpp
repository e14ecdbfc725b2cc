#include "core/init.hpp"

#include "core/VarTable.hpp"
#include "core/Word.hpp"
#include "core/changed.hpp"
#include "core/display.hpp"
#include "core/fifo.hpp"
#include "core/game.hpp"
#include "core/interp.hpp"
#include "core/story.hpp"
#include "core/string.hpp"
#include "core/text.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <new>
#include <string>
#include <unistd.h>
#include <vector>

ResumePoint freshPoint() {
    ResumePoint point;
    point.map = "start";
    point.pane = Pane::greeting;
    point.pane_text = "Welcome, " + game.player_name + "!\n";
    return point;
}

bool isUnsafeMapName(const char *name) {
    const char *part = name;
    for (;;) {
        const char *slash = strchr(part, '/');
        size_t len = slash != nullptr ? static_cast<size_t>(slash - part) : strlen(part);
        if (len == 2 && part[0] == '.' && part[1] == '.') {
            return true;
        }
        if (slash == nullptr) {
            return false;
        }
        part = slash + 1;
    }
}

namespace {

// A run is known by the map and the variables it started with: one that
// starts as an earlier run of the same unbroken series without keys did will
// do the same again, so the game would never wait. A variable stands for its
// name by its node: nodes leave the table only with the table, and a new
// table (an undo, a restart) begins a new series. Sorted by node, equal
// tables give equal lists, with no text formatted on every run.
struct RunStart {
    std::string map;
    std::vector<std::pair<const Var *, int>> vars; // those not 0
    bool operator==(const RunStart &) const = default;
};

void describeStart(RunStart &start, const char *map) {
    start.map = map;
    start.vars.clear();
    const VarTable *table = game.variables;
    for (int i = 0; table != nullptr && i < table->nbuckets; i++) {
        for (const Var *var = table->buckets[i]; var != nullptr; var = var->next) {
            if (var->value != 0) {
                start.vars.emplace_back(var, var->value);
            }
        }
    }
    std::sort(start.vars.begin(), start.vars.end(), [](const auto &a, const auto &b) {
        return std::less<const Var *>()(a.first, b.first);
    });
}

// Tells the player that the map never waits. Returns 1 when the game must
// end here.
int reportStuckMap() {
    char *message = setStringF(
        nullptr, "game/%s.kem never waits for a key:\nit would run again and again without end.\n",
        game.go_map);
    if (!game.stuck_ends_game) {
        message = catString(message, "Fix the map, then press a key to run it again.\n");
    }
    showMessage(message);
    free(message);
    if (game.stuck_ends_game) {
        game.end = GameEnd::stuck;
        game.is_running = 0;
        return 1;
    }
    waitKey();
    return 0;
}

void showEnding(const char *message, GameEnd end) {
    showContinue();
    showMessage(message);
    game.end = end;
    if (replayEndsAtEnding() && game.request != Request::none) {
        return; // a check of a save that stands at this ending
    }
    if (isReplaying()) {
        waitKey(); // a replay that leads here led nowhere
        game.is_running = 0;
        return;
    }
    // The game stays saved at the message, with the choice that led here,
    // until the player leaves it: a hang-up here keeps undo for the next
    // start. Taken back, the next menu saves again.
    saveGame();
    waitEnding();
    if (game.request != Request::none) {
        return; // taken back, or a new game: the game loop acts on it
    }
    removeSave();
    game.is_running = 0;
}

// A map's text as the loader gave it, freed however its run is left (a
// text from the watch's cache stays the cache's).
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

// The end of a game whose map cannot be loaded, or run in the memory left.
void reportUnloadable(const char *path) {
    char *message = setStringF(nullptr, "Could not load %s, press a key to quit :S\n", path);
    showMessage(message);
    free(message);
    game.end = GameEnd::missing;
    waitKey();
    game.is_running = 0;
}

// Reads game/<name>.kem into map; map.size stays below 0 when it cannot be.
void loadMapText(LoadedMap &map, const char *name) {
#ifdef __EMSCRIPTEN__
    // The page's file system holds names in UTF-8, as the exporter escaped
    // them, and only the maps it was given: no link leads anywhere.
    std::string file = "game/" + escapeFileName(name) + ".kem";
    const char *folder = nullptr;
#else
    std::string file = std::string("game/") + name + ".kem";
    // A link may lead to another map, never out of the game folder.
    const char *folder = "game";
#endif
    if (!isUnsafeMapName(name) && fileExists(file.c_str())) {
        map.size = readMapFile(&map.buffer, file.c_str(), folder);
        map.text = map.buffer;
    }
#ifndef __EMSCRIPTEN__
    if (map.size >= 0 && game.save.dir >= 0) {
        noteMapLoaded(file);
    }
#endif
}

} // namespace

const std::string *cacheMap(const char *name) {
    auto [it, added] = run_watch->maps->texts.try_emplace(name);
    if (added) {
        LoadedMap file;
        loadMapText(file, name);
        if (file.size >= 0) {
            it->second.assign(file.buffer, static_cast<size_t>(file.size));
        }
    }
    return it->second.empty() ? nullptr : &it->second;
}

namespace {

// Loads game/<game.go_map>.kem. A map that cannot be loaded (missing,
// unreadable, or named outside the game folder) is the end of the game: the
// player is told, and false returned.
bool loadMap(LoadedMap &map) {
    if (run_watch == nullptr || run_watch->maps == nullptr) {
        loadMapText(map, game.go_map);
    } else if (const std::string *text = cacheMap(game.go_map)) {
        map.text = text->data();
        map.size = static_cast<int32_t>(text->size());
    }
    if (map.size < 0) {
        // Named only here: formatting the path on every run showed in the
        // explorer's profile.
        char *path = setStringF(nullptr, "%s/%s.kem", "game", game.go_map);
        reportUnloadable(path);
        free(path);
    }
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
    std::vector<RunStart> keyless_starts; // how each run of the series began
    RunStart start;                       // how the current run began
    unsigned long keys_before = 0;
};

void startRun(StuckGuard &guard) {
    describeStart(guard.start, game.go_map);
    guard.keys_before = game.key_count;
}

// After a run: a run without keys that began as one of its series did, or
// a series too long, is a map that never waits; the player is told. Returns
// 1 when the game must end here.
int checkStuck(StuckGuard &guard) {
    if (game.key_count != guard.keys_before) {
        guard.keyless_starts.clear();
        return 0;
    }
    const std::vector<RunStart> &starts = guard.keyless_starts;
    if (std::find(starts.begin(), starts.end(), guard.start) == starts.end() &&
        starts.size() + 1 < static_cast<size_t>(max_keyless_runs)) {
        guard.keyless_starts.push_back(guard.start);
        return 0;
    }
    guard.keyless_starts.clear();
    // A run that jumped has already named the next map; the one to fix, and
    // to run again, is the one that repeated.
    game.go_map = setStringF(game.go_map, "%s", guard.start.map.c_str());
    return reportStuckMap();
}

// How the run about to start begins, for resume points: the map, the
// variables, the screen and the pacing count.
void beginRun() {
    ResumePoint &run = game.run;
    run.choices.clear();
    game.story.at_run = game.story.pieces.size();
    if (!game.keeps_resume_points) {
        return;
    }
    run.map = game.go_map;
    run.variables.clear();
    for (int b = 0; b < game.variables->nbuckets; b++) {
        for (const Var *v = game.variables->buckets[b]; v != nullptr; v = v->next) {
            run.variables.emplace_back(v->name, v->value);
        }
    }
    std::sort(run.variables.begin(), run.variables.end());
    game.run_changed = true;
    run.has_name = game.screen.has_name;
    run.name_line = game.screen.name_line;
    run.pane = game.screen.pane;
    run.pane_text = game.screen.pane_text;
    run.desc_count = game.desc_count;
}

// Returns false when a replay must give up (see Replay::keyless_runs).
bool countReplayedRun() {
    int &runs = game.replay.keyless_runs;
    if (!isReplaying()) {
        runs = 0;
        return true;
    }
    runs += 1;
    if (runs <= 4 * max_keyless_runs) {
        return true;
    }
    stopReplay();
    game.request = Request::failed;
    return false;
}

// The resume point one choice shorter than the game as it stands: within
// the map being run when a choice was made there, else replayed from the
// start of the game. With no choice made yet, the same menu again.
ResumePoint undoPoint() {
    ResumePoint point = currentPoint();
    if (!point.choices.empty()) {
        // The menu comes back on the option taken back.
        point.highlight = point.choices.back();
        point.choices.pop_back();
        point.history.pop_back();
        point.labels.pop_back();
        return point;
    }
    if (point.history.empty()) {
        return point;
    }
    ResumePoint start = freshPoint();
    start.history = point.history;
    start.labels = point.labels;
    start.highlight = start.history.back();
    start.history.pop_back();
    start.labels.pop_back();
    start.choices = start.history;
    start.key_count = point.key_count;
    return start;
}

// The point before the index-th choice of the game: replayed from its
// start, the menu back on the option taken there.
ResumePoint rewindPoint(size_t index) {
    ResumePoint start = freshPoint();
    start.history.assign(game.history.begin(), game.history.begin() + static_cast<long>(index));
    start.highlight = game.history[index];
    start.choices = start.history;
    start.key_count = game.key_count;
    return start;
}

// What the player is told of choices taken back from the index-th on.
std::string tellTakenBack(size_t index) {
    const size_t count = game.history.size() - index;
    std::string label = index < game.history_labels.size()
                            ? std::string(trimPadding(game.history_labels[index]))
                            : std::string();
    if (label.empty()) {
        return count == 1 ? "Taken back: one choice"
                          : "Taken back: " + std::to_string(count) + " choices";
    }
    std::string line = "Taken back: " + label;
    if (count > 1) {
        line += " (and " + std::to_string(count - 1) + " more)";
    }
    return line;
}

// Puts the game where point's run began and replays its choices (check:
// only to see that they lead to a menu; by_label: by the labels point
// keeps, on scripts that changed since).
void startFrom(const ResumePoint &point, bool check, bool by_label = false) {
    if (game.variables != nullptr) {
        freeVarTable(game.variables);
        freeVarTable(game.special_variables);
    }
    newVarTables();
    for (const auto &[name, value] : point.variables) {
        setVar(game.variables, name.c_str(), value);
    }
    game.go_map = setStringF(game.go_map, "%s", point.map.c_str());
    game.screen = Screen{.has_name = point.has_name,
                         .name_line = point.name_line,
                         .pane = point.pane,
                         .pane_text = point.pane_text};
    game.desc_count = point.desc_count;
    game.highlight = point.highlight;
    const auto before = point.history.size() - point.choices.size();
    auto kept_end = point.history.begin() + static_cast<long>(before);
    // Of the history the last save wrote, what stays.
    size_t same = static_cast<size_t>(
        std::mismatch(game.history.begin(), game.history.end(), point.history.begin(), kept_end)
            .first -
        game.history.begin());
    game.history_kept = std::min(game.history_kept, same);
    game.run_changed = true;
    game.history.assign(point.history.begin(), kept_end);
    game.history_labels.assign(before, std::string());
    for (size_t i = 0; i < before && i < point.labels.size(); i++) {
        game.history_labels[i] = point.labels[i];
    }
    game.end = GameEnd::none;
    game.is_running = 1;
    game.request = Request::none;
    game.playing = true;
    std::vector<std::string> labels;
    if (by_label && point.labels.size() == point.history.size()) {
        labels.assign(point.labels.begin() + static_cast<long>(before), point.labels.end());
    }
    startReplay(point.choices, check, point.key_count, by_label ? &labels : nullptr);
}

// A game from the greeting, with the name the player gave.
void startFresh() {
    ResumePoint point = freshPoint();
    std::string before = game.go_map != nullptr ? game.go_map : "";
    bool named = game.go_map != nullptr;
    startFrom(point, false);
    stopReplay();
    // The first map is named once the greeting has been read: a game that
    // ends while it is on screen ends where it stood.
    if (named) {
        game.go_map = setStringF(game.go_map, "%s", before.c_str());
    } else {
        free(game.go_map);
        game.go_map = nullptr;
    }
    showGreeting(point.pane_text.c_str());
    waitKey();
    game.go_map = setStringF(game.go_map, "%s", "start");
    game.story.at_game = game.story.pieces.size();
}

// A new game on a clean screen, saved at once: a player who quits at its
// greeting comes back to it, never to the game left.
void restartGame() {
    cutStory(0);
    game.screen = Screen{};
    game.highlight = 0;
    game.last_menu = MenuTaken{};
    game.history.clear();
    game.history_labels.clear();
    game.history_kept = 0;
    game.run = freshPoint();
    game.run_changed = true;
    saveGame();
    drawPanes();
    startFresh();
}

// Acts on what the player asked for at a menu. Returns false when the game
// loop must stop.
bool actOnRequest() {
    Request request = game.request;
    game.request = Request::none;
    switch (request) {
    case Request::undo: {
        // A point within the map being run replays that run; any other,
        // the game from its first map.
        const bool within_run = !game.run.choices.empty();
        ResumePoint point = undoPoint();
        if (!game.history.empty()) {
            noteNews(tellTakenBack(game.history.size() - 1));
        }
        cutStory(within_run ? game.story.at_run : game.story.at_game);
        startFrom(point, false);
        return true;
    }
    case Request::rewind: {
        ResumePoint point = rewindPoint(game.rewind_to);
        noteNews(tellTakenBack(game.rewind_to));
        cutStory(game.story.at_game);
        startFrom(point, false);
        return true;
    }
    case Request::restart:
        restartGame();
        return true;
    case Request::load: {
        ResumePoint here = currentPoint();
        ResumePoint loaded = std::move(game.loaded);
        game.loaded = ResumePoint{};
        switchToSaved(loaded, here);
        return true;
    }
    case Request::reached:
    case Request::failed:
    case Request::quit:
    case Request::none:
        break;
    }
    game.request = request;
    game.is_running = 0;
    return false;
}

// The story so far of a game brought back from point, as far as the start
// of its run: its every choice replayed from the greeting, drawing nothing.
// A replay that does not get there leaves the story empty.
void rebuildStory(const ResumePoint &point) {
    cutStory(0);
    if (!game.story.kept) {
        return;
    }
    ResumePoint start = freshPoint();
    tellStory({.kind = EventKind::greeting, .text = start.pane_text}, false);
    tellStory({.kind = EventKind::wait}, false);
    game.story.at_game = game.story.pieces.size();
    start.history = point.history;
    start.choices = point.history;
    startFrom(start, true);
    runGameLoop();
    const bool reached = game.request == Request::reached;
    game.request = Request::none;
    stopReplay();
    cutStory(reached ? game.story.at_run : 0);
}

} // namespace

bool checkPoint(const ResumePoint &point, bool by_label) {
    game.player_name = point.player_name;
    bool reached = false;
    if (point.choices.size() <= point.history.size()) {
        startFrom(point, true, by_label);
        runGameLoop();
        reached = game.request == Request::reached;
    }
    game.request = Request::none;
    game.playing = false;
    stopReplay();
    game.key_count = 0;
    game.desc_count = 0;
    game.screen = Screen{};
    return reached;
}

void continueFrom(const ResumePoint &point) {
    game.player_name = point.player_name;
    startFrom(point, false);
}

bool resumeGame(const ResumePoint &point) {
    if (!checkPoint(point, false)) {
        return false;
    }
    rebuildStory(point);
    startFrom(point, false);
    drawPanes();
    runGameLoop();
    return true;
}

namespace {

// A run during which a text of the front-end, the protocol or a save could
// not get its memory (std::bad_alloc) is left as the runner leaves one
// whose own text could not: the game ends at once, as for a map that
// cannot be loaded, and no program ends by an exception.
template <typename Run> int runCatchingMemory(Run run) {
    try {
        return run();
    } catch (const std::bad_alloc &) {
        stopReplay();
        game.runner_out_of_memory = 1;
        return RUN_END;
    }
}

} // namespace

void runGameLoop() {
    resumeGameLoop(nullptr);
}

void resumeGameLoop(RunsCopy *runs) {
    StuckGuard guard;
    while (game.is_running) {
        LoadedMap map;
        int result = RUN_END;
        if (runs != nullptr) {
            // A run begun before: the choice about to be made resets the guard.
            startRun(guard);
            result = runCatchingMemory([runs] { return resumeRuns(runs); });
            runs = nullptr;
        } else {
            if (!loadMap(map)) {
                break;
            }
            startRun(guard);
            beginRun();
            result = runCatchingMemory([&map] { return parse_r(map.text, 0, map.size); });
        }
        if (result == RUN_STOP) {
            if (!actOnRequest()) {
                break;
            }
            guard = StuckGuard{};
            continue;
        }
        game.run_last_end = result;
        clearDesc();
        noteRunEnd();
        if (game.runner_out_of_memory != 0) {
            char *path = setStringF(nullptr, "game/%s.kem", game.go_map);
            reportUnloadable(path);
            free(path);
            break;
        }
        actOnResult(result);
        if (game.request != Request::none) {
            if (!actOnRequest()) {
                break;
            }
            guard = StuckGuard{};
            continue;
        }
        if (!game.is_running || checkStuck(guard) != 0 || !countReplayedRun()) {
            break;
        }
    }
    // A replay that ended the game led nowhere.
    if (isReplaying()) {
        stopReplay();
        game.request = Request::failed;
    }
}

namespace {

// The front-end ended the game before it began (its input is gone): the
// game loop is not entered, and the program's main loop ends.
bool stopsBeforeGame() {
    if (game.request != Request::quit) {
        return false;
    }
    game.is_running = 0;
    return true;
}

// The name prompt, the greeting, then the game from the map "start".
void playNewGame() {
    Word *name = newWord(16);
    readName(name);
    game.player_name = name->data;
    freeWord(name);
    if (stopsBeforeGame()) {
        return;
    }
    startFresh();
    runGameLoop();
}

} // namespace

int runInit() {
    showTitle();
    if (stopsBeforeGame()) {
        return 0;
    }
    drawPanes();
    playNewGame();
    return 0;
}

int askLabels(const std::vector<std::string> &texts) {
    WordList *labels = newWordList(static_cast<int>(texts.size()));
    for (const std::string &text : texts) {
        Word *label = newWord(16);
        setWord(label, text.c_str());
        addWordList(labels, label);
    }
    int number = offerChoices(labels);
    freeWordList(labels);
    return number;
}

namespace {

// A new game over a save that holds one replaces it: the player says so
// first.
bool confirmNewGame(const SavedOffer &autosave) {
    if (autosave.point.history.empty()) {
        return true;
    }
    std::string note = "A new game replaces the game of " + autosave.point.player_name +
                       " saved here. Start a new game?\n";
    showMessage(note.c_str());
    return askLabels({"No", "Yes"}) == 2;
}

} // namespace

void runOffer(const std::vector<SavedOffer> &offers, const char *note) {
    showTitle();
    drawPanes();
    if (note != nullptr) {
        showMessage(note);
    }
    std::vector<std::string> labels;
    for (const SavedOffer &offer : offers) {
        labels.push_back(offer.label);
    }
    labels.emplace_back("Start a new game");
    for (;;) {
        const auto number = static_cast<size_t>(askLabels(labels));
        if (stopsBeforeGame()) {
            return;
        }
        game.is_running = 1;
        // The note and the offer are no part of the story.
        cutStory(0);
        if (number <= offers.size()) {
            if (playSaved(offers[number - 1].point) || stopsBeforeGame()) {
                return;
            }
            break;
        }
        if (offers.empty() || !offers.front().autosave || confirmNewGame(offers.front())) {
            break;
        }
        clearDesc();
        if (note != nullptr) {
            showMessage(note);
        }
    }
    cutStory(0);
    clearDesc();
    playNewGame();
}

int askBeforeTitle(const char *note, std::initializer_list<const char *> labels) {
    drawPanes();
    showMessage(note);
    WordList *list = newWordList(static_cast<int>(labels.size()));
    for (const char *text : labels) {
        Word *label = newWord(16);
        setWord(label, text);
        addWordList(list, label);
    }
    int number = offerChoices(list);
    freeWordList(list);
    clearDesc();
    return number;
}

void runMainLoop() {
    game.mode = 0;
    game.is_running = 1;
    // A save that led nowhere may have named a map already.
    free(game.go_map);
    game.go_map = nullptr;
    while (game.is_running) {
        if (game.mode == 0) {
            runInit();
        }
    }
}
