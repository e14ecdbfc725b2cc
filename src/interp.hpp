// The script runner.
#pragma once

#include <cstdint>

constexpr int RUN_END = 0;
constexpr int RUN_BREAK = 1;
constexpr int RUN_EXIT = 10;
constexpr int RUN_GO = 20;
constexpr int RUN_DIE = 30;
constexpr int RUN_WIN = 40;

// The body of one option: text[start, end).
struct Pos {
    int32_t start;
    int32_t end;
    int32_t hasBreak;
};

struct PosList {
    int32_t count;
    Pos *items;
};

PosList *newPosList();
int addPos(PosList *list, int32_t start, int32_t end);
int clearPosList(PosList *list);
int freePosList(PosList *list);

// Loads a whole file plus one NUL into *buffer and returns its size with the
// NUL. Returns -1, leaving *buffer null, for a path that is not a readable
// regular file or whose text would not fit 32-bit positions.
int32_t readfile(char **buffer, const char *path);

int parse_r(const char *text, int32_t start, int32_t end);

// 1 (the default): parse_r takes stretches of plain text at once. 0: every
// character goes through the plain step; the differential test compares.
extern int runner_stretches;
