// The files of saves: written whole or not at all, never through a link or
// into a folder another user controls, read without waiting on anything
// that is no regular file, and held by one program at a time.
#include "core/resume.hpp"
#include "files.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

ResumePoint pointAt(int choices) {
    ResumePoint point;
    point.digest = "0123456789abcdef";
    point.map = "start";
    point.pane = Pane::greeting;
    point.pane_text = "Welcome, Ann!\n";
    point.player_name = "Ann";
    for (int i = 0; i < choices; i++) {
        point.history.push_back(i % 3);
        point.choices.push_back(i % 3);
    }
    return point;
}

struct OpenFolder {
    SaveFolder folder;
    explicit OpenFolder(const std::string &path) {
        std::string name;
        std::string why;
        EXPECT_TRUE(openFileFolder(path + "/x", folder, name, why)) << why;
    }
    ~OpenFolder() {
        closeSaveFolder(folder);
    }
};

mode_t modeOf(const std::string &path) {
    struct stat info {};
    return lstat(path.c_str(), &info) == 0 ? info.st_mode : 0;
}

size_t countEntries(const std::string &path) {
    size_t n = 0;
    DIR *dir = opendir(path.c_str());
    while (dir != nullptr && readdir(dir) != nullptr) {
        n++;
    }
    if (dir != nullptr) {
        closedir(dir);
    }
    return n - 2;
}

} // namespace

// A game saved at every menu reads back as it stands after each save, with
// records between whole saves; the file at rest is one whole point.
TEST(SaveFile, everySaveReadsBackAndTheFileIsWholeAtRest) {
    TempDir dir;
    OpenFolder open(dir.path);
    SaveWriter writer;
    writer.dir = open.folder.fd;
    writer.name = "game.json";
    ResumePoint point = pointAt(0);
    size_t kept = 0;
    for (int i = 0; i < 300; i++) {
        bool new_run = i % 50 == 0;
        if (new_run) {
            point.map = "map" + std::to_string(i);
            point.variables = {{"i", i}};
            point.choices.clear();
        }
        if (i % 7 == 3 && !point.choices.empty()) {
            point.history.pop_back(); // an undo
            point.choices.pop_back();
            kept = std::min(kept, point.history.size());
        } else {
            point.history.push_back(i % 4);
            point.choices.push_back(i % 4);
        }
        point.highlight = i % 3;
        std::string why;
        ASSERT_TRUE(writeSave(writer, point, point.history, kept, new_run, why)) << why;
        kept = point.history.size();
        ResumePoint read;
        ASSERT_EQ(loadResumePointAt(writer.dir, writer.name, max_save_bytes, read, why),
                  SaveRead::ok)
            << why << " at save " << i;
        ASSERT_EQ(read, point) << "at save " << i;
    }
    EXPECT_GT(writer.bytes, writer.whole_bytes) << "records were appended";
    std::string why;
    ASSERT_TRUE(finishSave(writer, point, point.history, why)) << why;
    const std::string text = readFile(dir.at("game.json"));
    EXPECT_EQ(text, writeResumePoint(point));
    EXPECT_EQ(countEntries(dir.path), 1u) << "no temporary file is left";
}

// The temporary file is never one a link or a pipe put there names: each
// save makes a new one, exclusively, whose name no one can guess.
TEST(SaveFile, nothingPlantedInTheFolderIsWrittenThrough) {
    TempDir dir;
    writeFile(dir.at("target"), "private");
    const std::string folder = dir.at("saves");
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    for (const char *name : {"game.json.new", ".game.json.tmp", "game.json.tmp"}) {
        ASSERT_EQ(symlink(dir.at("target").c_str(), (folder + "/" + name).c_str()), 0);
    }
    ASSERT_EQ(mkfifo((folder + "/game.json.fifo").c_str(), 0600), 0);
    OpenFolder open(folder);
    SaveWriter writer;
    writer.dir = open.folder.fd;
    writer.name = "game.json";
    std::string why;
    ASSERT_TRUE(writeSave(writer, pointAt(2), pointAt(2).history, 0, true, why)) << why;
    EXPECT_EQ(readFile(dir.at("target")), "private");
    EXPECT_EQ(modeOf(folder + "/game.json") & 07777, 0600u);
    closeSaveWriter(writer);
}

// A new save is 0600; a save that exists keeps its mode, looser or tighter.
TEST(SaveFile, aSaveKeepsTheModeItHas) {
    TempDir dir;
    OpenFolder open(dir.path);
    for (mode_t mode : {0600u, 0640u, 0644u, 0400u}) {
        const std::string name = "mode" + std::to_string(mode);
        writeFile(dir.at(name), "old");
        ASSERT_EQ(chmod(dir.at(name).c_str(), mode), 0);
        std::string why;
        ASSERT_TRUE(saveResumePointAt(open.folder.fd, name, writeResumePoint(pointAt(1)), why))
            << why;
        EXPECT_EQ(modeOf(dir.at(name)) & 07777, mode) << std::oct << mode;
    }
}

// Anything at a save's name that is no regular file is told apart, at
// once: a pipe does not hold the reader up, a link is not followed; a
// save larger than the game's limit is not taken.
TEST(SaveFile, whatIsNoRegularFileIsRefusedWithoutWaiting) {
    TempDir dir;
    writeFile(dir.at("real.json"), writeResumePoint(pointAt(1)));
    ASSERT_EQ(mkfifo(dir.at("pipe").c_str(), 0600), 0);
    ASSERT_EQ(symlink(dir.at("real.json").c_str(), dir.at("link").c_str()), 0);
    ASSERT_EQ(symlink(dir.at("nowhere").c_str(), dir.at("dangling").c_str()), 0);
    ASSERT_EQ(mkdir(dir.at("folder").c_str(), 0700), 0);
    writeFile(dir.at("junk"), "{not a save");
    const auto whole = static_cast<long long>(readFile(dir.at("real.json")).size());
    struct Case {
        const char *name;
        SaveRead read;
        long long limit = max_save_bytes;
    };
    const Case cases[] = {
        {"real.json", SaveRead::ok},
        {"real.json", SaveRead::ok, whole},
        {"real.json", SaveRead::damaged, whole - 1}, // over the game's limit
        {"pipe", SaveRead::not_file},
        {"link", SaveRead::not_file},
        {"dangling", SaveRead::not_file},
        {"folder", SaveRead::not_file},
        {"junk", SaveRead::damaged},
        {"missing", SaveRead::none},
    };
    OpenFolder open(dir.path);
    for (const Case &c : cases) {
        ResumePoint point;
        std::string why;
        EXPECT_EQ(loadResumePointAt(open.folder.fd, c.name, c.limit, point, why), c.read)
            << c.name << " within " << c.limit << ": " << why;
    }
}

// The state folder is used only when it is the player's own and no one
// else can write to it; a missing one is made 0700, each folder above too.
TEST(SaveFile, aStateFolderIsUsedOnlyWhenItIsThePlayersOwn) {
    TempDir dir;
    const std::string others = dir.at("others");
    ASSERT_EQ(mkdir(others.c_str(), 0700), 0);
    if (geteuid() == 0) {
        ASSERT_EQ(chown(others.c_str(), 65534, 65534), 0);
    }
    const std::string open_to_all = dir.at("open");
    ASSERT_EQ(mkdir(open_to_all.c_str(), 0700), 0);
    ASSERT_EQ(chmod(open_to_all.c_str(), 0777), 0);
    const std::string group = dir.at("group");
    ASSERT_EQ(mkdir(group.c_str(), 0700), 0);
    ASSERT_EQ(chmod(group.c_str(), 0770), 0);
    ASSERT_EQ(mkdir(dir.at("mine").c_str(), 0700), 0);
    ASSERT_EQ(symlink(dir.at("mine").c_str(), dir.at("link").c_str()), 0);
    writeFile(dir.at("file"), "");
    struct Case {
        std::string path;
        const char *said; // in why; null: used
    };
    const Case cases[] = {
        {others, geteuid() == 0 ? "belongs to another user" : nullptr},
        {open_to_all, "can be written by other users"},
        {group, "can be written by other users"},
        {dir.at("link"), "is not a folder"},
        {dir.at("file"), "is not a folder"},
        {dir.at("mine"), nullptr},
        {dir.at("new/state/kem"), nullptr},
    };
    for (const Case &c : cases) {
        SaveFolder folder;
        std::string why;
        const bool opened = openStateFolder(c.path, folder, why);
        if (c.said == nullptr) {
            EXPECT_TRUE(opened) << c.path << ": " << why;
            EXPECT_GE(folder.fd, 0) << c.path;
        } else {
            EXPECT_FALSE(opened) << c.path;
            EXPECT_NE(why.find(c.said), std::string::npos) << c.path << ": " << why;
            EXPECT_LT(folder.fd, 0) << c.path;
        }
        closeSaveFolder(folder);
    }
    for (const char *made : {"new", "new/state", "new/state/kem"}) {
        EXPECT_EQ(modeOf(dir.at(made)) & 07777, 0700u) << made;
    }
}

// One holder at a time; the next is told who holds it; a lock its holder
// left behind, killed, does not stop the next one.
TEST(SaveFile, aSaveIsLockedByOneProgramAtATime) {
    TempDir dir;
    OpenFolder open(dir.path);
    SaveLock first;
    long holder = 0;
    std::string why;
    ASSERT_EQ(lockSave(open.folder.fd, "game.json", first, holder, why), LockTake::taken);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        SaveLock second;
        long seen = 0;
        std::string failed;
        LockTake took = lockSave(open.folder.fd, "game.json", second, seen, failed);
        _exit(took == LockTake::held && seen == getppid() ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the holder is told";
    unlockSave(first);
    EXPECT_NE(access(dir.at("game.json.lock").c_str(), F_OK), 0) << "the lock's file goes";

    // A holder killed: its lock's file stays, its lock does not.
    child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        SaveLock mine;
        long seen = 0;
        std::string failed;
        lockSave(open.folder.fd, "game.json", mine, seen, failed);
        pause();
        _exit(0);
    }
    for (int i = 0; i < 200 && access(dir.at("game.json.lock").c_str(), F_OK) != 0; i++) {
        usleep(10000);
    }
    usleep(20000);
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
    SaveLock again;
    EXPECT_EQ(lockSave(open.folder.fd, "game.json", again, holder, why), LockTake::taken);
    unlockSave(again);
}
