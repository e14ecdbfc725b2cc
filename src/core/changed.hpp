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

// The same for a save file the player named (path, as they gave it): its
// offer says where it is from, and a file of other scripts than the game's
// is told by both digests before its replay is.
void offerFile(const ResumePoint &saved, const std::string &path, std::vector<SavedOffer> &offers,
               std::string &note);

// The game's slots (core/slots.hpp) onto offers, the newest first, each as
// "Load " and its line; a slot of changed scripts is replayed when chosen.
void offerSlots(std::vector<SavedOffer> &offers);

// What every program does with the save it finds as it starts, decided
// here once; each program only tells it, in its own way (kem on screen,
// kem-play on standard error, the page in its news line), and kem and the
// page offer the game after the title where kem-play continues it at once.
enum class SaveUse {
    none,      // no save there: a new game
    offer,     // a save of this game: offered, replayed first by label when
               // its scripts changed since
    set_aside, // no save of this version: moved beside it as NAME.bad,
               // never trusted, and a new game
    refused,   // no regular file: left alone, and the game not saved over it
};

// The use of a save as loadResumePoint read it.
SaveUse judgeSave(SaveRead read);

// The save found at the start and what was done with it.
struct FoundSave {
    SaveUse use = SaveUse::none;
    // offer: the game to continue on the scripts as they are now, as
    // "Continue as NAME" (then "(the game has changed since)" when its
    // scripts changed, or "at the last menu it reached" when their replay
    // stopped short); none when that replay reached no menu.
    std::vector<SavedOffer> offers;
    // offer: its scripts were not the game's, and replay is how they were
    // replayed on these.
    bool changed = false;
    ChangedReplay replay;
    // The save is left as it is, and game.save.dir set to -1 so that no
    // game is saved over it: one refused, or one that is no save and could
    // not be moved aside (it may be all there is of a game).
    bool left_alone = false;
    // set_aside and refused: what the reader found there.
    std::string why;
    // What the player is told, as lines ending in a newline ("" for
    // nothing): a save set aside or refused, a changed game whose replay
    // stopped short.
    std::string told;
};

// Reads the save of game.save and acts on what it finds: one that is no
// save is moved aside; one that cannot be, and something that is no regular
// file, are left alone (left_alone); one of changed scripts is replayed. where names the save to
// the player (its path), or is empty where the player knows it by no path (the page's).
FoundSave findSave(const std::string &where);
