// The digest of a game's scripts: exactly the maps kem can load (regular
// files game/*.kem, through the loader's own opener), never a folder
// behind a link, in time linear in the scripts.

#include "core/resume.hpp"

#include "core/text.hpp"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <string_view>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int64_t max_digested_bytes = 64LL * 1024 * 1024;

struct Digest {
    uint64_t hash = 0xcbf29ce484222325ULL;
    void mix(std::string_view bytes) {
        for (char c : bytes) {
            hash = (hash ^ static_cast<unsigned char>(c)) * 0x100000001b3ULL; // FNV-1a
        }
    }
    // Ends a name or a file's bytes, so no two games read alike.
    void mixEnd() {
        hash = (hash ^ 0x1ff) * 0x100000001b3ULL;
    }
};

// Opens a map as the game loop does: a regular file, opened without
// waiting, whose real path lies inside the real folder. Returns the
// descriptor and its size, or -1.
int openScript(const std::string &path, const std::string &real_folder, int64_t &size) {
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    struct stat info {};
    if (fd < 0) {
        return -1;
    }
    char *real = realpath(path.c_str(), nullptr);
    bool inside = real != nullptr && std::string_view(real).starts_with(real_folder);
    free(real);
    if (!inside || fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        close(fd);
        return -1;
    }
    size = info.st_size;
    return fd;
}

} // namespace

namespace {

ScriptStamp stampOf(const struct stat &info) {
    return ScriptStamp{.size = info.st_size,
                       .changed_ns = static_cast<long long>(info.st_mtim.tv_sec) * 1000000000LL +
                                     info.st_mtim.tv_nsec,
                       .inode = info.st_ino};
}

} // namespace

ScriptStamp stampScript(const char *path) {
    struct stat info {};
    if (stat(path, &info) != 0) {
        return ScriptStamp{.size = -1};
    }
    return stampOf(info);
}

std::string digestScripts(const char *dir, long long *script_bytes,
                          std::map<std::string, ScriptStamp> *stamps) {
    Digest digest;
    std::string folder = std::string(dir) + "/game";
    std::vector<std::string> names;
    if (DIR *listing = opendir(folder.c_str())) {
        while (const dirent *entry = readdir(listing)) {
            std::string_view name = entry->d_name;
            if (name.size() > 4 && name.ends_with(".kem")) {
                names.emplace_back(name);
            }
        }
        closedir(listing);
    }
    std::sort(names.begin(), names.end());
    char *real = realpath(folder.c_str(), nullptr);
    std::string real_folder = real != nullptr ? std::string(real) + "/" : "";
    free(real);
    std::vector<char> buffer(65536);
    for (const std::string &name : names) {
        std::string path = folder + "/" + name;
        int64_t size = 0;
        // Opened as the game loop opens a map: what it cannot load is no
        // part of the game.
        int fd = real_folder.empty() ? -1 : openScript(path, real_folder, size);
        if (fd < 0) {
            continue;
        }
        digest.mix(name);
        digest.mixEnd();
        if (script_bytes != nullptr) {
            *script_bytes += size;
        }
        struct stat info {};
        if (stamps != nullptr && fstat(fd, &info) == 0) {
            (*stamps)[name] = stampOf(info);
        }
        if (size > max_digested_bytes) {
            // A map this large is known by its size and time: reading it all
            // would hold up the game's start.
            struct stat info {};
            digest.mix(std::to_string(size) + ":" +
                       std::to_string(fstat(fd, &info) == 0 ? info.st_mtime : 0));
        } else {
            ssize_t n = 0;
            while ((n = read(fd, buffer.data(), buffer.size())) > 0) {
                digest.mix(std::string_view(buffer.data(), static_cast<size_t>(n)));
            }
        }
        digest.mixEnd();
        close(fd);
    }
    char hex[17];
    snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(digest.hash));
    return hex;
}
