// A changed game is replayed from its start: the variables and screen the
// save kept at its last run are those of the old scripts, and only the
// choices mean the same on the new ones. A point made here holds the
// choices as the new scripts took them, so resuming it replays exactly.
#include "core/changed.hpp"

#include "core/display.hpp"
#include "core/game.hpp"
#include "core/init.hpp"
#include "core/slots.hpp"

#include <algorithm>

namespace {

// The game from its start with the choices given, as a point to resume.
ResumePoint pointFromStart(const std::string &player, const std::vector<int> &choices,
                           const std::vector<std::string> &labels) {
    // This writes the shared game, not only the point: after a replay game.player_name is the
    // player of the save, whether or not that save is then resumed.
    game.player_name = player;
    ResumePoint point = freshPoint();
    point.player_name = player;
    point.digest = gameDigest();
    point.choices = choices;
    point.history = choices;
    point.labels = labels;
    // Keeps one label for each choice: 5 choices with 3 labels get two empty labels at the end,
    // and labels beyond the last choice are dropped.
    point.labels.resize(choices.size());
    return point;
}

} // namespace

// Runs the saved choices through checkPoint and reads what came of them from game.history and
// lastReplayedMenu. The result is one of three: another game, a replay that reached the end of the
// choices, or a stop, with a point at the last menu when one was reached. The replay runs in the
// shared game, whose history is left empty.
ChangedReplay replayChangedGame(const ResumePoint &saved) {
    ChangedReplay result;
    result.choice_count = saved.history.size();
    ResumePoint whole = pointFromStart(saved.player_name, saved.history, saved.labels);
    whole.key_count = saved.key_count;
    const bool reached = checkPoint(whole, true);
    // Copied before the clear below: the points built further on take the choices as the new
    // scripts made them, not as the save lists them.
    const std::vector<int> made = game.history;
    const std::vector<std::string> made_labels = game.history_labels;
    const ReplayedMenu menu = lastReplayedMenu();
    game.history.clear();
    game.history_labels.clear();
    // A save whose labels are all empty gives nothing to compare by name, so it is not judged to
    // be of another game.
    const bool has_labels = std::any_of(saved.labels.begin(), saved.labels.end(),
                                        [](const std::string &label) { return !label.empty(); });
    // Tested before reached: choices can fit the menus of another game by number alone, so a
    // replay that ran to its end is still turned down when no label was matched.
    if (has_labels && menu.reached && menu.named == 0) {
        result.other_game = true;
        result.stopped_choice = 1;
        result.map = "start";
        return result;
    }
    if (reached) {
        result.reached = true;
        result.has_menu = true;
        result.point = pointFromStart(saved.player_name, made, made_labels);
        result.point.key_count = saved.key_count;
        result.point.highlight = saved.highlight;
        return result;
    }
    // menu.made choices went through, so the one that stopped the replay is the next, counted from
    // 1: with 4 made, choice 5.
    result.stopped_choice = menu.made + 1;
    result.map = menu.map;
    result.line = menu.line;
    result.fitted = menu.fitted;
    if (!menu.reached) {
        return result;
    }
    // The smaller of the two counts, so that the ranges copied below do not run past the end of
    // made.
    const auto before = static_cast<long>(std::min(menu.made, made.size()));
    result.has_menu = true;
    result.point =
        pointFromStart(saved.player_name, std::vector<int>(made.begin(), made.begin() + before),
                       std::vector<std::string>(made_labels.begin(), made_labels.begin() + before));
    // The keys are counted anew by the replay: the save's count was of
    // the longer game.
    result.point.key_count = static_cast<unsigned long>(before);
    const size_t next = menu.made;
    // The choice after the cut, counted from 0: the new scripts' own if they made one, else the
    // save's, else 0. With 4 made out of 9 saved and made holding just those 4, it is
    // saved.history[4], the fifth choice.
    result.point.highlight = next < made.size()            ? made[next]
                             : next < saved.history.size() ? saved.history[next]
                                                           : 0;
    return result;
}

std::string describeStop(const ChangedReplay &replay) {
    if (replay.other_game) {
        return "It is a saved game of another game: not one of its choices names an option "
               "here.\n";
    }
    std::string where = "game/" + replay.map + ".kem";
    if (replay.line > 0) {
        where += " line " + std::to_string(replay.line);
    }
    std::string text = "The game has changed since it was saved: its replay stopped at choice " +
                       std::to_string(replay.stopped_choice) + " of " +
                       std::to_string(replay.choice_count) + ", at the menu of " + where;
    text += replay.fitted ? " (the game goes another way after it).\n"
                          : " (no option there fits it).\n";
    return text;
}

// False means that nothing was resumed because no menu was reached or the player did not choose to
// continue; otherwise the result is that of resumeGame.
bool playSaved(const ResumePoint &saved) {
    if (saved.digest == gameDigest()) {
        return resumeGame(saved);
    }
    ChangedReplay replay = replayChangedGame(saved);
    if (replay.reached) {
        return resumeGame(replay.point);
    }
    showMessage(describeStop(replay).c_str());
    if (!replay.has_menu) {
        return false;
    }
    // Answers count from 1 in the order of the labels, so whatever is not the first one declines.
    if (askLabels({"Continue at the last menu it reached", "Start a new game"}) != 1) {
        return false;
    }
    game.is_running = 1;
    return resumeGame(replay.point);
}

namespace {

std::string autosaveLabel(const ResumePoint &saved) {
    return "Continue as " + saved.player_name;
}

// The offer of a save of changed scripts, as replay found it.
void offerReplayed(ChangedReplay replay, const std::string &name, bool autosave,
                   std::vector<SavedOffer> &offers, std::string &note) {
    if (replay.reached) {
        offers.push_back({.label = name + " (the game has changed since)",
                          .point = std::move(replay.point),
                          .autosave = autosave});
        return;
    }
    // Added to note, not put in its place, so that what offerFile wrote there stays in front. The
    // text is made before the point is moved out of replay.
    note += describeStop(replay);
    if (replay.has_menu) {
        offers.push_back({.label = name + " at the last menu it reached",
                          .point = std::move(replay.point),
                          .autosave = autosave});
    }
}

void offerSave(const ResumePoint &saved, const std::string &name, bool autosave,
               std::vector<SavedOffer> &offers, std::string &note) {
    if (saved.digest == gameDigest()) {
        offers.push_back({.label = name, .point = saved, .autosave = autosave});
        return;
    }
    offerReplayed(replayChangedGame(saved), name, autosave, offers, note);
}

} // namespace

// When the digests differ, note first names both of them; offerSave then replays the save and may
// add where it stopped.
void offerFile(const ResumePoint &saved, const std::string &path, std::vector<SavedOffer> &offers,
               std::string &note) {
    if (saved.digest != gameDigest()) {
        note += path + " was saved from other scripts than this game's (" + saved.digest +
                ", these are " + gameDigest() + ").\n";
    }
    offerSave(saved, "Continue as " + saved.player_name + " from " + path, false, offers, note);
}

// Every path ends in continueFrom: with the saved game when it can be played, else with here, the
// game the player came from.
void switchToSaved(const ResumePoint &saved, const ResumePoint &here) {
    if (saved.digest == gameDigest()) {
        // Checked first: a hand-made file may lead nowhere.
        continueFrom(checkPoint(saved, false) ? saved : here);
        return;
    }
    ChangedReplay replay = replayChangedGame(saved);
    if (replay.reached) {
        noteNews("The saved game is played on scripts changed since it was saved.");
        continueFrom(replay.point);
        return;
    }
    std::string told = "The saved game is of other scripts than this game's (" + saved.digest +
                       ", these are " + gameDigest() + ").\n" + describeStop(replay);
    showMessage(told.c_str());
    // With no menu to offer there is no question to hold the message on the screen, so a key is
    // waited for instead.
    if (!replay.has_menu) {
        waitKey();
    } else if (askLabels({"Continue at the last menu it reached", "Go back to the game"}) == 1) {
        continueFrom(replay.point);
        return;
    }
    continueFrom(here);
}

void offerSlots(std::vector<SavedOffer> &offers) {
    for (Slot &slot : listSlots()) {
        std::string label = "Load " + describeSlot(slot);
        // A slot of other scripts is only marked, not replayed, so listing many slots does not run
        // the game once for each. The digest is read before the point is moved out below.
        if (slot.point.digest != gameDigest()) {
            label += " (the game has changed since)";
        }
        offers.push_back({.label = std::move(label), .point = std::move(slot.point)});
    }
}

SaveUse judgeSave(SaveRead read) {
    switch (read) {
    case SaveRead::ok:
        return SaveUse::offer;
    case SaveRead::damaged:
        return SaveUse::set_aside;
    case SaveRead::not_file:
        return SaveUse::refused;
    case SaveRead::none:
        break;
    }
    return SaveUse::none;
}

namespace {

// The words of a save that could not be read: what the reader found and
// where it went.
std::string tellSetAside(const FoundSave &found, const std::string &where,
                         const std::string &unmoved) {
    // left_alone picks the wording, so it must be set before this is called; unmoved is used only
    // in this case.
    if (found.left_alone) {
        return (where.empty() ? "The saved game" : where) + " could not be read (" + found.why +
               ") nor set aside (" + unmoved + "); it is left as it is.\n";
    }
    return "The saved game could not be read: " + (where.empty() ? "it" : where) + " is no save (" +
           found.why + "); " +
           (where.empty() ? "it is kept aside" : "it is kept as " + where + ".bad") +
           ", and a new game starts.\n";
}

} // namespace

// Reads the save that game.save names; where serves only for the wording and may be empty. When a
// file is there that can be neither read nor set aside, game.save.dir becomes -1 so that no later
// save is written over it.
FoundSave findSave(const std::string &where) {
    FoundSave found;
    ResumePoint point;
    found.use = judgeSave(
        loadResumePointAt(game.save.dir, game.save.name, game.save.limit, point, found.why));
    switch (found.use) {
    case SaveUse::none:
        break;
    case SaveUse::offer:
        found.changed = point.digest != gameDigest();
        if (!found.changed) {
            found.offers.push_back(
                {.label = autosaveLabel(point), .point = point, .autosave = true});
            break;
        }
        found.replay = replayChangedGame(point);
        // Passes a copy of the replay, since offerReplayed moves the point out of its own:
        // found.replay stays whole for the caller.
        offerReplayed(found.replay, autosaveLabel(point), true, found.offers, found.told);
        break;
    case SaveUse::set_aside: {
        // Kept for whoever wants to look; never trusted.
        std::string unmoved;
        if (!setSaveAsideAt(game.save.dir, game.save.name, unmoved)) {
            found.left_alone = true;
            game.save.dir = -1;
        }
        found.told = tellSetAside(found, where, unmoved);
        break;
    }
    case SaveUse::refused:
        // Nothing but kem writes there: left alone, and no game saved over it.
        found.left_alone = true;
        game.save.dir = -1;
        found.told = (where.empty() ? "The saved game" : where) + " is " + found.why +
                     "; it is left as it is.\n";
        break;
    }
    return found;
}
