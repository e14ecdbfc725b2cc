// Growable text buffers, lists of them, and splitting.
#pragma once

#include <cstddef>

// A text that grows by a fixed step. Every byte from data[len] to the end
// of the buffer is zero, so data is always a terminated string. A Word of
// size 0 has no buffer (data is null) until text is set or appended.
struct Word {
    size_t cap;  // bytes in data
    size_t len;  // bytes of text, before the zeros
    size_t step; // what addchar grows by, and what clearWord shrinks back to
    char *data;
};

// An owning list of Words with a read cursor that rewinds when it runs out.
struct WordList {
    size_t cap;  // slots in items
    size_t step; // slots added when full, and kept by clearWordList
    int cursor;  // the next item readWordList gives
    int count;   // items held
    Word **items;
};

// A new empty Word of cap and step size (0 or less: no buffer, step 0);
// null without the memory for the record (without the memory for its
// buffer, a Word of cap 0 that asks again as it grows).
Word *newWord(int size);
// Releases the Word and its text (null is allowed); returns 0.
int freeWord(Word *word);
// Empties the Word back to cap = step. Returns 0, or 1 when there was no
// memory for it: the Word is then as it was.
int clearWord(Word *word);
// Appends c, growing by step when the text and its terminator would not fit
// (by one byte for a Word of step 0). Returns 0, or 1 when there was no
// memory: c is then dropped.
int addchar(Word *word, char c);
// 1 when the Word's text equals text, else 0; a Word without a buffer reads
// as "".
int isWord(const Word *word, const char *text);
// Appends src's text to dst; dst's cap becomes the sum of both caps. Returns
// 0, or 1 when there was no memory: dst is then as it was.
int catWords(Word *dst, const Word *src);
// Appends text (despite the name: an empty Word is set to it); cap grows by
// the text's length plus one. Returns 0, or 1 without memory (Word unchanged).
int setWord(Word *word, const char *text);

// A new empty list of size slots and step (0 or less: no slots, step 0).
WordList *newWordList(int size);
// Releases the list and every Word it holds (null is allowed); returns 0.
int freeWordList(WordList *list);
// Takes word into the list, which then owns it. Returns 0, or 1 when there
// was no memory for the slot: the word is then still the caller's.
int addWordList(WordList *list, Word *word);
// Frees every Word and leaves the list empty with step slots, cursor at 0.
// Returns 0, or 1 when the new slots could not be had: the list is then
// empty with none, and addWordList makes room afresh.
int clearWordList(WordList *list);
// The item at the cursor, which moves on; at the end, null, and the cursor
// goes back to the first item. The Word stays the list's.
Word *readWordList(WordList *list);

// Appends to list the pieces of text between delim bytes (an empty text
// gives one empty piece), each a new Word of step 0 that the list owns.
// Returns 0; without the memory for a piece, the pieces before it are
// added and game.runner_out_of_memory is set, which ends the run.
int explodeString(WordList *list, char delim, const char *text);
