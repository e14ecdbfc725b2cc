// Small file-system layer: existence, guarded delete, extensions, listings.
#pragma once

#include <string>
#include <string_view>

// What a listed name leads to, symbolic links followed.
constexpr char ENTRY_OTHER = 0;
constexpr char ENTRY_FILE = 1;
constexpr char ENTRY_DIRECTORY = 2;

struct DirEntry {
    char *name; // owned by the listing
    char kind;  // ENTRY_
    DirEntry *next;
};

// A listing, read whole when opened, in byte order of the names.
struct Dir {
    char *path;
    int flags; // as given to openDir; kept with the listing, read by nothing
    DirEntry *first;
    DirEntry *cursor; // the next entry readDir gives
};

// Lists the folder at path, "." and ".." included. Returns null for a null
// path, a folder that cannot be read or a lack of memory (never a listing
// with names missing). Released by closeDir.
Dir *openDir(const char *path, int flags);
// The next entry, or null after the last. The entry belongs to dir: valid
// until closeDir, and not to be freed by the caller.
DirEntry *readDir(Dir *dir);
// Releases the listing and all its entries, read or not. Returns 0, or 1
// for a null dir.
int closeDir(Dir *dir);
// 1 when something exists at path (a dangling link does not), else 0.
int fileExists(const char *path);
// Removes the file (or empty folder) at path. Returns 0 when it was removed,
// 1 for a null path, 2 when nothing is there, -1 when removing failed.
int deleteFile(const char *path);
// 1 when the text from the last dot of path on equals ext (".kem"), else 0.
int hasExtension(const char *path, const char *ext);
// Writes all of bytes to fd from where it stands, going on after a signal.
// Returns true when every byte is written; false when a write failed, with
// errno as write(2) left it (EIO for a write that took nothing), as the
// system call it wraps would say it: the one core function that answers
// through errno, for a caller that tells it at once.
bool writeWhole(int fd, std::string_view bytes);
// path made absolute: a relative one is put under the working folder as it
// is now, so that it keeps its meaning after the program changes folder.
// An empty or absolute path comes back as given, and so does any path when
// the working folder cannot be read.
std::string absolutePath(const std::string &path);
