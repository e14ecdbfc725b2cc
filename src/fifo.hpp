// Small file-system layer: existence, guarded delete, extensions, listings.
#pragma once

// Declares path checks and a directory listing kept as a singly linked chain of entries, reached
// through a Dir.
constexpr char ENTRY_OTHER = 0;
constexpr char ENTRY_FILE = 1;
constexpr char ENTRY_DIRECTORY = 2;

struct DirEntry {
    char *name;
    char kind;
    DirEntry *next;
};

struct Dir {
    char *path;
    int flags;
    DirEntry *first;
    DirEntry *cursor;
};

Dir *openDir(const char *path, int flags);
DirEntry *readDir(Dir *dir);
int closeDir(Dir *dir);
// The game loop calls readfile only when this is nonzero; zero ends the game as GameEnd::missing.
int fileExists(const char *path);
int deleteFile(const char *path);
int hasExtension(const char *path, const char *ext);
