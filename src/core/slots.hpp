// Slots: games saved under a name the player chose, beside the save a game
// keeps at every menu. They are save files of the one format, each written
// whole by the one writer, in a folder of the game's own in the state
// folder. A slot's name is never part of a path: its file is named by the
// name's bytes in hex, so any name the player types is stored safely and
// comes back as typed.
#pragma once

#include "core/resume.hpp"

#include <ctime>
#include <string>
#include <string_view>
#include <vector>

// The longest slot name taken, in bytes.
constexpr size_t max_slot_name_bytes = 100;

struct Slot {
    std::string name; // as the player typed it
    std::string file; // its file's name in the slots folder
    ResumePoint point;
    time_t when = 0; // when it was saved
};

// Keeps the game's slots in the folder folder_name of the state folder
// state_dir (a SaveFolder's, not owned; made when the first slot is saved),
// each save up to limit bytes. Until this is called there are no slots.
void setSlotShelf(int state_dir, const std::string &folder_name, long long limit);

// Closes what the shelf holds open; there are no slots after it.
void closeSlotShelf();

// True once setSlotShelf was called.
bool hasSlotShelf();

// The file name of the slot name: "slot-", its bytes in hex, ".json".
std::string slotFileName(std::string_view name);

// The slot name of a file in the slots folder; false when the file is no
// slot.
bool slotNameOf(std::string_view file, std::string &name);

// The slots folder, opened (made when missing) and kept by the shelf; -1
// with why said when it cannot be.
int slotFolder(std::string &why);

// Whether a slot of that name exists.
bool hasSlot(const std::string &name);

// Saves point as the slot name, replacing a slot of that name. False, with
// why said, when it could not be saved.
bool saveSlot(const std::string &name, const ResumePoint &point, std::string &why);

// The game's slots, the newest first; a file that is no save is left out.
std::vector<Slot> listSlots();

// The line a slot is listed by: its name, the map it stands in, the
// choices made and when it was saved.
std::string describeSlot(const Slot &slot);

// The name offered for a slot: the player's name and where the game stands
// (the name line on screen, else the map), at most max_slot_name_bytes.
std::string suggestSlotName(const std::string &player, const std::string &name_line,
                            const std::string &map);

// True when the text the player typed names a file rather than a slot: it
// starts with "/", "~/", "./" or "../".
bool namesFile(std::string_view typed);

// path with a leading "~/" (or a lone "~") made the home folder ($HOME);
// any other path as it is.
std::string expandHome(const std::string &path);

// What saveToFile did.
enum class FileSave { written, exists, failed };

// Writes point as a save file at path ("~" understood), whole and
// atomically; an existing file only when replace is set (else exists, and
// nothing written). failed: why says why.
FileSave saveToFile(const std::string &path, const ResumePoint &point, bool replace,
                    std::string &why);
