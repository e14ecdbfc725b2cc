#include "core/fifo.hpp"

#include "core/string.hpp"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

// Listings are in byte order of the names. alphasort compares with strcoll,
// which a locale could reorder, so the names are compared with strcmp.
static int compareNames(const struct dirent **a, const struct dirent **b) {
    return strcmp((*a)->d_name, (*b)->d_name);
}

// One entry with its name and the kind of what the name leads to, or null
// when any of its blocks cannot be allocated.
static DirEntry *newEntry(const char *dir, const char *name) {
    DirEntry *entry = static_cast<DirEntry *>(malloc(sizeof(DirEntry)));
    if (entry == nullptr) {
        return nullptr;
    }
    entry->name = copyString(nullptr, name);
    entry->next = nullptr;
    size_t dir_len = strlen(dir);
    size_t name_len = strlen(name);
    char *joined = static_cast<char *>(malloc(dir_len + name_len + 2));
    if (entry->name == nullptr || joined == nullptr) {
        free(joined);
        free(entry->name);
        free(entry);
        return nullptr;
    }
    // One "/" even after a path that ends in one: "game//x" is "game/x".
    memcpy(joined, dir, dir_len);
    joined[dir_len] = '/';
    memcpy(joined + dir_len + 1, name, name_len + 1);

    // stat follows symbolic links, so a link takes its target's kind and a
    // dangling one, like anything but a file or a directory, gets OTHER.
    struct stat status;
    entry->kind = ENTRY_OTHER;
    if (stat(joined, &status) == 0) {
        if (S_ISREG(status.st_mode)) {
            entry->kind = ENTRY_FILE;
        } else if (S_ISDIR(status.st_mode)) {
            entry->kind = ENTRY_DIRECTORY;
        }
    }
    free(joined);
    return entry;
}

static void freeEntries(DirEntry *entry) {
    while (entry != nullptr) {
        DirEntry *next = entry->next;
        free(entry->name);
        free(entry);
        entry = next;
    }
}

Dir *openDir(const char *path, int flags) {
    if (path == nullptr) {
        return nullptr;
    }
    Dir *dir = static_cast<Dir *>(malloc(sizeof(Dir)));
    if (dir == nullptr) {
        puts("malloc failed");
        return nullptr;
    }
    dir->first = nullptr;
    dir->cursor = nullptr;
    dir->flags = flags;
    dir->path = copyString(nullptr, path);
    if (dir->path == nullptr) {
        puts("malloc failed");
        free(dir);
        return nullptr;
    }

    struct dirent **names = nullptr;
    int count = scandir(dir->path, &names, nullptr, compareNames);
    if (count < 0) {
        perror("openDir");
        free(dir->path);
        free(dir);
        return nullptr;
    }

    DirEntry *last = nullptr;
    bool complete = true;
    for (int i = 0; i < count; i++) {
        DirEntry *entry = complete ? newEntry(dir->path, names[i]->d_name) : nullptr;
        if (entry == nullptr) {
            // A listing with names missing would pass for the whole
            // directory: give none, but release every record first.
            complete = false;
        } else if (last == nullptr) {
            dir->first = entry;
            dir->cursor = entry;
            last = entry;
        } else {
            last->next = entry;
            last = entry;
        }
        free(names[i]);
    }
    free(names);

    if (!complete) {
        puts("malloc failed");
        freeEntries(dir->first);
        free(dir->path);
        free(dir);
        return nullptr;
    }
    return dir;
}

DirEntry *readDir(Dir *dir) {
    if (dir == nullptr || dir->cursor == nullptr) {
        return nullptr;
    }
    DirEntry *entry = dir->cursor;
    dir->cursor = entry->next;
    return entry;
}

int closeDir(Dir *dir) {
    if (dir == nullptr) {
        return 1;
    }
    // From first, not cursor: entries already read are the listing's too.
    freeEntries(dir->first);
    free(dir->path);
    free(dir);
    return 0;
}

int fileExists(const char *path) {
    if (path == nullptr) {
        return 0;
    }
    return access(path, F_OK) == 0 ? 1 : 0;
}

int deleteFile(const char *path) {
    if (path == nullptr) {
        return 1;
    }
    if (fileExists(path) == 0) {
        return 2;
    }
    return remove(path);
}

int hasExtension(const char *path, const char *ext) {
    if (path == nullptr || ext == nullptr) {
        return 0;
    }
    const char *dot = strrchr(path, '.');
    if (dot == nullptr) {
        return 0;
    }
    return strcmp(dot, ext) == 0 ? 1 : 0;
}

bool writeWhole(int fd, std::string_view bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return false;
        }
        if (n == 0) {
            errno = EIO;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

std::string absolutePath(const std::string &path) {
    if (path.empty() || path.front() == '/') {
        return path;
    }
    char *here = getcwd(nullptr, 0);
    std::string full = here != nullptr ? std::string(here) + "/" + path : path;
    free(here);
    return full;
}
