// The story as plain text, written once: kem-play's output, kem's
// story-so-far pager and transcript, and the page's download all come from
// writePlainEvent, so that a reader meets the same text everywhere. A name
// is a heading, each description a paragraph, a blank line wherever kem
// would wait.
//
// The story so far (game.story) is kept by the protocol of the display as
// the game is played or replayed, one piece an event, so that a resumed or
// rewound game shows what led to it.
#pragma once

#include "core/Word.hpp"

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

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

// Where plain text goes, and what the writer remembers of what it wrote:
// how many newlines end it (none, one, or more) and whether its last line
// was a name. The file, when set, is written (never flushed); else the
// text is appended to. Neither is owned.
struct PlainWriter {
    FILE *file = nullptr;
    std::string *text = nullptr;
    int trailing_newlines = 2; // as if after a blank line: it never opens with one
    bool after_name = false;
};

// Writes one event as plain text.
void writePlainEvent(PlainWriter &writer, const Event &event);

// One event's text in the story so far, with the writer's state before it,
// so that the story can be cut back to any piece.
struct StoryPiece {
    std::string text;
    // For a choice taken: its index in game.history.
    int choice = -1;
    int trailing_newlines = 2;
    bool after_name = false;
};

struct Story {
    // Set by a front-end that shows or saves the story; the others (the
    // explorer above all) keep nothing.
    bool kept = false;
    std::vector<StoryPiece> pieces;
    PlainWriter writer; // its state only: each piece is written on its own
    // Pieces when the first map of the game began (after the greeting), and
    // when the map being run began.
    size_t at_game = 0;
    size_t at_run = 0;
    // Where kem appends the session as it is played (--transcript); not
    // owned. Null: no transcript.
    FILE *transcript = nullptr;
    PlainWriter transcript_writer;
};

// Adds the event to the story so far when it is kept, and, when live (not
// replayed), writes it to the transcript.
void tellStory(const Event &event, bool live);

// Writes the event to the transcript only: a screen drawn again.
void tellTranscript(const Event &event);

// The same as tellStory for a choice taken, from 0, the index-th of the game's history.
void tellChoice(int chosen, size_t index, bool live);

// Drops the pieces from the piece `size` on, as if never written.
void cutStory(size_t size);

// The story so far as one text.
std::string storyText();

// Writes what the transcript holds to its file; false when that failed.
bool flushTranscript();
