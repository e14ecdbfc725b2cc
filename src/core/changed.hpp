// A saved game whose scripts changed since it was saved: its choices are
// made again on the scripts as they are now, from the start of the game,
// each by its label where that label still names one option of its menu
// and by its number where it does not. The game is never taken further
// than the save went, and never told to be where the scripts do not lead.
#pragma once

#include "core/init.hpp"
#include "core/resume.hpp"

#include <string>
#include <vector>

// What the replay of a changed game found.
struct ChangedReplay {
    // Every choice led on to a menu: point is the saved game on the new
    // scripts, at the menu the choices reach.
    bool reached = false;
    // point is a game at a menu: when reached, and when the replay got as
    // far as a menu, the game at the last menu it reached, the choice it
    // could not make highlighted.
    bool has_menu = false;
    ResumePoint point;
    // Where a replay that was not reached stopped: the choice (from 1) of
    // the save's choices, how many it has, the map and line of that
    // choice's menu (line 0: not known), and whether an option fitted
    // the choice there (when one did, the game went another way after it).
    size_t stopped_choice = 0;
    size_t choice_count = 0;
    std::string map;
    int line = 0;
    bool fitted = false;
    // A save of another game: it has labels, and not one of its choices
    // named an option of this game's menus. Nothing is offered of it.
    bool other_game = false;
};

// Replays saved on the game as it is now, drawing nothing. The game is left
// as before a game (nothing set but what the replay needs).
ChangedReplay replayChangedGame(const ResumePoint &saved);

// What the player is told when a changed game's replay stopped: the choice,
// the map and the line, as one line ending in a newline.
std::string describeStop(const ChangedReplay &replay);

// Plays saved to its end and returns true: resumed where its scripts are
// the game's, else replayed as a changed game; when that replay stops
// short, the player is told where and offered its last menu or a new game.
// Returns false, having played nothing, when a new game is to start.
bool playSaved(const ResumePoint &saved);

// At a menu, the game saved in place of the one under way (here): at once
// when its scripts are the game's; else replayed as a changed game, and
// when that stops short, the player told where and offered its last menu
// or the game under way. Called from within the game loop.
void switchToSaved(const ResumePoint &saved, const ResumePoint &here);

// The offer of the autosave found at the start, onto offers: "Continue as
// NAME", replayed first when the scripts changed (then "(the game has
// changed since)", or, when the replay stopped short, the last menu it
// reached, with why in note). Nothing is offered when the replay reached
// no menu; note then says why.
void offerAutosave(const ResumePoint &saved, std::vector<SavedOffer> &offers, std::string &note);

// The same for a save file the player named (path, as they gave it): its
// offer says where it is from, and a file of other scripts than the game's
// is told by both digests before its replay is.
void offerFile(const ResumePoint &saved, const std::string &path, std::vector<SavedOffer> &offers,
               std::string &note);

// The game's slots (core/slots.hpp) onto offers, the newest first, each as
// "Load " and its line; a slot of changed scripts is replayed when chosen.
void offerSlots(std::vector<SavedOffer> &offers);
