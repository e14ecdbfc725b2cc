// Saving and loading at a menu: a save goes to a slot of the game's own,
// by name, or to the file that what was typed names; nothing saved is
// replaced unless the player says so, and the top line tells what was done.
#include "core/display.hpp"

#include "core/slots.hpp"
#include "term/panes.hpp"

#include <string>
#include <utility>
#include <vector>

namespace {

// The longest text the save prompt takes: a slot's name or a file's path.
constexpr size_t max_save_chars = 240;

} // namespace

void saveAtMenu() {
    const ResumePoint point = currentPoint();
    Word *typed = newWord(32);
    setWord(typed, suggestSlotName(game.player_name, game.screen.name_line,
                                   game.go_map != nullptr ? game.go_map : point.map)
                       .c_str());
    bool cancelled = false;
    editLine("Save as:", typed, max_save_chars, &cancelled);
    const std::string text = typed->data;
    freeWord(typed);
    shown.opts = OptsShows::menu;
    std::string told = "Not saved";
    if (cancelled || text.empty()) {
        told = "Not saved";
    } else if (namesFile(text)) {
        std::string why;
        FileSave done = saveToFile(text, point, false, why);
        if (done == FileSave::exists &&
            askOnNameLine(makeShown(text.c_str()) + " exists. Replace it?", {"No", "Yes"}) == 2) {
            done = saveToFile(text, point, true, why);
        }
        told = done == FileSave::written  ? "Saved to " + text
               : done == FileSave::failed ? "Not saved: " + why
                                          : told;
    } else if (!hasSlotShelf()) {
        told = "Not saved: the game is played without saving";
    } else if (!hasSlot(text) ||
               askOnNameLine("A saved game \"" + makeShown(text.c_str()) + "\" exists. Replace it?",
                             {"No", "Yes"}) == 2) {
        std::string why;
        told = saveSlot(text, point, why) ? "Saved as " + text : "Not saved: " + why;
    }
    shown.told = makeShown(told.c_str());
}

bool loadAtMenu() {
    std::vector<Slot> slots = listSlots();
    if (slots.empty()) {
        shown.told = "No saved games";
        return false;
    }
    std::vector<std::string> labels;
    for (const Slot &slot : slots) {
        labels.push_back(describeSlot(slot));
    }
    labels.emplace_back("Back to the game");
    const auto number = static_cast<size_t>(askOnNameLine("Load a saved game:", labels));
    if (number == 0 || number > slots.size()) {
        return false;
    }
    game.loaded = std::move(slots[number - 1].point);
    return true;
}
