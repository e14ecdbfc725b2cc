// What kem-play's front-end tells its reader, one event at a time, and the
// two writers that put events on standard output: plain text for a person,
// one JSON object a line for a program. The front-end (play/display.cpp)
// knows nothing of either form.
#pragma once

#include "core/Word.hpp"

#include <string_view>

enum class EventKind {
    name,     // text: a .name line
    desc,     // text: a description
    greeting, // text: the greeting after the name prompt
    message,  // text: a message of the game shell
    menu,     // labels: the options offered
    choice,   // number: the option taken, from 1
    undo,     // the last choice was taken back
    restart,  // the game starts again
    wait,     // kem would wait for a key here
    ask,      // a person at the terminal is about to type a choice
    answered, // the terminal echoed the Return of a line typed at it
    end,      // reason, text (the map): the game is over
};

struct Event {
    EventKind kind;
    std::string_view text = {};
    const WordList *labels = nullptr;
    int number = 0;
    const char *reason = nullptr;
    // The person at the terminal sees prompts: a wait shows "<continue>", and
    // a choice they typed is not written again.
    bool prompting = false;
};

// The two writers. Neither flushes: the front-end flushes before it waits.
void writePlainEvent(const Event &event);
void writeJsonEvent(const Event &event);
