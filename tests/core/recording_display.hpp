// A display that records what the game shows and answers menus from a
// scripted list of choices, so the runner and the game loop run without a
// terminal.
#pragma once

#include <deque>
#include <functional>
#include <string>
#include <vector>

struct Recorder {
    // Every call, in order: "name: <text>", "desc: <text>",
    // "menu: <label>|<label>...", "continue", "message: <text>",
    // "greeting: <text>", "key", "title", "panes", "erase".
    std::vector<std::string> calls;
    std::deque<int> choices; // 0-based answers to the menus, in order
    std::string player_name;
    bool waits_are_keys = true; // do waits count as keys read by the player
    bool record_erase = false;  // erases are noise for most tests
    // Called after a menu has been recorded and before its answer is taken
    // from choices, so a test can act in the middle of a run (edit a map
    // file, add choices).
    std::function<void()> on_menu;
    // Called after a "continue" or a "key" has been recorded, as the moment
    // the player presses the key.
    std::function<void()> on_key;
    // Answers to the protocol's questions, from 1, in order; once they run
    // out, the last answer of each question. Recorded as "question: <text>".
    std::deque<int> answers;
    // What the player asks for at each ending's message (choice_undo,
    // choice_restart), in order; once they run out, nothing. An ending's
    // wait is recorded as "key", as any last wait.
    std::deque<int> ending_keys;
    // The option each menu was asked on (firstHighlight), in order.
    std::vector<int> highlights;
};

extern Recorder recorder;

// Thrown by a menu when the scripted choices have run out, so a test of a
// looping menu ends instead of spinning.
struct OutOfChoices {};

// Clears the recorder, the pacing counter, the variables and game.go_map.
void resetGame();
