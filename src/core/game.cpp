#include "core/game.hpp"

GameState game;

ResumePoint currentPoint() {
    ResumePoint point = game.run;
    point.player_name = game.player_name;
    point.digest = game.digest;
    point.key_count = game.key_count;
    point.history = game.history;
    return point;
}
