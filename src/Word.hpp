// Growable text buffers, lists of them, and splitting.
#pragma once

#include <cstddef>

// A text that grows by a fixed step. Every byte from data[len] to the end
// of the buffer is zero, so data is always a terminated string.
struct Word {
    size_t cap;
    size_t len;
    size_t step;
    char *data;
};

// An owning list of Words with a read cursor that rewinds when it runs out.
struct WordList {
    size_t cap;
    size_t step;
    int cursor;
    int count;
    Word **items;
};

Word *newWord(int size);
int freeWord(Word *word);
int clearWord(Word *word);
int addchar(Word *word, char c);
int isWord(const Word *word, const char *text);
int catWords(Word *dst, const Word *src);
int setWord(Word *word, const char *text);

WordList *newWordList(int size);
int freeWordList(WordList *list);
int addWordList(WordList *list, Word *word);
int clearWordList(WordList *list);
Word *readWordList(WordList *list);

int explodeString(WordList *list, char delim, const char *text);
