// The loader: a map reaches the runner only whole, as one block with a NUL
// after its last byte, at a size that fits the runner's 32-bit positions,
// and (for a game's map) only from a real path inside the game's folder.
#include "core/interp.hpp"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

// The largest script whose size, with the added NUL, still fits the 32-bit
// positions of a run.
constexpr int64_t max_script_bytes = INT32_MAX - 1;

namespace {

// The real path of the file open at fd: the kernel's record of what was
// opened, so a link swapped after the open changes nothing. Where there is
// no /proc, the path is resolved again.
std::string realPathOf(int fd, const char *path) {
    char link[64];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    std::string real(4096, '\0');
    ssize_t n = readlink(link, real.data(), real.size());
    if (n > 0 && static_cast<size_t>(n) < real.size() && real[0] == '/') {
        real.resize(static_cast<size_t>(n));
        return real;
    }
    char *resolved = realpath(path, nullptr);
    if (resolved == nullptr) {
        return {};
    }
    real = resolved;
    free(resolved);
    return real;
}

bool liesInside(int fd, const char *path, const char *folder) {
    char *resolved = realpath(folder, nullptr);
    if (resolved == nullptr) {
        return false;
    }
    std::string inside = resolved;
    free(resolved);
    if (inside.back() != '/') {
        inside += '/';
    }
    std::string real = realPathOf(fd, path);
    return real.size() > inside.size() && real.compare(0, inside.size(), inside) == 0;
}

} // namespace

MapRefusal openMapFile(const char *path, const char *folder, int &fd, int64_t &size) {
    // O_NONBLOCK keeps a named pipe from hanging the game; only regular
    // files are loaded, so it never changes what a read returns.
    fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        return errno == ENOENT || errno == ENOTDIR || errno == ELOOP ? MapRefusal::missing
                                                                     : MapRefusal::unreadable;
    }
    MapRefusal refusal = MapRefusal::none;
    struct stat st {};
    if (fstat(fd, &st) != 0) {
        refusal = MapRefusal::unreadable;
    } else if (folder != nullptr && !liesInside(fd, path, folder)) {
        refusal = MapRefusal::outside;
    } else if (!S_ISREG(st.st_mode)) {
        refusal = MapRefusal::not_regular;
    } else if (st.st_size > max_script_bytes) {
        refusal = MapRefusal::too_large;
    } else {
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        size = st.st_size;
        return MapRefusal::none;
    }
    close(fd);
    fd = -1;
    return refusal;
}

int64_t readOpenFile(int fd, int64_t size, char *(*grow)(void *owner, size_t cap), void *owner) {
    // The size fstat gave, with room for a NUL, is allocated and read at
    // once. A file that has shrunk since ends early; one that has grown is
    // read on, its buffer doubled, up to the largest script.
    auto cap = static_cast<size_t>(size) + 1;
    char *text = grow(owner, cap);
    size_t total = 0;
    for (;;) {
        if (text == nullptr) {
            return -1;
        }
        ssize_t n = 0;
        if (total + 1 < cap) {
            n = read(fd, text + total, cap - 1 - total);
        } else {
            // Full: one byte more tells the end of the file from a file
            // that grew.
            char probe = 0;
            n = read(fd, &probe, 1);
            if (n == 1) {
                if (total >= static_cast<size_t>(max_script_bytes)) {
                    return -1;
                }
                cap = cap * 2 < static_cast<size_t>(max_script_bytes) + 1
                          ? cap * 2
                          : static_cast<size_t>(max_script_bytes) + 1;
                text = grow(owner, cap);
                if (text != nullptr) {
                    text[total] = probe;
                    total += 1;
                }
                continue;
            }
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return -1;
        }
        if (n == 0) {
            return static_cast<int64_t>(total);
        }
        total += static_cast<size_t>(n);
    }
}

namespace {

// Grows a malloc'd block; on failure the old block is freed and the
// owner left null.
char *growHeapBlock(void *owner, size_t cap) {
    auto **block = static_cast<char **>(owner);
    auto *bigger = static_cast<char *>(realloc(*block, cap));
    if (bigger == nullptr) {
        free(*block);
    }
    *block = bigger;
    return bigger;
}

} // namespace

int32_t readMapFile(char **buffer, const char *path, const char *folder) {
    int64_t size = 0;
    int fd = -1;
    if (openMapFile(path, folder, fd, size) != MapRefusal::none) {
        return -1;
    }
    char *text = nullptr;
    int64_t total = readOpenFile(fd, size, growHeapBlock, &text);
    close(fd);
    if (total < 0) {
        free(text);
        return -1;
    }
    text[total] = '\0';
    *buffer = text;
    return static_cast<int32_t>(total + 1);
}

int32_t readfile(char **buffer, const char *path) {
    return readMapFile(buffer, path, nullptr);
}
