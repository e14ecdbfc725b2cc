// kem-check export on fixture folders, as its users run it: the real
// program in a child process, with a small stand-in for the web player so
// that these cases need no WebAssembly build.
#include "files.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// What one run of the exporter left behind. status is the exit code, or -1 when the process did
// not exit by itself, for example when a signal ended it; 127 means that the child failed before
// the exporter could start.
struct ExportRun {
    int status = -1;
    std::string out;
    std::string err;
};

// Runs the exporter in cwd with KEM_WEB_PLAYER set to player.
ExportRun runExport(const std::vector<std::string> &args, const std::string &cwd,
                    const std::string &player) {
    TempDir logs;
    std::string out_path = logs.path + "/out";
    std::string err_path = logs.path + "/err";
    // The folder, the streams and the environment are changed in the child alone, so the test
    // process keeps its own for the next run. Output goes to files and not pipes, so the child can
    // write any amount while the parent does nothing but wait.
    pid_t pid = fork();
    if (pid == 0) {
        if (chdir(cwd.c_str()) != 0 || !freopen(out_path.c_str(), "w", stdout) ||
            !freopen(err_path.c_str(), "w", stderr)) {
            _exit(127);
        }
        // The last argument, 1, replaces a value that the environment of the test run may already
        // hold.
        setenv("KEM_WEB_PLAYER", player.c_str(), 1);
        std::vector<std::string> words = {KEM_CHECK_BINARY, "export"};
        words.insert(words.end(), args.begin(), args.end());
        // execv wants pointers to writable characters. They point into the strings of words, so
        // words must not grow or change once this loop has begun.
        std::vector<char *> argv;
        for (std::string &word : words) {
            argv.push_back(word.data());
        }
        // execv finds the end of the arguments by this null pointer.
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        // Reached only when execv failed. _exit ends the child at once, so it does not go on to
        // run the rest of the tests as a second copy of the test program.
        _exit(127);
    }
    // Waiting comes before the two reads below, so both files hold the exporter's complete output
    // by then.
    int wstatus = 0;
    waitpid(pid, &wstatus, 0);
    return {WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1, readFile(out_path), readFile(err_path)};
}

// Collects six bits per digit and emits a byte as soon as eight are held. For "TWFu", T is 19 and
// W is 22: bits becomes 19 * 64 + 22 = 1238 with 12 held, and 1238 >> 4 gives 77, the letter M,
// leaving four bits for the next byte.
std::string decodeBase64(const std::string &text) {
    const std::string digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    uint32_t bits = 0;
    int held = 0;
    for (char c : text) {
        size_t value = digits.find(c);
        // The padding character = is not among the digits, so it ends the text. Bits still held
        // then are filler: "TQ==" yields M and drops the four that remain.
        if (value == std::string::npos) {
            break;
        }
        // Old bits fall off the top of the unsigned word on long input. That does no harm, as at
        // most six bits are still waiting when a digit is added.
        bits = bits << 6 | static_cast<uint32_t>(value);
        held += 6;
        if (held >= 8) {
            held -= 8;
            out += static_cast<char>(bits >> held & 0xff);
        }
    }
    return out;
}

// The files a page holds, by name, as the page's script will read them.
std::map<std::string, std::string> filesOf(const std::string &page) {
    std::map<std::string, std::string> files;
    // Matches a name and its contents as two base64 strings in brackets, with no space between
    // them. Either may be empty, which lets a map of no bytes be found too.
    std::regex pair(R"re(\["([A-Za-z0-9+/=]*)","([A-Za-z0-9+/=]*)"\])re");
    for (std::sregex_iterator it(page.begin(), page.end(), pair), end; it != end; ++it) {
        // A name that comes twice keeps the later contents, so the size of the result counts
        // distinct names, and two maps exported under one name show up as a missing entry.
        files[decodeBase64((*it)[1])] = decodeBase64((*it)[2]);
    }
    return files;
}

// Holds each of the four markers once, in the order language, metadata, title, game. The tests
// look for the text around them, such as the title element, so a change here must be matched in
// their expectations.
constexpr const char *stand_in_player =
    "<html lang=\"@KEM_LANG@\"><head>@KEM_META@\n<title>@KEM_TITLE@</title>"
    "<script type=\"application/json\">@KEM_GAME@</script>\n";

// A player page and a game folder with one map, start.kem, under a fresh root. root has to stay
// the first member, since the initializers of player and game read root.path. The folder's name
// has a space in it, so the runs on it also cover such paths.
struct Fixture {
    TempDir root;
    std::string player = root.path + "/kem-player.html";
    std::string game = root.path + "/My Game";
    Fixture() {
        writeFile(player, stand_in_player);
        writeFile(game + "/game/start.kem", ".name Hall\n.desc Hi\n.dend\n.win\n");
    }
};

// The exporter runs in the parent of the game folder and gets a relative name. The page is
// expected inside the game folder, not in the working directory, and its name is expected on
// standard output.
TEST(Export, WritesDirNameHtmlInsideDirByDefault) {
    Fixture f;
    ExportRun run = runExport({"My Game"}, f.root.path, f.player);
    EXPECT_EQ(run.status, 0) << run.err;
    std::string page = readFile(f.game + "/My Game.html");
    EXPECT_NE(page.find("<title>My Game</title>"), std::string::npos) << page;
    EXPECT_EQ(filesOf(page).at("start.kem"), ".name Hall\n.desc Hi\n.dend\n.win\n");
    EXPECT_NE(run.out.find("My Game.html"), std::string::npos) << run.out;
}

// Runs inside the game folder with no folder argument, once for each spelling of the output
// option. "../out.html" is resolved from there, so the page lands in the fixture's root.
TEST(Export, CurrentFolderByDefaultAndOutputFileByOption) {
    Fixture f;
    for (const std::vector<std::string> &args :
         {std::vector<std::string>{"-o", "../out.html"}, {"--output=../out.html"}}) {
        // Without this, the second spelling could pass on the page that the first one wrote.
        fs::remove(f.root.path + "/out.html");
        ExportRun run = runExport(args, f.game, f.player);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(filesOf(readFile(f.root.path + "/out.html")).size(), 1u);
        EXPECT_FALSE(fs::exists(f.game + "/My Game.html"));
    }
}

// Every byte of every map reaches the page, whatever it holds; nothing but
// the maps of game/ goes in.
TEST(Export, HoldsEveryMapByteForByteAndNothingElse) {
    Fixture f;
    // Gathers bytes that are hard to embed: the end of a script element, the start of a comment, a
    // byte that is not UTF-8, a carriage return, a NUL and one of the player's own markers. The
    // escape \0 ends before the x, which is no octal digit.
    constexpr char bytes[] = ".desc </script><!-- \xE9\r\n\0x\n@KEM_GAME@";
    // The length is given because a string built from the pointer alone would stop at the inner
    // NUL. The 1 taken off is the terminator that sizeof counts.
    const std::string tricky(bytes, sizeof bytes - 1);
    writeFile(f.game + "/game/tricky.kem", tricky);
    writeFile(f.game + "/game/empty.kem", "");
    writeFile(f.game + "/game/notes.txt", "not a map");
    // Maps in a subfolder stay out, and so do other extensions, a folder whose name ends in .kem
    // and a map beside game/.
    writeFile(f.game + "/game/sub/deeper.kem", ".win\n");
    fs::create_directories(f.game + "/game/folder.kem");
    writeFile(f.game + "/elsewhere.kem", ".win\n");
    ExportRun run = runExport({"-o", "page.html", f.game}, f.root.path, f.player);
    ASSERT_EQ(run.status, 0) << run.err;
    std::string page = readFile(f.root.path + "/page.html");
    std::map<std::string, std::string> files = filesOf(page);
    // start.kem from the fixture, tricky.kem and empty.kem.
    EXPECT_EQ(files.size(), 3u);
    EXPECT_EQ(files.at("tricky.kem"), tricky);
    EXPECT_EQ(files.at("empty.kem"), "");
    // The map's text must not stand in the page as it is, where it would close the script element
    // that holds the game. The player's own closing tag is followed by a newline, so it cannot
    // match.
    EXPECT_EQ(page.find("</script><!--"), std::string::npos);
}

// The page reads names as UTF-8: a name that is not must still load, and
// two such names must not become one.
TEST(Export, NamesThatAreNotUtf8StayDistinctAndValid) {
    Fixture f;
    // The bytes FF and FE occur nowhere in valid UTF-8.
    writeFile(f.game + "/game/\xff.kem", ".win\n");
    writeFile(f.game + "/game/\xfe.kem", ".die\n");
    writeFile(f.game + "/game/100%.kem", ".win\n");
    writeFile(f.game + "/game/caf\xc3\xa9.kem", ".win\n");
    ExportRun run = runExport({"-o", "page.html", f.game}, f.root.path, f.player);
    ASSERT_EQ(run.status, 0) << run.err;
    std::map<std::string, std::string> files = filesOf(readFile(f.root.path + "/page.html"));
    // The four maps written here and the fixture's start.kem; a merged pair would leave four.
    EXPECT_EQ(files.size(), 5u);
    EXPECT_EQ(files.at("%FF.kem"), ".win\n");
    EXPECT_EQ(files.at("%FE.kem"), ".die\n");
    // The percent sign is itself written as %25. Otherwise a file really named %FF.kem would get
    // the same name as the one whose first byte is FF. The valid UTF-8 name below passes
    // unchanged.
    EXPECT_EQ(files.count("100%25.kem"), 1u);
    EXPECT_EQ(files.count("caf\xc3\xa9.kem"), 1u);
}

// The markup characters are escaped in the title but stay as they are in the name of the output
// file, which is made from the same folder name.
TEST(Export, FolderNameIsEscapedInTheTitle) {
    Fixture f;
    std::string odd = f.root.path + "/a<b>&\"c";
    writeFile(odd + "/game/start.kem", ".win\n");
    ExportRun run = runExport({odd}, f.root.path, f.player);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(readFile(odd + "/a<b>&\"c.html").find("<title>a&lt;b&gt;&amp;&quot;c</title>"),
              std::string::npos);
}

// The page's title (and so its title screen's heading) and its typeface,
// as the author chose them or by default.
TEST(Export, TitleAndFontByOptionOrByDefault) {
    struct Case {
        std::vector<std::string> args;
        const char *title;
        const char *font;
    };
    // The first row gives no option and so states the defaults: the folder's name as title and the
    // serif typeface. Both the "--name value" and the "--name=value" spelling occur.
    const Case cases[] = {
        {{}, "<title>My Game</title>", R"("font":"serif")"},
        {{"--title", "Beacon <of> Hollowmere"},
         "<title>Beacon &lt;of&gt; Hollowmere</title>",
         R"("font":"serif")"},
        {{"--font", "mono"}, "<title>My Game</title>", R"("font":"mono")"},
        {{"--font=sans", "--title=Fen & Mere"},
         "<title>Fen &amp; Mere</title>",
         R"("font":"sans")"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.title);
        // A new fixture for each row, so no page from an earlier row can satisfy a later one.
        Fixture f;
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"-o", "page.html", "My Game"});
        ExportRun run = runExport(args, f.root.path, f.player);
        ASSERT_EQ(run.status, 0) << run.err;
        std::string page = readFile(f.root.path + "/page.html");
        EXPECT_NE(page.find(c.title), std::string::npos) << page;
        EXPECT_NE(page.find(c.font), std::string::npos) << page;
        EXPECT_EQ(filesOf(page).size(), 1u);
    }
}

// The story's language and the author's byline, as the author gave them or
// by default; neither can open markup, and a marker in one stays text.
TEST(Export, LanguageAndBylineByOptionOrByDefault) {
    struct Case {
        std::vector<std::string> args;
        const char *lang;
        const char *meta; // null: no author metadata
        // Rows that leave the title out expect the folder's name.
        const char *title = "<title>My Game</title>";
    };
    // The markers inside values sit where filling the page one marker after another would go
    // wrong: the byline comes before the game's place, so a second reading would put the game into
    // the byline. The control byte 01 is expected as the two visible characters ^A.
    const Case cases[] = {
        {{}, "<html lang=\"en\">", nullptr},
        {{"--lang", "ar"}, "<html lang=\"ar\">", nullptr},
        {{"--lang=pt-BR", "--author", "by Ann"},
         "<html lang=\"pt-BR\">",
         "<meta name=\"author\" content=\"by Ann\">"},
        {{"--author", "by \"Ann\" <&> @KEM_GAME@\x01"},
         "<html lang=\"en\">",
         "<meta name=\"author\" content=\"by &quot;Ann&quot; &lt;&amp;&gt; @KEM_GAME@^A\">"},
        {{"--title", "@KEM_META@ and @KEM_LANG@", "--author", "Zo\xc3\xa9"},
         "<html lang=\"en\">",
         "<meta name=\"author\" content=\"Zo\xc3\xa9\">",
         "<title>@KEM_META@ and @KEM_LANG@</title>"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.lang);
        Fixture f;
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"-o", "page.html", "My Game"});
        ExportRun run = runExport(args, f.root.path, f.player);
        ASSERT_EQ(run.status, 0) << run.err;
        std::string page = readFile(f.root.path + "/page.html");
        // The first and the last match are at the same place, so the tag occurs no more than once.
        // The next check rules out that it is absent, when both searches would also agree.
        EXPECT_EQ(page.find("<html lang="), page.rfind("<html lang=")) << page;
        EXPECT_NE(page.find(c.lang), std::string::npos) << page;
        if (c.meta != nullptr) {
            EXPECT_NE(page.find(c.meta), std::string::npos) << page;
        } else {
            EXPECT_EQ(page.find("<meta name=\"author\""), std::string::npos) << page;
        }
        // Each marker is filled once, in its place; text put in is not read
        // again, so the game is whole and a title keeps its words.
        EXPECT_EQ(filesOf(page).at("start.kem"), ".name Hall\n.desc Hi\n.dend\n.win\n");
        EXPECT_NE(page.find(c.title), std::string::npos) << page;
    }
}

// A missing start map is a warning and no error: the exit status stays 0, the message goes to
// standard error and the remaining map is still exported.
TEST(Export, WithoutStartMapWarnsAndStillWrites) {
    Fixture f;
    fs::remove(f.game + "/game/start.kem");
    writeFile(f.game + "/game/other.kem", ".win\n");
    ExportRun run = runExport({"-o", "x.html", f.game}, f.root.path, f.player);
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(run.err.find("start.kem is missing"), std::string::npos) << run.err;
    EXPECT_EQ(filesOf(readFile(f.root.path + "/x.html")).count("other.kem"), 1u);
}

// One command line that must fail, with its expected exit status and a piece of the message on
// standard error. player_missing can be left out of a row; status has no default, so a row has to
// give it.
struct Refusal {
    const char *what;
    std::vector<std::string> args;
    bool player_missing = false;
    int status;
    const char *says;
};

TEST(Export, RefusesWithoutWritingAnything) {
    // The status is 2 where the arguments, the player or the game folder are at fault, and 1 where
    // the page cannot be written. The folder "." is the fixture's root, which contains My Game but
    // no game/ of its own. The long subtag has nine letters, and the quote in the other language
    // value would end the attribute it is put into.
    const Refusal cases[] = {
        {.what = "no web player",
         .args = {"My Game"},
         .player_missing = true,
         .status = 2,
         .says = "make web"},
        {.what = "no game folder", .args = {"."}, .status = 2, .says = "holds no game/ folder"},
        {.what = "two folders", .args = {"My Game", "My Game"}, .status = 2, .says = "usage:"},
        {.what = "unknown option", .args = {"--zip", "My Game"}, .status = 2, .says = "usage:"},
        {.what = "-o without file", .args = {"My Game", "-o"}, .status = 2, .says = "usage:"},
        {.what = "unknown font",
         .args = {"--font", "comic", "My Game"},
         .status = 2,
         .says = "mono, serif or sans"},
        {.what = "empty title",
         .args = {"--title=", "My Game"},
         .status = 2,
         .says = "title is empty"},
        {.what = "empty byline",
         .args = {"--author=", "My Game"},
         .status = 2,
         .says = "byline is empty"},
        {.what = "a language that is no tag",
         .args = {"--lang", "en\" onload=\"x", "My Game"},
         .status = 2,
         .says = "language tag"},
        {.what = "an empty language",
         .args = {"--lang=", "My Game"},
         .status = 2,
         .says = "language tag"},
        {.what = "a language subtag too long",
         .args = {"--lang", "en-abcdefghi", "My Game"},
         .status = 2,
         .says = "language tag"},
        {.what = "a language of digits",
         .args = {"--lang", "12", "My Game"},
         .status = 2,
         .says = "language tag"},
        {.what = "output folder missing",
         .args = {"-o", "nowhere/x.html", "My Game"},
         .status = 1,
         .says = "cannot write nowhere/x.html"},
    };
    for (const Refusal &c : cases) {
        SCOPED_TRACE(c.what);
        Fixture f;
        // The fixture creates its player file even for the row that points the exporter at a
        // missing one, so the count below is the same for all rows.
        std::string player = c.player_missing ? f.root.path + "/none.html" : f.player;
        ExportRun run = runExport(c.args, f.root.path, player);
        EXPECT_EQ(run.status, c.status) << run.err;
        EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
        size_t entries = 0;
        // The search goes into subfolders because a page written by default would lie inside My
        // Game and not beside it.
        for (const auto &entry : fs::recursive_directory_iterator(f.root.path)) {
            entries += entry.path().extension() == ".html" ? 1 : 0;
        }
        EXPECT_EQ(entries, 1u) << "only the player's own file";
    }
}

TEST(Export, ReplacesAnOldPageWholeAndLeavesNoTemporaryFile) {
    Fixture f;
    std::string out = f.root.path + "/page.html";
    // A long old page of one repeated letter: if the new page were written over its start without
    // cutting the rest off, a run of that letter would remain.
    writeFile(out, std::string(100000, 'x'));
    chmod(out.c_str(), 0600);
    // Giving a file to another user takes root's powers, so the owner and group are checked only
    // when the tests have them.
    bool root = geteuid() == 0;
    if (root) {
        ASSERT_EQ(chown(out.c_str(), 65534, 65534), 0);
    }
    ExportRun run = runExport({"-o", out, f.game}, f.root.path, f.player);
    ASSERT_EQ(run.status, 0) << run.err;
    std::string page = readFile(out);
    // Looks for eleven x in a row, a run that the short fixture page does not contain.
    EXPECT_EQ(page.find('x' + std::string(10, 'x')), std::string::npos);
    EXPECT_EQ(filesOf(page).size(), 1u);
    // Counts everything in the page's folder, whatever its name, so a temporary file left beside
    // the page would be a fourth entry.
    size_t entries = 0;
    for ([[maybe_unused]] const auto &entry : fs::directory_iterator(f.root.path)) {
        entries += 1;
    }
    EXPECT_EQ(entries, 3u) << "the player, the game and the page";
    // A page its owner keeps private stays private.
    struct stat st {};
    stat(out.c_str(), &st);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    if (root) {
        EXPECT_EQ(st.st_uid, 65534u);
        EXPECT_EQ(st.st_gid, 65534u);
    }
}

TEST(Export, NewPageIsReadableByOthers) {
    Fixture f;
    std::string out = f.root.path + "/page.html";
    ExportRun run = runExport({"-o", out, f.game}, f.root.path, f.player);
    ASSERT_EQ(run.status, 0) << run.err;
    struct stat st {};
    stat(out.c_str(), &st);
    // Read permission for group and others is expected as far as the umask allows, which the
    // exporter inherits from this process. With a umask of 022 both bits remain; with 077 neither
    // does. umask can be read only by setting it, so the lambda sets 0 and puts the old value back
    // at once.
    EXPECT_EQ(
        st.st_mode & 0044, 0044 & ~[] {
            mode_t mask = umask(0);
            umask(mask);
            return mask;
        }());
}

// Games are shared: a map that leads out of game/ could publish the
// exporter's own files. Nothing is written, and each such map is named.
TEST(Export, RefusesMapsThatAreNotFilesInsideTheGame) {
    // A way to make game/x.kem and whether the exporter must refuse it. make receives the inner
    // game/ folder, not the folder that holds it.
    struct MapCase {
        const char *what;
        std::function<void(const std::string &game)> make; // makes game/x.kem
        bool refused;
    };
    const MapCase cases[] = {
        {"a link out of the folder",
         [](const std::string &game) {
             // The file lies beside game/, still inside My Game, so the border that counts is
             // game/ itself. The link's target is resolved from the folder the link is in.
             writeFile(game + "/../private.txt", "SECRET");
             EXPECT_EQ(symlink("../private.txt", (game + "/x.kem").c_str()), 0);
         },
         true},
        {"a link into /proc",
         [](const std::string &game) {
             EXPECT_EQ(symlink("/proc/self/environ", (game + "/x.kem").c_str()), 0);
         },
         true},
        {"a device",
         [](const std::string &game) {
             // This device yields bytes without end, and opening the pipe in the next row to read
             // would normally block for lack of a writer. runExport has no time limit, so an
             // exporter that tried either would hang the test and not just fail it.
             EXPECT_EQ(symlink("/dev/zero", (game + "/x.kem").c_str()), 0);
         },
         true},
        {"a named pipe",
         [](const std::string &game) { EXPECT_EQ(mkfifo((game + "/x.kem").c_str(), 0644), 0); },
         true},
        {"a file of 2 GiB",
         [](const std::string &game) {
             // The unnamed stream creates an empty file and closes it at the end of the statement.
             // truncate then only sets the length to 2147483648 bytes, one more than a signed
             // 32-bit number holds, without writing that much data.
             std::ofstream{game + "/x.kem"};
             EXPECT_EQ(truncate((game + "/x.kem").c_str(), off_t{1} << 31), 0);
         },
         true},
        {"a link that stays inside",
         [](const std::string &game) {
             // The target is in a subfolder, whose maps are not exported by themselves, so its
             // text reaches the page through the link, under the link's name x.kem.
             writeFile(game + "/rooms/hall.kem", "SECRET");
             EXPECT_EQ(symlink("rooms/hall.kem", (game + "/x.kem").c_str()), 0);
         },
         false},
    };
    for (const MapCase &c : cases) {
        SCOPED_TRACE(c.what);
        Fixture f;
        c.make(f.game + "/game");
        ExportRun run = runExport({"-o", "page.html", f.game}, f.root.path, f.player);
        std::string page = f.root.path + "/page.html";
        if (c.refused) {
            EXPECT_EQ(run.status, 1);
            // The message has to name the map by the path built from the folder argument, not by
            // what a link points to.
            EXPECT_NE(run.err.find("refusing " + f.game + "/game/x.kem"), std::string::npos)
                << run.err;
            EXPECT_FALSE(fs::exists(page));
        } else {
            EXPECT_EQ(run.status, 0) << run.err;
            EXPECT_EQ(filesOf(readFile(page)).at("x.kem"), "SECRET");
        }
    }
}

// The page replaces a regular file only: never a device or a pipe, and a
// link keeps pointing where it did.
TEST(Export, OutputMustBeARegularFile) {
    Fixture f;
    std::string pipe = f.root.path + "/pipe";
    // Nothing reads from this pipe, so simply opening it to write would block and the run would
    // not return.
    ASSERT_EQ(mkfifo(pipe.c_str(), 0644), 0);
    std::string dangling = f.root.path + "/dangling";
    ASSERT_EQ(symlink("nowhere.html", dangling.c_str()), 0);
    std::string to_pipe = f.root.path + "/to-pipe";
    ASSERT_EQ(symlink("pipe", to_pipe.c_str()), 0);
    // The pipe itself, a link to it and a link to a file that does not exist. Each is to be
    // refused under the name given on the command line.
    for (const std::string &target : {pipe, to_pipe, dangling}) {
        SCOPED_TRACE(target);
        ExportRun run = runExport({"-o", target, f.game}, f.root.path, f.player);
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.err.find("refusing " + target), std::string::npos) << run.err;
    }
    struct stat st {};
    // lstat looks at the entry itself and does not follow links, which matters for the link
    // checked further down.
    ASSERT_EQ(lstat(pipe.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    // Writing through the dangling link would have created its target.
    EXPECT_FALSE(fs::exists(f.root.path + "/nowhere.html"));

    std::string page = f.root.path + "/real.html";
    std::string link = f.root.path + "/link.html";
    writeFile(page, "old");
    ASSERT_EQ(symlink("real.html", link.c_str()), 0);
    ExportRun run = runExport({"-o", link, f.game}, f.root.path, f.player);
    ASSERT_EQ(run.status, 0) << run.err;
    // Moving a finished page onto the link's own name would turn the link into a plain file. It
    // must still be a link, with the new page in the file it names.
    ASSERT_EQ(lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(filesOf(readFile(page)).size(), 1u);
}

// The default output lies in the game's folder, shared with the game: a
// link planted there is refused, and what it names stays as it was. With
// -o the user names the file, and a link is followed (above).
TEST(Export, TheDefaultOutputIsNeverWrittenThroughALink) {
    Fixture f;
    // A regular file that the user could write, so the refusal must come from the link and not
    // from the kind of file behind it.
    const std::string secret = f.root.path + "/private.txt";
    writeFile(secret, "private\n");
    // The path the exporter picks when no -o is given: the folder's own name with .html, inside
    // that folder, here My Game/My Game.html.
    const std::string page = f.game + "/" + fs::path(f.game).filename().string() + ".html";
    ASSERT_EQ(symlink(secret.c_str(), page.c_str()), 0);
    ExportRun run = runExport({f.game}, f.root.path, f.player);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("refusing " + page + ": a link"), std::string::npos) << run.err;
    EXPECT_EQ(readFile(secret), "private\n");
    struct stat st {};
    // The link must survive as well: the refusal neither follows it nor replaces it with a page.
    ASSERT_EQ(lstat(page.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
}

} // namespace
