#include "core/game.hpp"

GameState game;
