// The slots folder is opened as the state folder is: never through a link,
// and used only when it is the player's own and no one else can write to
// it. Slot files are read without waiting and written by the save writer,
// so a slot is the old one or the new one, whatever stops the program.
#include "core/slots.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The one state behind every slot function. setSlotShelf fills it and closeSlotShelf resets it;
// openShelf sets fd on first need, and later calls reuse it. fd belongs to the shelf and is closed
// with it, while state_dir is borrowed and never closed here.
struct Shelf {
    bool set = false;
    int state_dir = -1;
    std::string folder_name;
    long long limit = max_save_bytes;
    int fd = -1; // the slots folder, once opened
};

Shelf shelf;

// Opens the slots folder, made when make is set. False, with why said,
// when it cannot be.
bool openShelf(bool make, std::string &why) {
    if (shelf.fd >= 0) {
        return true;
    }
    if (!shelf.set || shelf.state_dir < 0) {
        why = "the game is not saved";
        return false;
    }
    // The result is not looked at: a folder that exists already makes this fail harmlessly, and
    // after any other failure the openat below fails and says why.
    if (make) {
        mkdirat(shelf.state_dir, shelf.folder_name.c_str(), 0700);
    }
    int fd = openat(shelf.state_dir, shelf.folder_name.c_str(),
                    O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        why = errno == ENOENT ? "there are no saved games"
              : errno == ELOOP || errno == ENOTDIR
                  ? "the folder of saved games is not a folder"
                  : std::string("the folder of saved games: ") + strerror(errno);
        return false;
    }
    struct stat info {};
    // An empty why means success further down, so text left in it by the caller would otherwise
    // count as a failure.
    why.clear();
    // The open descriptor is examined, not the path, so the folder checked is the very one used
    // afterwards, even if its name is given to another meanwhile.
    if (fstat(fd, &info) != 0) {
        why = std::string("the folder of saved games: ") + strerror(errno);
    } else if (info.st_uid != geteuid() || (info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        why = "the folder of saved games is not yours alone";
    }
    if (!why.empty()) {
        // shelf.fd is still -1 here, so the next call tries again from the start.
        close(fd);
        return false;
    }
    shelf.fd = fd;
    return true;
}

// The shelf open, when nobody is told why it is not.
bool openShelf(bool make) {
    std::string why;
    return openShelf(make, why);
}

// Capitals are refused, as slotFileName writes none: a slot name has just one file name that
// decodes to it.
int hexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

std::string trimmed(std::string text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!text.empty() && blank(text.back())) {
        text.pop_back();
    }
    size_t first = 0;
    while (first < text.size() && blank(text[first])) {
        first++;
    }
    return text.substr(first);
}

} // namespace

void setSlotShelf(int state_dir, const std::string &folder_name, long long limit) {
    // Must come before the assignment, which would overwrite an open fd and leak it.
    closeSlotShelf();
    shelf = Shelf{.set = true, .state_dir = state_dir, .folder_name = folder_name, .limit = limit};
}

void closeSlotShelf() {
    if (shelf.fd >= 0) {
        close(shelf.fd);
    }
    shelf = Shelf{};
}

bool hasSlotShelf() {
    return shelf.set && shelf.state_dir >= 0;
}

std::string slotFileName(std::string_view name) {
    static const char hex[] = "0123456789abcdef";
    std::string file = "slot-";
    for (char c : name) {
        // Bytes from 0x80 up may be negative as char, and would then index before the start of
        // hex. "Al" is 0x41 0x6c and gives "slot-416c.json".
        auto byte = static_cast<unsigned char>(c);
        file += hex[byte >> 4];
        file += hex[byte & 0xf];
    }
    return file + ".json";
}

bool slotNameOf(std::string_view file, std::string &name) {
    if (!file.starts_with("slot-") || !file.ends_with(".json")) {
        return false;
    }
    // The prefix and the ending cannot overlap, so the file name has at least 10 characters here
    // and the subtraction cannot wrap. "slot-416c.json" has 14, which leaves the 4 digits "416c".
    std::string_view digits = file.substr(5, file.size() - 10);
    if (digits.empty() || digits.size() % 2 != 0 || digits.size() > 2 * max_slot_name_bytes) {
        return false;
    }
    name.clear();
    for (size_t i = 0; i < digits.size(); i += 2) {
        int high = hexDigit(digits[i]);
        int low = hexDigit(digits[i + 1]);
        if (high < 0 || low < 0) {
            // name may hold the bytes decoded so far, so callers must not use it after false.
            return false;
        }
        name += static_cast<char>(high * 16 + low);
    }
    return true;
}

int slotFolder(std::string &why) {
    return openShelf(true, why) ? shelf.fd : -1;
}

bool hasSlot(const std::string &name) {
    struct stat info {};
    return openShelf(false) &&
           fstatat(shelf.fd, slotFileName(name).c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0;
}

bool saveSlot(const std::string &name, const ResumePoint &point, std::string &why) {
    if (name.empty() || name.size() > max_slot_name_bytes) {
        why = name.empty() ? "a saved game needs a name" : "the name is too long";
        return false;
    }
    if (!openShelf(true, why)) {
        return false;
    }
    std::string text = writeResumePoint(point);
    // Checked before anything is written, so an older slot of that name stays as it was. listSlots
    // reads under the same limit.
    if (static_cast<long long>(text.size()) > shelf.limit) {
        why = save_too_large;
        return false;
    }
    return saveResumePointAt(shelf.fd, slotFileName(name), text, why);
}

std::vector<Slot> listSlots() {
    std::vector<Slot> slots;
    if (!openShelf(false)) {
        return slots;
    }
    // closedir closes the descriptor its stream was made from, so the stream gets a duplicate and
    // the shelf keeps its own.
    int fd = dup(shelf.fd);
    DIR *dir = fd >= 0 ? fdopendir(fd) : nullptr;
    if (dir == nullptr) {
        if (fd >= 0) {
            close(fd);
        }
        return slots;
    }
    // A duplicate shares its read position with shelf.fd, so without this a second listing would
    // begin where the last one ended and find nothing.
    rewinddir(dir);
    while (const dirent *entry = readdir(dir)) {
        Slot slot;
        std::string why;
        struct stat info {};
        if (!slotNameOf(entry->d_name, slot.name) ||
            fstatat(shelf.fd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 ||
            loadResumePointAt(shelf.fd, entry->d_name, shelf.limit, slot.point, why) !=
                SaveRead::ok) {
            continue;
        }
        slot.file = entry->d_name;
        slot.when = info.st_mtime;
        slots.push_back(std::move(slot));
    }
    closedir(dir);
    std::sort(slots.begin(), slots.end(), [](const Slot &a, const Slot &b) {
        // Times are in whole seconds, so two slots can tie; the name then settles the order, which
        // readdir leaves open.
        return a.when != b.when ? a.when > b.when : a.name < b.name;
    });
    return slots;
}

std::string describeSlot(const Slot &slot) {
    char when[32] = "";
    struct tm local {};
    if (localtime_r(&slot.when, &local) != nullptr) {
        strftime(when, sizeof when, "%Y-%m-%d %H:%M", &local);
    }
    const size_t made = slot.point.history.size();
    return slot.name + " (" + slot.point.map + ", " + std::to_string(made) +
           (made == 1 ? " choice, " : " choices, ") + when + ")";
}

std::string suggestSlotName(const std::string &player, const std::string &name_line,
                            const std::string &map) {
    std::string where = trimmed(name_line);
    where = where.empty() ? map : where;
    std::string who = trimmed(player);
    std::string name = who.empty() ? where : who + " - " + where;
    // Cut at a character's start, so the suggestion stays UTF-8.
    size_t end = std::min(name.size(), max_slot_name_bytes);
    // Bytes of the form 10xxxxxx continue a character. With a two-byte character at 99 and 100,
    // end steps from 100 back to 99 and the whole character is dropped. A name that fits is left
    // alone, as end equals its size.
    while (end > 0 && end < name.size() && (static_cast<unsigned char>(name[end]) & 0xc0) == 0x80) {
        end--;
    }
    // The cut may fall just after a blank, so the ends are trimmed once more.
    return trimmed(name.substr(0, end));
}

bool namesFile(std::string_view typed) {
    return typed.starts_with("/") || typed.starts_with("~/") || typed.starts_with("./") ||
           typed.starts_with("../");
}

std::string expandHome(const std::string &path) {
    const char *home = getenv("HOME");
    // A HOME that is unset or not absolute leaves the path as typed, "~" included.
    if (home == nullptr || home[0] != '/' || (path != "~" && !path.starts_with("~/"))) {
        return path;
    }
    return std::string(home) + path.substr(1);
}

FileSave saveToFile(const std::string &path, const ResumePoint &point, bool replace,
                    std::string &why) {
    SaveFolder folder;
    std::string name;
    if (!openFileFolder(expandHome(path), folder, name, why)) {
        return FileSave::failed;
    }
    struct stat info {};
    FileSave result = FileSave::written;
    // A link is judged as itself, not by its target, so it counts as no regular file and is
    // refused even when replace is set.
    if (fstatat(folder.fd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
        (!replace || !S_ISREG(info.st_mode))) {
        result = S_ISREG(info.st_mode) ? FileSave::exists : FileSave::failed;
        why = S_ISREG(info.st_mode) ? "" : "it is no regular file";
    } else if (!saveResumePointAt(folder.fd, name, writeResumePoint(point), why)) {
        result = FileSave::failed;
    }
    closeSaveFolder(folder);
    return result;
}
