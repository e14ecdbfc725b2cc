#include "core/Word.hpp"

#include "core/game.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>

// A Word of step 0 (the pieces of explodeString) only ever grows through
// setWord or catWords. Should addchar still be used on one, it grows by a
// single byte so that it never writes past its buffer.
static size_t growthOf(const Word *word) {
    return word->step > 0 ? word->step : 1;
}

Word *newWord(int size) {
    size_t bytes = size > 0 ? static_cast<size_t>(size) : 0;
    Word *word = static_cast<Word *>(malloc(sizeof(Word)));
    if (word == nullptr) {
        return nullptr;
    }
    word->step = bytes;
    word->len = 0;
    // No bytes means no buffer at all, rather than whatever malloc(0) gives.
    word->data = bytes > 0 ? static_cast<char *>(calloc(bytes, 1)) : nullptr;
    // A buffer that could not be had is no room: the first character asks
    // for one again instead of being written through null.
    word->cap = word->data != nullptr ? bytes : 0;
    return word;
}

int freeWord(Word *word) {
    if (word == nullptr) {
        return 0;
    }
    free(word->data);
    free(word);
    return 0;
}

int clearWord(Word *word) {
    if (word->step == 0) {
        // realloc to 0 bytes would free the block and could still return
        // null, which would read as a failure with a dangling pointer kept.
        free(word->data);
        word->data = nullptr;
        word->cap = 0;
        word->len = 0;
        return 0;
    }
    char *data = static_cast<char *>(realloc(word->data, word->step));
    if (data == nullptr) {
        // The old block is still whole and still terminated: keep it.
        puts("clearWord: realloc failed");
        return 1;
    }
    memset(data, 0, word->step);
    word->data = data;
    word->len = 0;
    word->cap = word->step;
    return 0;
}

int addchar(Word *word, char c) {
    if (word->len + 1 >= word->cap) {
        size_t growth = growthOf(word);
        char *data = static_cast<char *>(realloc(word->data, word->cap + growth));
        if (data == nullptr) {
            puts("addChar: realloc failed");
            return 1;
        }
        memset(data + word->cap, 0, growth);
        word->data = data;
        word->cap += growth;
    }
    word->data[word->len] = c;
    word->len++;
    return 0;
}

int isWord(const Word *word, const char *text) {
    // A Word of size 0 that was never set has no buffer: it reads as empty.
    const char *data = word->data != nullptr ? word->data : "";
    return strcmp(data, text) == 0 ? 1 : 0;
}

int catWords(Word *dst, const Word *src) {
    size_t cap = dst->cap + src->cap;
    size_t len = dst->len + src->len;
    if (cap == 0) {
        // Two empty Words of size 0: nothing to hold and no terminator to keep.
        return 0;
    }
    char *data = static_cast<char *>(realloc(dst->data, cap));
    if (data == nullptr) {
        // Nobody checks this result; leaving dst as it was keeps it usable.
        return 1;
    }
    if (src->len > 0) {
        memcpy(data + dst->len, src->data, src->len);
    }
    memset(data + len, 0, cap - len);
    dst->data = data;
    dst->cap = cap;
    dst->len = len;
    return 0;
}

int setWord(Word *word, const char *text) {
    size_t n = strlen(text);
    char *data = static_cast<char *>(realloc(word->data, word->cap + n + 1));
    if (data == nullptr) {
        return 1;
    }
    size_t cap = word->cap + n + 1;
    size_t len = word->len + n;
    memcpy(data + word->len, text, n + 1);
    // realloc leaves the bytes past the old capacity undefined, and the text
    // ends before them whenever the Word held spare room.
    memset(data + len, 0, cap - len);
    word->data = data;
    word->cap = cap;
    word->len = len;
    return 0;
}

WordList *newWordList(int size) {
    size_t slots = size > 0 ? static_cast<size_t>(size) : 0;
    WordList *list = static_cast<WordList *>(malloc(sizeof(WordList)));
    list->cap = slots;
    list->step = slots;
    list->cursor = 0;
    list->count = 0;
    list->items = slots > 0 ? static_cast<Word **>(calloc(slots, sizeof(Word *))) : nullptr;
    return list;
}

static void freeItems(WordList *list) {
    for (size_t i = 0; i < list->cap; i++) {
        freeWord(list->items[i]);
        list->items[i] = nullptr;
    }
}

int freeWordList(WordList *list) {
    if (list == nullptr) {
        return 0;
    }
    freeItems(list);
    free(list->items);
    free(list);
    return 0;
}

int addWordList(WordList *list, Word *word) {
    if (static_cast<size_t>(list->count) + 1 > list->cap) {
        // A list of step 0, or one whose clearWordList lost its array, still
        // has to make room for the entry.
        size_t growth = list->step > 0 ? list->step : 1;
        size_t cap = list->cap + growth;
        Word **items = static_cast<Word **>(realloc(list->items, cap * sizeof(Word *)));
        if (items == nullptr) {
            puts("addWordList: realloc failed");
            return 1;
        }
        for (size_t i = static_cast<size_t>(list->count); i < cap; i++) {
            items[i] = nullptr;
        }
        list->items = items;
        list->cap = cap;
    }
    list->items[list->count] = word;
    list->count++;
    return 0;
}

int clearWordList(WordList *list) {
    freeItems(list);
    free(list->items);
    list->items = nullptr;
    list->cursor = 0;
    list->count = 0;
    list->cap = 0;
    if (list->step == 0) {
        return 0;
    }
    Word **items = static_cast<Word **>(malloc(list->step * sizeof(Word *)));
    if (items == nullptr) {
        // The list is left empty with no array; addWordList allocates one
        // afresh and the other operations see no slots.
        puts("clearWordList: realloc failed");
        return 1;
    }
    for (size_t i = 0; i < list->step; i++) {
        items[i] = nullptr;
    }
    list->items = items;
    list->cap = list->step;
    return 0;
}

Word *readWordList(WordList *list) {
    if (list->cursor < list->count) {
        Word *word = list->items[list->cursor];
        list->cursor++;
        return word;
    }
    list->cursor = 0;
    return nullptr;
}

int explodeString(WordList *list, char delim, const char *text) {
    size_t n = strlen(text);
    size_t start = 0;
    // A piece left out would change what a condition says, so a lack of
    // memory ends the run that asked, as for any text of a run
    // (game.runner_out_of_memory); the pieces already added stay.
    // Each piece is copied out so that setWord sees a terminated text.
    char *piece = static_cast<char *>(malloc(n + 1));
    if (piece == nullptr) {
        game.runner_out_of_memory = 1;
        return 0;
    }
    for (size_t i = 0; i <= n; i++) {
        if (i < n && text[i] != delim) {
            continue;
        }
        memcpy(piece, text + start, i - start);
        piece[i - start] = '\0';
        Word *word = newWord(0);
        if (word == nullptr || setWord(word, piece) != 0 || addWordList(list, word) != 0) {
            // The list did not take it, so it is still ours.
            freeWord(word);
            game.runner_out_of_memory = 1;
            break;
        }
        start = i + 1;
    }
    free(piece);
    return 0;
}
