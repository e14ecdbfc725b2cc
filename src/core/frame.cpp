// The frames of runs and their pools: every run frees what it took, and
// what a finished run leaves for the next ones is only short labels and
// small buffers, a few of each, so no long text outlives its run.
#include "core/frame.hpp"

#include "core/Word.hpp"
#include "core/interp.hpp"

#include <cstdlib>
#include <cstring>

PosList *newPosList() {
    auto *list = static_cast<PosList *>(malloc(sizeof(PosList)));
    list->count = 0;
    list->cap = 0;
    list->items = nullptr;
    return list;
}

int addPos(PosList *list, int32_t start, int32_t end) {
    if (list->count == list->cap) {
        // Doubling: a menu of many options costs time in proportion.
        int32_t cap = list->cap > 0 ? list->cap * 2 : 8;
        auto *items =
            static_cast<Pos *>(realloc(list->items, sizeof(Pos) * static_cast<size_t>(cap)));
        if (items == nullptr) {
            // An option without its body would be a menu that does not do
            // what its script says: the run ends, as for a text of a run
            // without its memory. The old entries stay usable.
            game.runner_out_of_memory = 1;
            return 0;
        }
        list->items = items;
        list->cap = cap;
    }
    list->items[list->count] = Pos{start, end, 0};
    list->count += 1;
    return 0;
}

int clearPosList(PosList *list) {
    free(list->items);
    list->items = nullptr;
    list->count = 0;
    list->cap = 0;
    return 0;
}

int freePosList(PosList *list) {
    if (list == nullptr) {
        return 0;
    }
    free(list->items);
    free(list);
    return 0;
}

namespace runner {

bool reserveText(Text &t, size_t n) {
    if (t.len + n < t.cap) {
        return true;
    }
    size_t cap = t.cap > 0 ? t.cap : 64;
    while (cap <= t.len + n) {
        cap *= 2;
    }
    auto *data = static_cast<char *>(realloc(t.data, cap));
    if (data == nullptr) {
        // Dropping characters one at a time would crawl through a long line
        // and show a text cut short: every run ends instead.
        game.runner_out_of_memory = 1;
        return false;
    }
    t.data = data;
    t.cap = cap;
    return true;
}

// Labels of menus left, kept for the next menus: a game that goes round a
// menu would otherwise allocate every label again each time (the explorer
// does so hundreds of thousands of times). Only short ones are kept, and
// only a few, so a long label never stays in memory. Only an allocator's
// cache: no step of a game depends on what it holds, so it stays out of
// GameState.
constexpr int spare_label_room = 64;
constexpr size_t spare_label_cap = 256;
Word *spare_labels[spare_label_room];
int spare_label_count = 0;

// Frees a label, or keeps it for takeLabel.
void dropLabel(Word *label) {
    if (label != nullptr && label->cap <= spare_label_cap && spare_label_count < spare_label_room) {
        spare_labels[spare_label_count++] = label;
        return;
    }
    freeWord(label);
}

// A new label holding text, as newWord(32) and setWord would make it but
// for its spare room; the caller owns it (freeWord releases it).
Word *takeLabel(const char *text) {
    size_t n = strlen(text);
    if (spare_label_count > 0 && spare_labels[spare_label_count - 1]->cap > n) {
        Word *label = spare_labels[--spare_label_count];
        memcpy(label->data, text, n);
        memset(label->data + n, 0, label->cap - n);
        label->len = n;
        return label;
    }
    Word *label = newWord(32);
    setWord(label, text);
    return label;
}

// Empties a menu's labels as clearWordList does, keeping the slots when
// there are no more than clearWordList would make anew.
void emptyLabels(WordList *labels) {
    if (labels->items == nullptr || labels->cap != labels->step) {
        clearWordList(labels);
        return;
    }
    for (int i = 0; i < labels->count; i++) {
        dropLabel(labels->items[i]);
        labels->items[i] = nullptr;
    }
    labels->count = 0;
    labels->cursor = 0;
}

// What finished runs leave to the next ones: their emptied menus and their
// texts' buffers. Every option taken runs its body as a run of its own;
// with these, starting one allocates nothing once a few have run. Runs end
// in the reverse order of their start, so the spares are a stack.
struct Spare {
    WordList *labels;
    PosList *positions;
    Text texts[3];
};
constexpr int spare_room = 16;
// A longer buffer is freed with its run: a long description must not stay
// in memory for the rest of the game. Like the spare labels, only an
// allocator's cache, outside GameState.
constexpr size_t spare_text_cap = 4096;
Spare spares[spare_room];
int spare_count = 0;

Text spareText(Text &t) {
    if (t.cap > spare_text_cap) {
        free(t.data);
        return Text{};
    }
    return Text{t.data, 0, t.cap};
}

Frame::Frame(const char *t, int32_t start, int32_t e)
    : text(t), end(e), pos(start), outer(game.innermost_frame) {
    game.innermost_frame = this;
    if (spare_count > 0) {
        Spare &spare = spares[--spare_count];
        labels = spare.labels;
        positions = spare.positions;
        condText = spare.texts[0];
        cmdText = spare.texts[1];
        layoutText = spare.texts[2];
    } else {
        labels = newWordList(8);
        positions = newPosList();
    }
}

Frame::~Frame() {
    game.innermost_frame = outer;
    if (spare_count < spare_room && labels->items != nullptr && labels->cap == labels->step) {
        emptyLabels(labels);
        positions->count = 0;
        spares[spare_count++] = Spare{
            labels, positions, {spareText(condText), spareText(cmdText), spareText(layoutText)}};
        return;
    }
    free(condText.data);
    free(cmdText.data);
    free(layoutText.data);
    freeWordList(labels);
    freePosList(positions);
}

} // namespace runner
