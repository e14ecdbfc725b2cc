// The one game of the program, and its saves: the file a game is saved in
// always holds the game as it stood at a menu (or an ending's message)
// where a save worked, and the player is told each time saves start to fail.
#include "core/game.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <unistd.h>

GameState game;

const std::string &gameDigest() {
    if (game.digest.empty()) {
        long long bytes = 0;
        game.script_stamps.clear();
        game.digest = digestScripts(".", &bytes, &game.script_stamps);
        game.save.limit = saveLimit(bytes);
    }
    return game.digest;
}

void noteMapLoaded(const std::string &path) {
    if (game.digest.empty()) {
        return;
    }
    std::string name = path.substr(path.find('/') + 1);
    auto stamp = game.script_stamps.find(name);
    if (stamp == game.script_stamps.end()) {
        // A map in a folder below game/ is no part of the digest; a new map
        // of game/ is.
        if (name.find('/') == std::string::npos) {
            game.digest.clear();
        }
        return;
    }
    if (!(stampScript(path.c_str()) == stamp->second)) {
        game.digest.clear();
    }
}

ResumePoint currentPoint() {
    ResumePoint point = game.run;
    point.player_name = game.player_name;
    point.digest = gameDigest();
    point.key_count = game.key_count;
    point.history = game.history;
    point.labels = game.history_labels;
    point.highlight = game.highlight;
    return point;
}

void noteSaveResult(bool saved, const std::string &why) {
    if (!saved && game.save_problem.empty()) {
        game.save_news = true;
    }
    // A failure is never without its words: they are what marks it.
    game.save_problem = saved ? std::string() : why.empty() ? "it could not be written" : why;
}

void saveGame() {
    if (game.save.dir < 0) {
        return;
    }
    // The run keeps what the save needs beside its history; the history
    // itself is never copied, and only what changed since the last save is
    // written.
    ResumePoint &point = game.run;
    point.player_name = game.player_name;
    point.digest = gameDigest();
    point.key_count = game.key_count;
    point.highlight = game.highlight;
    game.history_kept = std::min(game.history_kept, game.history.size());
    bool saved = false;
    std::string why;
    try {
        saved = writeSave(game.save, point, game.history, game.history_kept, game.run_changed, why,
                          &game.history_labels);
    } catch (const std::bad_alloc &) {
        // A save too large for the memory left is a save that failed; the
        // game goes on, and the next save is whole.
        closeSaveWriter(game.save);
        why = strerror(ENOMEM);
    }
    if (saved) {
        game.history_kept = game.history.size();
        game.run_changed = false;
    }
    noteSaveResult(saved, why);
}

void finishGameSave() {
    if (game.save.fd >= 0) {
        ResumePoint &point = game.run;
        point.player_name = game.player_name;
        point.digest = gameDigest();
        point.key_count = game.key_count;
        point.highlight = game.highlight;
        // The program is ending: nobody is left to tell of a failure, and
        // the file then holds the game as its last save wrote it.
        std::string why;
        finishSave(game.save, point, game.history, why, &game.history_labels);
    }
}

void removeSave() {
    if (game.save.dir < 0) {
        return;
    }
    closeSaveWriter(game.save);
    unlinkat(game.save.dir, game.save.name.c_str(), 0);
    game.history_kept = 0;
    game.run_changed = true;
}
