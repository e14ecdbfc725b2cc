/*
 * Checks the directory listing and the small path helpers against real files, folders, pipes and
 * links. FifoTest gives a test its own temporary directory, create fills it, and readAll drains a
 * listing into name and kind pairs that are compared with a table. A listing is opened, read until
 * it gives null and then closed, and closing has to work at whatever point reading stopped.
 * Failures are provoked as well: bad paths with stderr captured, and refused allocations through
 * the global alloc_faults countdown, which is armed only around the call under test.
 */
#include "alloc_faults.hpp"
#include "core/fifo.hpp"
#include "files.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

enum class Make { file, dir, pipe, link };

// One thing to create in the test directory; target is a link's target.
struct Node {
    Make make;
    const char *name;
    // Used for links only; symlink stores it as written, so a relative target is resolved from the
    // folder holding the link.
    const char *target = nullptr;
};

using Listing = std::vector<std::pair<std::string, char>>;

// A fresh directory of the test's own.
struct FifoTest : testing::Test {
    TempDir dir;
    // Refers into dir, so dir has to be declared first and the path lives exactly as long as the
    // directory object.
    const std::string &root = dir.path;

    std::string at(const std::string &name) const {
        return dir.at(name);
    }

    // Makes the nodes inside the subdirectory under, or in root itself.
    void create(const std::vector<Node> &nodes, const std::string &under = "") const {
        // Nodes are made in the order given, so a folder must stand before the things inside it,
        // as "game" does before "game/start.kem". A failed ASSERT leaves only this function, not
        // the test that called it.
        for (const Node &node : nodes) {
            std::string path = at(under.empty() ? node.name : under + "/" + node.name);
            switch (node.make) {
            case Make::file: {
                FILE *file = fopen(path.c_str(), "w");
                ASSERT_NE(file, nullptr) << path;
                fclose(file);
                break;
            }
            case Make::dir:
                ASSERT_EQ(mkdir(path.c_str(), 0755), 0) << path;
                break;
            case Make::pipe:
                // A pipe is made but never opened here, since opening one end would block until
                // the other end is opened.
                ASSERT_EQ(mkfifo(path.c_str(), 0644), 0) << path;
                break;
            case Make::link:
                ASSERT_EQ(symlink(node.target, path.c_str()), 0) << path;
                break;
            }
        }
    }

    // Everything a listing gives, read to its end; the end must be final.
    static Listing readAll(const char *path) {
        Listing out;
        Dir *dir = openDir(path, 0);
        if (dir == nullptr) {
            ADD_FAILURE() << "openDir failed on " << path;
            // An empty result marks a failed open, because even an empty folder lists "." and
            // "..".
            return out;
        }
        for (DirEntry *entry = readDir(dir); entry != nullptr; entry = readDir(dir)) {
            out.emplace_back(entry->name, entry->kind);
        }
        // Reading past the end twice more shows that the cursor stays at the end and does not
        // start over.
        EXPECT_EQ(readDir(dir), nullptr);
        EXPECT_EQ(readDir(dir), nullptr);
        EXPECT_EQ(closeDir(dir), 0);
        return out;
    }
};

// Uses lstat, which looks at the link itself, so a dangling link counts as present here although
// fileExists reports it as absent.
bool lexists(const std::string &path) {
    struct stat status;
    return lstat(path.c_str(), &status) == 0;
}

TEST_F(FifoTest, listingOrderAndKinds) {
    struct Case {
        const char *title;
        std::vector<Node> nodes; // made in a folder of their own
        Listing listing;
    };
    // Kind 2 is a folder, 1 a regular file and 0 anything else. Links take the kind of their
    // target: "ld" gives 2, "lf" gives 1, and "dl", whose target is missing, gives 0. The dot
    // entries are sorted along with the rest, so "#x" (0x23) and "-x" (0x2D) come before "."
    // (0x2E).
    const Case cases[] = {
        {.title = "letters",
         .nodes = {{Make::file, "b"}, {Make::file, "a"}, {Make::file, "C"}},
         .listing = {{".", 2}, {"..", 2}, {"C", 1}, {"a", 1}, {"b", 1}}},
        {.title = "punctuation below the dot",
         .nodes = {{Make::file, "-x"}, {Make::file, "#x"}},
         .listing = {{"#x", 1}, {"-x", 1}, {".", 2}, {"..", 2}}},
        {.title = "byte order",
         .nodes = {{Make::file, "B"}, {Make::file, "a"}, {Make::file, "_x"}, {Make::file, "C"}},
         .listing = {{".", 2}, {"..", 2}, {"B", 1}, {"C", 1}, {"_x", 1}, {"a", 1}}},
        {.title = "empty", .nodes = {}, .listing = {{".", 2}, {"..", 2}}},
        {.title = "kinds",
         .nodes = {{Make::file, "f"},
                   {Make::dir, "sub"},
                   {Make::pipe, "p"},
                   {Make::link, "lf", "f"},
                   {Make::link, "ld", "sub"},
                   {Make::link, "dl", "missing"}},
         .listing = {{".", 2},
                     {"..", 2},
                     {"dl", 0},
                     {"f", 1},
                     {"ld", 2},
                     {"lf", 1},
                     {"p", 0},
                     {"sub", 2}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.title);
        std::string dir = at(c.title);
        // The title doubles as the folder's name, so two cases with the same title would fail
        // here.
        ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
        create(c.nodes, c.title);
        EXPECT_EQ(readAll(dir.c_str()), c.listing);
    }
}

TEST_F(FifoTest, trailingSlashListsTheSameAndPathIsKept) {
    create({{Make::dir, "game"}, {Make::file, "game/start.kem"}, {Make::dir, "game/maps"}});
    std::string plain = at("game");
    std::string slash = plain + "/";
    const Listing expected = {{".", 2}, {"..", 2}, {"maps", 2}, {"start.kem", 1}};
    EXPECT_EQ(readAll(plain.c_str()), expected);
    EXPECT_EQ(readAll(slash.c_str()), expected);

    Dir *dir = openDir(slash.c_str(), 42);
    ASSERT_NE(dir, nullptr);
    // Compared with a std::string this checks the text, trailing slash included; the next line
    // compares two pointers, so the record must hold a copy of its own and not the caller's
    // buffer.
    EXPECT_EQ(dir->path, slash);
    EXPECT_NE(dir->path, slash.c_str());
    EXPECT_EQ(dir->flags, 42);
    // A new listing starts at its first entry, before any readDir.
    EXPECT_EQ(dir->cursor, dir->first);
    EXPECT_EQ(closeDir(dir), 0);
}

// Closing frees every entry wherever the cursor stands; the sanitizer build
// reports any entry left behind.
TEST_F(FifoTest, closeFreesEntriesWhereverTheCursorIs) {
    create({{Make::file, "a"}, {Make::file, "b"}});
    // The folder lists four entries: ".", "..", "a" and "b". So the cursor is left at the start,
    // after one entry, after the last one, and then read well past the end.
    for (int reads : {0, 1, 4, 10}) {
        SCOPED_TRACE(reads);
        Dir *dir = openDir(root.c_str(), 0);
        ASSERT_NE(dir, nullptr);
        for (int i = 0; i < reads; i++) {
            readDir(dir);
        }
        EXPECT_EQ(closeDir(dir), 0);
    }
    // Null is accepted by both calls: reading gives no entry, and closing answers 1 instead of the
    // 0 of a successful close.
    EXPECT_EQ(readDir(nullptr), nullptr);
    EXPECT_EQ(closeDir(nullptr), 1);
}

TEST_F(FifoTest, openDirFailuresReportAndGiveNull) {
    create({{Make::file, "plain"}});
    std::string plain = at("plain");
    std::string missing = at("missing");
    // A regular file, a path that does not exist and an empty path: three ways for opening to
    // fail.
    const char *paths[] = {plain.c_str(), missing.c_str(), ""};
    for (const char *path : paths) {
        SCOPED_TRACE(path);
        testing::internal::CaptureStderr();
        EXPECT_EQ(openDir(path, 0), nullptr);
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(err.rfind("openDir: ", 0), 0u) << err;
        // The first newline must be the last character, so the report is exactly one line. Empty
        // output would pass this comparison, with npos on both sides, but the prefix check above
        // has already caught it.
        EXPECT_EQ(err.find('\n'), err.size() - 1) << err;
    }

    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    // A null path is refused silently, unlike a path that could not be opened.
    EXPECT_EQ(openDir(nullptr, 0), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// Fails each allocation of a listing in turn, up to the first run that needs
// no more than were let through; every failure gives null and one line.
TEST_F(FifoTest, allocationFailureGivesNullWithoutLeaks) {
    create({{Make::file, "a"}});
    int failed = 0;
    // With M allocations in a listing, countdowns 0 to M-1 each make a different one fail, and
    // countdown M lets all of them through and ends the loop.
    for (int countdown = 0;; countdown++) {
        AllocFaultsGuard guard;
        testing::internal::CaptureStdout();
        // Armed after the capture has started and disarmed before its text is fetched, so that
        // allocations made by the test's own tools cannot use up the countdown.
        alloc_faults.malloc_countdown = countdown;
        Dir *dir = openDir(root.c_str(), 0);
        // A failure sets the countdown to -1, so a value still at 0 or above means none was
        // refused. It has to be read before the next line disarms it.
        bool armed = alloc_faults.malloc_countdown >= 0;
        alloc_faults.malloc_countdown = -1;
        std::string out = testing::internal::GetCapturedStdout();
        if (armed) {
            // Every allocation succeeded: this is the whole listing.
            ASSERT_NE(dir, nullptr);
            EXPECT_EQ(out, "");
            closeDir(dir);
            break;
        }
        SCOPED_TRACE(countdown);
        EXPECT_EQ(dir, nullptr);
        // The exact text shows that the failure is reported once, on stdout, where bad paths are
        // reported on stderr.
        EXPECT_EQ(out, "malloc failed\n");
        closeDir(dir);
        failed++;
    }
    // The record, its path, and at least the first entry.
    EXPECT_GE(failed, 3);
}

// Names are sorted by their bytes whatever the collation of the locale.
TEST_F(FifoTest, listingOrderIgnoresLocale) {
    // setlocale gives null and changes nothing when the locale is not installed, so the second
    // spelling can be tried and the skip leaves nothing to restore.
    const char *locale = setlocale(LC_ALL, "en_US.UTF-8");
    if (locale == nullptr) {
        locale = setlocale(LC_ALL, "en_US.utf8");
    }
    if (locale == nullptr) {
        GTEST_SKIP() << "no en_US.UTF-8 locale";
    }
    // The locale belongs to the whole process; the destructor puts "C" back on each way out of the
    // test, so that later tests do not run under this one.
    struct RestoreLocale {
        RestoreLocale() = default;
        RestoreLocale(const RestoreLocale &) = delete;
        RestoreLocale &operator=(const RestoreLocale &) = delete;
        ~RestoreLocale() {
            setlocale(LC_ALL, "C");
        }
    } restore;
    create({{Make::file, "B"}, {Make::file, "a"}, {Make::file, "_x"}, {Make::file, "C"}});
    const Listing expected = {{".", 2}, {"..", 2}, {"B", 1}, {"C", 1}, {"_x", 1}, {"a", 1}};
    EXPECT_EQ(readAll(root.c_str()), expected);
}

TEST_F(FifoTest, fileExistsFollowsLinks) {
    create({{Make::file, "f"},
            {Make::dir, "d"},
            {Make::link, "good", "f"},
            {Make::link, "dangling", "missing"}});
    struct Case {
        const char *name;
        int exists;
    };
    // A folder counts as existing, and a link exists only if its target does.
    const Case cases[] = {{.name = "f", .exists = 1},
                          {.name = "d", .exists = 1},
                          {.name = "good", .exists = 1},
                          {.name = "dangling", .exists = 0},
                          {.name = "missing", .exists = 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(fileExists(at(c.name).c_str()), c.exists);
    }
}

TEST_F(FifoTest, deleteFileCodes) {
    create({{Make::file, "f"},
            {Make::dir, "empty"},
            {Make::dir, "full"},
            {Make::file, "full/x"},
            {Make::file, "target"},
            {Make::link, "good", "target"},
            {Make::link, "dangling", "missing"}});
    struct Case {
        const char *name;
        int code;     // deleteFile returns
        bool remains; // whether the path is still there afterwards
    };
    // Code 0 means removed, 2 that nothing was found through the path, and -1 that removal failed,
    // as for a folder that is not empty. The dangling link gives 2 and stays in place, because
    // existence is judged by its target.
    const Case cases[] = {
        {.name = "missing", .code = 2, .remains = false},
        {.name = "f", .code = 0, .remains = false},
        {.name = "empty", .code = 0, .remains = false},
        {.name = "full", .code = -1, .remains = true},
        {.name = "dangling", .code = 2, .remains = true},
        {.name = "good", .code = 0, .remains = false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = at(c.name);
        EXPECT_EQ(deleteFile(path.c_str()), c.code);
        EXPECT_EQ(lexists(path), c.remains);
    }
    // Removing a link leaves what it pointed at.
    EXPECT_TRUE(lexists(at("target")));
    // The refused removal of "full" must not have emptied it on the way.
    EXPECT_TRUE(lexists(at("full/x")));
    EXPECT_EQ(deleteFile(nullptr), 1);
}

TEST(Fifo, hasExtension) {
    struct Case {
        const char *path;
        const char *ext;
        int has;
    };
    // The extension runs from the last dot to the end, dot included, and must match whole and in
    // the same case. So "archive.tar.gz" has ".gz" but not ".tar.gz", and in "game.d/start" the
    // last dot belongs to the folder and yields no ".kem". Without a dot nothing matches, not even
    // "", and a null on either side gives 0.
    const Case cases[] = {
        {.path = "start.kem", .ext = ".kem", .has = 1},
        {.path = "start.kem", .ext = "kem", .has = 0},
        {.path = "START.KEM", .ext = ".kem", .has = 0},
        {.path = "archive.tar.gz", .ext = ".gz", .has = 1},
        {.path = "archive.tar.gz", .ext = ".tar.gz", .has = 0},
        {.path = "README", .ext = ".kem", .has = 0},
        {.path = "README", .ext = "", .has = 0},
        {.path = ".kem", .ext = ".kem", .has = 1},
        {.path = "game.d/start", .ext = ".kem", .has = 0},
        {.path = "name.", .ext = ".", .has = 1},
        {.path = "game/start.kem", .ext = ".kem", .has = 1},
        {.path = "start.kem", .ext = ".ke", .has = 0},
        {.path = nullptr, .ext = ".kem", .has = 0},
        {.path = "start.kem", .ext = nullptr, .has = 0},
        {.path = nullptr, .ext = nullptr, .has = 0},
    };
    for (const Case &c : cases) {
        // Null cases are spelled out because building a std::string from a null pointer is
        // undefined.
        SCOPED_TRACE(std::string(c.path ? c.path : "(null)") + " " + (c.ext ? c.ext : "(null)"));
        EXPECT_EQ(hasExtension(c.path, c.ext), c.has);
    }
}

} // namespace
