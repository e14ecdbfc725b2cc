// Slots on disk: any name the player types is stored in a file of hex
// digits and comes back as typed; the listing holds only saves, the newest
// first; a name or a shelf that cannot hold a slot is refused with why.
#include "core/slots.hpp"
#include "files.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <utime.h>
#include <vector>

namespace {

// The number of choices that describeSlot reports comes from history, so a history of {0, 1, 1} is
// listed as 3 choices and {0} as 1 choice.
ResumePoint pointAt(const std::string &map, std::vector<int> history) {
    ResumePoint point;
    point.player_name = "Ann";
    point.digest = "0123456789abcdef";
    point.map = map;
    point.history = std::move(history);
    return point;
}

// saveSlot's answer, with its words when nothing was saved.
::testing::AssertionResult savesSlot(const std::string &name, const ResumePoint &point) {
    std::string why;
    if (saveSlot(name, point, why)) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "not saved: " << why;
}

// Why saveSlot refused: its words, or "saved" when it did not refuse.
std::string refusalOf(const std::string &name, const ResumePoint &point) {
    // An unexpected success comes back as the word "saved", so a failed comparison shows plainly
    // that nothing was refused.
    std::string why;
    return saveSlot(name, point, why) ? "saved" : why;
}

// The shelf is state shared by the whole program: saveSlot, listSlots and hasSlot take no folder
// and work on the one set last. Each test therefore gets its own temporary folder and sets the
// shelf anew.
struct SlotShelf : testing::Test {
    TempDir dir;
    SaveFolder state;
    void SetUp() override {
        std::string why;
        // A failure here skips the test's body but not TearDown, which then closes a shelf and a
        // folder that were never opened.
        ASSERT_TRUE(openStateFolder(dir.at("state"), state, why)) << why;
        setSlotShelf(state.fd, "game-0011", max_save_bytes);
    }
    void TearDown() override {
        // The shelf was given state.fd, so it is closed before that descriptor is.
        closeSlotShelf();
        closeSaveFolder(state);
    }
};

} // namespace

TEST(SlotNames, everyNameIsAFileOfHexDigitsAndComesBack) {
    // These cover path steps, control bytes, UTF-8, bytes that are not UTF-8, and a NUL. The last
    // needs its length given, since a plain literal would end at the NUL.
    const std::string names[] = {"Ann - Hall", "../../etc/passwd",    "a/b",
                                 "..",         "\x01\x1b[2J\x7f",     "Zo\xc3\xab \xe2\x82\xac",
                                 "\xff\xfe",   std::string("a\0b", 3)};
    for (const std::string &name : names) {
        const std::string file = slotFileName(name);
        // The literal is a set of characters, not a pattern: this shows that no slash or other
        // foreign byte gets in, while the order of the parts is left to slotNameOf below.
        EXPECT_EQ(file.find_first_not_of("slot-0123456789abcdef.json"), std::string::npos) << file;
        std::string back;
        ASSERT_TRUE(slotNameOf(file, back)) << file;
        EXPECT_EQ(back, name);
    }
    // In turn: no digits, an odd digit, letters that are not hex, a further ending, a wrong start,
    // no ending, and one bad digit of two.
    for (const char *file : {"slot-.json", "slot-4.json", "slot-zz.json", "slot-41.json.new",
                             "x-41.json", "slot-41", "slot-4G.json"}) {
        std::string name;
        EXPECT_FALSE(slotNameOf(file, name)) << file;
    }
}

TEST(SlotNames, aPathIsTypedWithItsOwnStart) {
    for (const char *typed : {"/tmp/a.json", "~/a.json", "./a.json", "../a.json"}) {
        EXPECT_TRUE(namesFile(typed)) << typed;
    }
    // A slash alone does not make a path: "a/b" is a slot's name, and "~a" and "..x" lack the
    // slash right after their start.
    for (const char *typed : {"Ann - Hall", "a/b", "~a", ".hidden", "", "..x"}) {
        EXPECT_FALSE(namesFile(typed)) << typed;
    }
    // HOME is overwritten even when set, so the expected paths do not depend on who runs the test.
    setenv("HOME", "/home/ann", 1);
    EXPECT_EQ(expandHome("~/a.json"), "/home/ann/a.json");
    EXPECT_EQ(expandHome("~"), "/home/ann");
    EXPECT_EQ(expandHome("~bob/a.json"), "~bob/a.json");
    EXPECT_EQ(expandHome("/x/~/a"), "/x/~/a");
}

TEST(SlotNames, theSuggestionIsThePlayerAndThePlace) {
    EXPECT_EQ(suggestSlotName("Ann", " Hall ", "start"), "Ann - Hall");
    EXPECT_EQ(suggestSlotName("Ann", "", "cellar"), "Ann - cellar");
    // A blank player is dropped together with the dash that would follow.
    EXPECT_EQ(suggestSlotName(" ", " Hall", "start"), "Hall");
    // Cut to the longest name, never inside a character.
    const std::string long_name = suggestSlotName("Ann", std::string(200, 'x') + "\xc3\xab", "");
    EXPECT_LE(long_name.size(), max_slot_name_bytes);
    // 97 letters and " - " make 100 bytes, and two characters of two bytes each bring it to 104.
    // The cut leaves neither character, and the blank then at the end goes too, which gives 99
    // bytes.
    const std::string odd = suggestSlotName(std::string(97, 'a'), "\xc3\xab\xc3\xab", "");
    EXPECT_EQ(odd, std::string(97, 'a') + " -");
}

TEST_F(SlotShelf, slotsAreListedNewestFirstAndOnlySavesAreListed) {
    EXPECT_TRUE(listSlots().empty());
    EXPECT_FALSE(hasSlot("old"));
    ASSERT_TRUE(savesSlot("old", pointAt("hall", {0})));
    ASSERT_TRUE(savesSlot("../new", pointAt("cellar", {0, 1, 1})));
    const std::string folder = dir.at("state/game-0011");
    struct stat info {};
    ASSERT_EQ(stat(folder.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    // The older one an hour back; beside them, files that are no slots.
    const std::string old_file = folder + "/" + slotFileName("old");
    // The two saves are made moments apart and could carry the same time; 3600 seconds between
    // them make the order certain.
    utimbuf hour_ago{.actime = time(nullptr) - 3600, .modtime = time(nullptr) - 3600};
    ASSERT_EQ(utime(old_file.c_str(), &hour_ago), 0);
    // The name is a proper slot's name, so only reading the content can keep this one out of the
    // listing.
    writeFile(folder + "/" + slotFileName("damaged"), "{\"kem-save\":2,");
    writeFile(folder + "/notes.txt", "not a slot\n");
    // This link leads to a good save and has a slot's name, yet it must not be listed as a second
    // slot.
    std::filesystem::create_symlink(old_file, folder + "/" + slotFileName("link"));
    EXPECT_TRUE(hasSlot("old"));
    const std::vector<Slot> slots = listSlots();
    ASSERT_EQ(slots.size(), 2u);
    EXPECT_EQ(slots[0].name, "../new");
    EXPECT_EQ(slots[0].point.map, "cellar");
    EXPECT_EQ(slots[1].name, "old");
    EXPECT_NE(describeSlot(slots[0]).find("../new (cellar, 3 choices, "), std::string::npos)
        << describeSlot(slots[0]);
    EXPECT_NE(describeSlot(slots[1]).find("old (hall, 1 choice, "), std::string::npos);
    // A slot of the same name is replaced.
    ASSERT_TRUE(savesSlot("old", pointAt("attic", {})));
    const std::vector<Slot> after = listSlots();
    ASSERT_EQ(after.size(), 2u);
    // Saving "old" again gives it a fresh time close to that of "../new", so either may come first
    // and the slot is found by name.
    EXPECT_EQ((after[0].name == "old" ? after[0] : after[1]).point.map, "attic");
}

TEST_F(SlotShelf, whatCannotBeASlotIsRefusedWithWhy) {
    EXPECT_EQ(refusalOf("", pointAt("hall", {})), "a saved game needs a name");
    // One byte over the limit is refused, and the next check shows that a name of exactly the
    // limit is taken.
    EXPECT_EQ(refusalOf(std::string(max_slot_name_bytes + 1, 'a'), pointAt("hall", {})),
              "the name is too long");
    EXPECT_TRUE(savesSlot(std::string(max_slot_name_bytes, 'a'), pointAt("hall", {})));
    closeSlotShelf();
    EXPECT_EQ(refusalOf("a", pointAt("hall", {})), "the game is not saved");
    EXPECT_TRUE(listSlots().empty());
    // A slots folder that is a link is not used.
    std::filesystem::create_directory(dir.at("elsewhere"));
    std::filesystem::create_directory_symlink(dir.at("elsewhere"), dir.at("state/linked"));
    setSlotShelf(state.fd, "linked", max_save_bytes);
    EXPECT_EQ(refusalOf("a", pointAt("hall", {})), "the folder of saved games is not a folder");
    // The refusal alone would not show that nothing was written through the link before it.
    EXPECT_TRUE(std::filesystem::is_empty(dir.at("elsewhere")));
}

TEST_F(SlotShelf, aFileIsReplacedOnlyWhenAsked) {
    const std::string path = dir.at("ann.json");
    std::string why;
    EXPECT_EQ(saveToFile(path, pointAt("hall", {0}), false, why), FileSave::written) << why;
    EXPECT_EQ(saveToFile(path, pointAt("cellar", {0}), false, why), FileSave::exists);
    ResumePoint read;
    ASSERT_EQ(loadResumePoint(path.c_str(), read, why), SaveRead::ok) << why;
    // The refused save had "cellar", so reading "hall" proves the first file was left as it was.
    EXPECT_EQ(read.map, "hall");
    EXPECT_EQ(saveToFile(path, pointAt("cellar", {0}), true, why), FileSave::written) << why;
    ASSERT_EQ(loadResumePoint(path.c_str(), read, why), SaveRead::ok) << why;
    EXPECT_EQ(read.map, "cellar");
    // Leave to replace covers files only: a folder at the path makes the save fail, as does a
    // parent folder that does not exist.
    std::filesystem::create_directory(dir.at("folder.json"));
    EXPECT_EQ(saveToFile(dir.at("folder.json"), pointAt("hall", {}), true, why), FileSave::failed);
    EXPECT_EQ(saveToFile(dir.at("missing/a.json"), pointAt("hall", {}), false, why),
              FileSave::failed);
    EXPECT_NE(why, "");
}
