#include "core/game.hpp"

GameState game;

const std::string &gameDigest() {
    if (game.digest.empty()) {
        game.digest = digestScripts(".");
    }
    return game.digest;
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
