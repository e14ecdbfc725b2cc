// Save files: the writer and the reader of a save on disk, its folder and
// its lock. Nothing here opens a name in a save's folder that a link could
// send elsewhere, or waits on a file that is no regular file; a save is
// written whole or not at all.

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

// 16 hex digits no one can guess, for a temporary file's name.
std::string randomName() {
    unsigned char bytes[8] = {};
    if (getentropy(bytes, sizeof bytes) != 0) {
        // Without the kernel's randomness the name is still unique to this
        // process and moment; O_EXCL keeps it safe, only guessable.
        auto mixed = static_cast<uint64_t>(getpid()) * 0x9e3779b97f4a7c15ULL ^
                     static_cast<uint64_t>(time(nullptr)) ^ reinterpret_cast<uintptr_t>(bytes);
        memcpy(bytes, &mixed, sizeof bytes);
    }
    char hex[17];
    for (int i = 0; i < 8; i++) {
        snprintf(hex + 2 * i, 3, "%02x", bytes[i]);
    }
    return hex;
}

// Writes text at offset at of fd. False, with why said, when it cannot be
// written whole.
bool writeAll(int fd, std::string_view text, off_t at, std::string &why) {
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n =
            pwrite(fd, text.data() + done, text.size() - done, at + static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // A write that takes nothing would take nothing again.
        if (n <= 0) {
            why = strerror(n < 0 ? errno : ENOSPC);
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

// A new temporary file in dir holding text, with the mode (and, where we
// may, the owner) of the file it is to replace, or 0600. Returns its
// descriptor and name, or -1 with why said.
int writeTemporary(int dir, const std::string &name, const std::string &text,
                   std::string &temporary, std::string &why) {
    int fd = -1;
    for (int tries = 0; fd < 0 && tries < 8; tries++) {
        temporary = "." + name.substr(0, 100) + "." + randomName() + ".tmp";
        fd = openat(dir, temporary.c_str(),
                    O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600);
        if (fd < 0 && errno != EEXIST) {
            why = strerror(errno);
            return -1;
        }
    }
    if (fd < 0) {
        why = strerror(EEXIST);
        return -1;
    }
    struct stat old {};
    mode_t mode = 0600;
    if (fstatat(dir, name.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(old.st_mode)) {
        mode = old.st_mode & 07777;
        struct stat mine {};
        if (fstat(fd, &mine) == 0 && (mine.st_uid != old.st_uid || mine.st_gid != old.st_gid)) {
            // Only root may give a file away; anyone else keeps their own.
            [[maybe_unused]] int ignored = fchown(fd, old.st_uid, old.st_gid);
        }
    }
    if (fchmod(fd, mode) != 0) {
        why = strerror(errno);
        close(fd);
        unlinkat(dir, temporary.c_str(), 0);
        return -1;
    }
    if (!writeAll(fd, text, 0, why)) {
        close(fd);
        unlinkat(dir, temporary.c_str(), 0);
        return -1;
    }
    return fd;
}

// Writes text whole as the file name in dir, atomically. Returns the open
// file (the new save) or -1 with why said.
int replaceFile(int dir, const std::string &name, const std::string &text, std::string &why) {
    std::string temporary;
    int fd = writeTemporary(dir, name, text, temporary, why);
    if (fd < 0) {
        return -1;
    }
    if (renameat(dir, temporary.c_str(), dir, name.c_str()) != 0) {
        why = strerror(errno);
        close(fd);
        unlinkat(dir, temporary.c_str(), 0);
        return -1;
    }
    return fd;
}

bool writeWhole(SaveWriter &writer, const ResumePoint &point, const std::vector<int> &history,
                std::string &why, const std::vector<std::string> *labels) {
    std::string text = writeResumePoint(point, history, labels);
    if (static_cast<long long>(text.size()) > writer.limit) {
        why = save_too_large;
        return false;
    }
    int fd = replaceFile(writer.dir, writer.name, text, why);
    if (fd < 0) {
        return false;
    }
    closeSaveWriter(writer);
    writer.fd = fd;
    writer.bytes = writer.whole_bytes = static_cast<long long>(text.size());
    return true;
}

// The point as the writer keeps it: all but choices and history.
void holdPoint(SaveWriter &writer, const ResumePoint &point, size_t history_size) {
    ResumePoint &held = writer.held;
    held.player_name = point.player_name;
    held.digest = point.digest;
    held.map = point.map;
    held.variables = point.variables;
    held.has_name = point.has_name;
    held.name_line = point.name_line;
    held.pane = point.pane;
    held.pane_text = point.pane_text;
    held.desc_count = point.desc_count;
    held.key_count = point.key_count;
    held.highlight = point.highlight;
    writer.held_history = history_size;
}

} // namespace

void closeSaveWriter(SaveWriter &writer) {
    if (writer.fd >= 0) {
        close(writer.fd);
    }
    writer.fd = -1;
}

bool writeSave(SaveWriter &writer, const ResumePoint &point, const std::vector<int> &history,
               size_t kept, bool run_changed, std::string &why,
               const std::vector<std::string> *labels) {
    if (writer.fd >= 0 && !writer.whole_only) {
        std::string record = writeSaveRecord(writer.held, writer.held_history, point, history, kept,
                                             run_changed, labels);
        long long records = writer.bytes - writer.whole_bytes;
        bool light = records + static_cast<long long>(record.size()) <=
                     std::max(writer.whole_bytes, 64LL * 1024);
        if (light && writer.bytes + static_cast<long long>(record.size()) <= writer.limit) {
            if (writeAll(writer.fd, record, static_cast<off_t>(writer.bytes), why)) {
                writer.bytes += static_cast<long long>(record.size());
                if (run_changed) {
                    holdPoint(writer, point, history.size());
                } else {
                    writer.held.key_count = point.key_count;
                    writer.held.highlight = point.highlight;
                    writer.held.player_name = point.player_name;
                    writer.held.digest = point.digest;
                    writer.held_history = history.size();
                }
                return true;
            }
            // What was written of the record goes; the next save is whole.
            [[maybe_unused]] int ignored = ftruncate(writer.fd, writer.bytes);
            closeSaveWriter(writer);
            return false;
        }
    }
    if (!writeWhole(writer, point, history, why, labels)) {
        return false;
    }
    holdPoint(writer, point, history.size());
    return true;
}

bool finishSave(SaveWriter &writer, const ResumePoint &point, const std::vector<int> &history,
                std::string &why, const std::vector<std::string> *labels) {
    bool written = true;
    if (writer.fd >= 0 && writer.bytes > writer.whole_bytes) {
        written = writeWhole(writer, point, history, why, labels);
    }
    closeSaveWriter(writer);
    return written;
}

bool saveResumePointAt(int dir, const std::string &name, const std::string &text,
                       std::string &why) {
    int fd = replaceFile(dir, name, text, why);
    if (fd < 0) {
        return false;
    }
    close(fd);
    return true;
}

bool openFileFolder(const std::string &path, SaveFolder &folder, std::string &name,
                    std::string &why) {
    closeSaveFolder(folder);
    size_t slash = path.find_last_of('/');
    std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (name.empty() || name == "." || name == "..") {
        why = "names a folder, not a file";
        return false;
    }
    folder.fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder.fd < 0) {
        why = strerror(errno);
        return false;
    }
    folder.path = dir;
    return true;
}

bool openStateFolder(const std::string &path, SaveFolder &folder, std::string &why) {
    closeSaveFolder(folder);
    if (path.empty() || path.front() != '/') {
        why = "the state folder is not an absolute path";
        return false;
    }
    // Each folder on the way made when missing, as private as the last.
    for (size_t slash = path.find('/', 1); slash != std::string::npos;
         slash = path.find('/', slash + 1)) {
        mkdir(path.substr(0, slash).c_str(), 0700);
    }
    mkdir(path.c_str(), 0700);
    int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        why = path + (errno == ELOOP || errno == ENOTDIR ? " is not a folder"
                                                         : std::string(": ") + strerror(errno));
        return false;
    }
    struct stat info {};
    why.clear();
    if (fstat(fd, &info) != 0) {
        why = path + ": " + strerror(errno);
    } else if (info.st_uid != geteuid()) {
        why = path + " belongs to another user";
    } else if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        why = path + " can be written by other users";
    }
    if (!why.empty()) {
        close(fd);
        return false;
    }
    folder.fd = fd;
    folder.path = path;
    return true;
}

void closeSaveFolder(SaveFolder &folder) {
    if (folder.fd >= 0) {
        close(folder.fd);
    }
    folder.fd = -1;
}

namespace {

// What a file that is no regular file is, in words.
const char *describeNonFile(mode_t mode) {
    if (S_ISLNK(mode)) {
        return "a link, not a regular file";
    }
    if (S_ISDIR(mode)) {
        return "a folder, not a regular file";
    }
    if (S_ISFIFO(mode)) {
        return "a named pipe, not a regular file";
    }
    if (S_ISCHR(mode) || S_ISBLK(mode)) {
        return "a device, not a regular file";
    }
    return "not a regular file";
}

} // namespace

bool canHoldSave(int dir, const std::string &name, std::string &why) {
    struct stat info {};
    if (fstatat(dir, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 || S_ISREG(info.st_mode)) {
        return true;
    }
    why = describeNonFile(info.st_mode);
    return false;
}

namespace {

// Opens the save name in dir for reading, looked at before it is opened
// (opening a device can act on it), without waiting, so that a named pipe
// put there since answers at once, and never through a link. ok with fd
// set to it (the caller closes it); else what is there, with why and fd
// below 0.
SaveRead openSaveFile(int dir, const std::string &name, int &fd, std::string &why) {
    fd = -1;
    if (!canHoldSave(dir, name, why)) {
        return SaveRead::not_file;
    }
    fd = openat(dir, name.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        const int error = errno;
        why = error == ELOOP ? describeNonFile(S_IFLNK) : strerror(error);
        return error == ENOENT  ? SaveRead::none
               : error == ELOOP ? SaveRead::not_file
                                : SaveRead::damaged;
    }
    struct stat info {};
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        close(fd);
        fd = -1;
        why = describeNonFile(info.st_mode);
        return SaveRead::not_file;
    }
    return SaveRead::ok;
}

// Reads the open save whole into text, at most limit bytes: its size as
// fstat gives it, and on while it grows as it is read. False, with why
// said, for a read that failed or a save over the limit.
bool readSaveText(int fd, long long limit, std::string &text, std::string &why) {
    struct stat info {};
    if (fstat(fd, &info) != 0) {
        why = std::string("cannot be read: ") + strerror(errno);
        return false;
    }
    if (info.st_size > limit) {
        why = "too large for a save";
        return false;
    }
    text.assign(static_cast<size_t>(info.st_size) + 1, '\0');
    size_t total = 0;
    while (static_cast<long long>(total) <= limit) {
        if (total == text.size()) {
            text.resize(text.size() * 2);
        }
        ssize_t n = read(fd, text.data() + total, text.size() - total);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            why = std::string("cannot be read: ") + strerror(errno);
            return false;
        }
        if (n == 0) {
            text.resize(total);
            return true;
        }
        total += static_cast<size_t>(n);
    }
    why = "too large for a save";
    return false;
}

} // namespace

SaveRead loadResumePointAt(int dir, const std::string &name, long long limit, ResumePoint &point,
                           std::string &why) {
    why.clear();
    int fd = -1;
    if (SaveRead opened = openSaveFile(dir, name, fd, why); opened != SaveRead::ok) {
        return opened;
    }
    std::string text;
    const bool read = readSaveText(fd, limit, text, why);
    close(fd);
    if (!read) {
        return SaveRead::damaged;
    }
    return readResumePoint(text, point, why) ? SaveRead::ok : SaveRead::damaged;
}

SaveRead loadResumePoint(const char *path, ResumePoint &point, std::string &why, long long limit) {
    SaveFolder folder;
    std::string name;
    if (!openFileFolder(path, folder, name, why)) {
        return SaveRead::none;
    }
    SaveRead read = loadResumePointAt(folder.fd, name, limit, point, why);
    closeSaveFolder(folder);
    return read;
}

bool saveResumePoint(const char *path, const ResumePoint &point, std::string &why) {
    SaveFolder folder;
    std::string name;
    if (!openFileFolder(path, folder, name, why)) {
        return false;
    }
    bool written = saveResumePointAt(folder.fd, name, writeResumePoint(point), why);
    closeSaveFolder(folder);
    return written;
}

bool setSaveAsideAt(int dir, const std::string &name, std::string &why) {
    if (renameat(dir, name.c_str(), dir, (name + ".bad").c_str()) != 0) {
        why = strerror(errno);
        return false;
    }
    return true;
}

// ---- The lock ----

LockTake lockSave(int dir, const std::string &name, SaveLock &lock, long &holder,
                  std::string &why) {
    std::string file = name + ".lock";
    holder = 0;
    // The lock's file may be removed by its last holder between our open and
    // our lock: a lock taken on a file no longer there is taken again.
    for (int tries = 0; tries < 16; tries++) {
        int fd = openat(dir, file.c_str(),
                        O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0600);
        struct stat info {};
        if (fd < 0 || fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
            why = strerror(fd < 0 ? errno : EINVAL);
            if (fd >= 0) {
                close(fd);
            }
            return LockTake::failed;
        }
        if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const int error = errno;
            char text[32] = {};
            ssize_t n = pread(fd, text, sizeof text - 1, 0);
            close(fd);
            if (error != EWOULDBLOCK) {
                why = strerror(error);
                return LockTake::failed;
            }
            holder = n > 0 ? strtol(text, nullptr, 10) : 0;
            holder = holder > 0 ? holder : 0;
            return LockTake::held;
        }
        struct stat now {};
        if (fstatat(dir, file.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0 ||
            now.st_ino != info.st_ino || now.st_dev != info.st_dev) {
            close(fd);
            continue;
        }
        std::string pid = std::to_string(getpid()) + "\n";
        if (std::string untold; ftruncate(fd, 0) != 0 || !writeAll(fd, pid, 0, untold)) {
            // The lock holds all the same; only its holder's id is not told.
        }
        lock = SaveLock{.dir = dir, .name = file, .fd = fd};
        return LockTake::taken;
    }
    why = strerror(EAGAIN);
    return LockTake::failed;
}

void unlockSave(SaveLock &lock) {
    if (lock.fd >= 0) {
        // Removed while still held, so that no one takes a lock on a file
        // that is about to go.
        unlinkat(lock.dir, lock.name.c_str(), 0);
        close(lock.fd);
    }
    lock.fd = -1;
}
