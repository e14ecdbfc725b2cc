// kem's command line and the game's life around the game loop: everything
// that can fail before the screen is touched (the arguments, the game
// folder, the terminal, a file given to --load) is told on standard error
// first; once curses has the terminal, the game ends only by giving it back
// (stopCurses), the save finished and its lock given up.
#include "core/VarTable.hpp"
#include "core/changed.hpp"
#include "core/cmdline.hpp"
#include "core/fifo.hpp"
#include "core/game.hpp"
#include "core/init.hpp"
#include "core/resume.hpp"
#include "core/slots.hpp"
#include "term/terminal.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <clocale>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <new>
#include <string>
#include <vector>

namespace {

const Command kem_command = {
    .name = "kem",
    .usage = "usage: kem [--new] [--no-save] [--transcript FILE] [--load FILE] [DIR]",
    .help = "Plays the text adventure in DIR/game, starting with DIR/game/start.kem, on\n"
            "this terminal (DIR: the current directory by default). kem(6) tells how to\n"
            "play, kem(5) how to write a game.\n\n"
            "In a menu, u (or Backspace) takes back the last choice and r restarts the\n"
            "game; at an ending's message too. h (or PgUp) shows the story so far, where\n"
            "Return on a choice goes back to before it; ? shows the keys of the screen.\n"
            "s saves the game under a name you type (or to a file: a path starting with\n"
            "/, ~/, ./ or ../), l loads a saved one. The game is saved at every menu in\n"
            "$XDG_STATE_HOME/kem/ (~/.local/state/kem/), and the next start offers to\n"
            "continue it.\n\n"
            "  --new      start a new game without offering to continue a saved one\n"
            "  --no-save  neither read nor write saves\n"
            "  --transcript FILE\n"
            "             append the story as it is played to FILE, as plain text\n"
            "  --load FILE\n"
            "             start from the game saved in FILE (a save of kem,\n"
            "             kem-play --state or the web page)\n"
            "  --help     show this help\n"
            "  --version  show the version\n",
};

struct Arguments {
    const char *dir = nullptr;
    bool fresh = false;
    bool no_save = false;
    const char *transcript = nullptr;
    std::string load; // --load FILE, as given
};

Arguments parseArguments(int argc, char **argv) {
    Arguments args;
    ArgWalk walk{.command = kem_command, .argc = argc, .argv = argv};
    while (nextOption(walk)) {
        if (walk.option == "--new") {
            args.fresh = true;
        } else if (walk.option == "--no-save") {
            args.no_save = true;
        } else if (const char *file = optionValue(walk, "--transcript")) {
            args.transcript = file;
        } else if (const char *file = optionValue(walk, "--load")) {
            args.load = file;
        } else {
            failOption(walk);
        }
    }
    args.dir = walk.dir;
    return args;
}

// The state folder: $XDG_STATE_HOME/kem, or ~/.local/state/kem; empty when
// there is no home to keep it in.
std::string stateFolderPath() {
    const char *state = getenv("XDG_STATE_HOME");
    const char *home = getenv("HOME");
    if (state != nullptr && state[0] == '/') {
        return std::string(state) + "/kem";
    }
    if (home != nullptr && home[0] == '/') {
        return std::string(home) + "/.local/state/kem";
    }
    return {};
}

// The name of the save of the game folder we are in: one file per folder,
// named by its real absolute path.
std::string saveNameHere() {
    char *here = realpath(".", nullptr);
    std::string path = here != nullptr ? here : ".";
    free(here);
    uint64_t hash = 0xcbf29ce484222325ULL;
    for (char c : path) {
        hash = (hash ^ static_cast<unsigned char>(c)) * 0x100000001b3ULL;
    }
    std::string base = path.substr(path.find_last_of('/') + 1);
    for (char &c : base) {
        bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        c = plain ? c : '_';
    }
    char key[17];
    snprintf(key, sizeof key, "%016llx", static_cast<unsigned long long>(hash));
    return base.substr(0, 40) + "-" + key + ".json";
}

// The saves of this game: the state folder checked and kept open, the save's
// lock taken. Returns the process id of another kem that holds the game
// (0 when none does, or it cannot be told); held says whether one does.
// When the folder is not safe to use the game is played without saves,
// and the player told why at the first menu.
long setUpSaves(SaveFolder &folder, SaveLock &lock, bool &held) {
    held = false;
    std::string path = stateFolderPath();
    if (path.empty()) {
        return 0;
    }
    std::string why;
    if (!openStateFolder(path, folder, why)) {
        noteSaveResult(false, why);
        return 0;
    }
    game.save = SaveWriter{};
    game.save.dir = folder.fd;
    game.save.name = saveNameHere();
    game.save_path = path + "/" + game.save.name;
    long holder = 0;
    switch (lockSave(folder.fd, game.save.name, lock, holder, why)) {
    case LockTake::taken:
        break;
    case LockTake::held:
        held = true;
        break;
    case LockTake::failed:
        // Saves will fail too, and say so; the game is played all the same.
        break;
    }
    return holder;
}

// The saves of this game, unless the player plays without them: the state
// folder and the save's lock (setUpSaves), and the shelf of its named
// slots. Returns what setUpSaves returns: the process id of another kem
// that holds the game, or 0.
long openSaves(bool no_save, SaveFolder &folder, SaveLock &lock, bool &held) {
    long holder = no_save ? 0 : setUpSaves(folder, lock, held);
    if (game.save.dir >= 0) {
        gameDigest(); // which also sets how large a save of this game may be
        std::string slots = game.save.name.substr(0, game.save.name.size() - 5);
        setSlotShelf(folder.fd, slots, game.save.limit);
    }
    return holder;
}

// The save file of --load, read before the screen is touched: a file that
// is no save is said on standard error. Returns false then.
bool readLoadedFile(const std::string &path, const std::string &given, ResumePoint &point) {
    long long bytes = 0;
    digestScripts(".", &bytes);
    std::string why;
    SaveRead read = loadResumePoint(path.c_str(), point, why, saveLimit(bytes));
    if (read == SaveRead::ok) {
        return true;
    }
    fprintf(stderr, "kem: %s %s: %s\n", given.c_str(),
            read == SaveRead::none ? "cannot be read" : "is no saved game", why.c_str());
    return false;
}

// Plays the game from the save file the player named, offered after the
// title; the game is then saved as any other.
void playLoadedGame(const ResumePoint &point, const std::string &given) {
    std::vector<SavedOffer> offers;
    std::string note;
    offerFile(point, given, offers, note);
    runOffer(offers, note.empty() ? nullptr : note.c_str());
}

// Plays the game, offering to continue a save of it when there is one.
void playGame(bool fresh) {
    FoundSave found;
    if (!fresh && game.save.dir >= 0) {
        found = findSave(game.save_path);
    }
    if (found.use == SaveUse::set_aside && !found.left_alone) {
        // The player is told on the screen, at the offer of a new game.
        runOffer({}, found.told.c_str());
        return;
    }
    if (found.left_alone) {
        // This game is played without saves, told where kem says that saves
        // are off.
        noteSaveResult(false, found.told.substr(0, found.told.size() - 1));
    }
    std::vector<SavedOffer> offers = std::move(found.offers);
    std::string note = found.use == SaveUse::offer ? found.told : std::string();
    if (!fresh) {
        offerSlots(offers);
    }
    if (offers.empty() && note.empty()) {
        runMainLoop();
        return;
    }
    runOffer(offers, note.empty() ? nullptr : note.c_str());
}

// Another kem plays this game: this one may play it without saving, or
// not at all. Returns false to quit.
// A new game saved in a slot of its own, named by when it began, with the
// lock of that slot. Returns false, with saves off, when it cannot be.
bool saveInNewSlot(SaveLock &lock) {
    std::string why;
    const int dir = slotFolder(why);
    char when[32] = "";
    const time_t now = time(nullptr);
    struct tm local {};
    if (localtime_r(&now, &local) != nullptr) {
        strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", &local);
    }
    const std::string name = std::string("New game of ") + when;
    long holder = 0;
    if (dir < 0) {
        noteSaveResult(false, why);
        return false;
    }
    switch (lockSave(dir, slotFileName(name), lock, holder, why)) {
    case LockTake::taken:
        break;
    case LockTake::held:
        noteSaveResult(false, "its new save is open in another kem");
        return false;
    case LockTake::failed:
        noteSaveResult(false, why);
        return false;
    }
    const long long limit = game.save.limit;
    game.save = SaveWriter{};
    game.save.dir = dir;
    game.save.name = slotFileName(name);
    game.save.limit = limit;
    game.save_path = "the saved game \"" + name + "\"";
    return true;
}

bool offerHeldGame(long holder, SaveLock &lock) {
    std::string note = "This game is open in another kem";
    note += holder > 0 ? " (process " + std::to_string(holder) + ")" : "";
    note += ".\nIts save is that kem's: this one can play a new game saved as a game of its own "
            "(l and the next start list it), play without saving, or quit.\n";
    const bool slots = hasSlotShelf();
    const int chosen = slots ? askBeforeTitle(note.c_str(), {"Start a new game saved on its own",
                                                             "Play without saving", "Quit"})
                             : askBeforeTitle(note.c_str(), {"Play without saving", "Quit"}) + 1;
    if (chosen == 3 || isInputClosed()) {
        return false;
    }
    if (chosen == 1 && saveInNewSlot(lock)) {
        return true;
    }
    game.save = SaveWriter{};
    game.save_path.clear();
    return true;
}

// A folder without game/start.kem is no game: said before the screen is
// touched, rather than after a title, a name and a greeting.
bool hasGame() {
    struct stat info {};
    if (stat("game/start.kem", &info) == 0 && !S_ISDIR(info.st_mode)) {
        return true;
    }
    std::string where = ".";
    if (char *cwd = getcwd(nullptr, 0)) {
        where = cwd;
        free(cwd);
    }
    fprintf(stderr,
            "kem: no game in %s: there is no game/start.kem there.\n"
            "A game folder holds a folder game/ of maps (game/NAME.kem), the game starting\n"
            "with game/start.kem. Give kem that folder: kem DIR.\n",
            where.c_str());
    return false;
}

// A game here, and a terminal kem can draw on, each said on standard error
// when missing.
bool canPlayHere() {
    if (!hasGame()) {
        return false;
    }
    if (const std::string fault = findTerminalFault(); !fault.empty()) {
        fprintf(stderr, "%s\n", fault.c_str());
        return false;
    }
    return true;
}

// Opened before the folder changes, so that a relative FILE means what the
// caller meant; appended to, so that sessions follow each other.
FILE *openTranscript(const char *path) {
    FILE *file = fopen(path, "a");
    if (file == nullptr) {
        fprintf(stderr, "kem: cannot write the transcript %s: %s\n", path, strerror(errno));
    }
    return file;
}

// The transcript's end: the ending, when the game had one, and every byte
// on disk.
void closeTranscript() {
    FILE *file = game.story.transcript;
    if (file == nullptr) {
        return;
    }
    if (game.end != GameEnd::none) {
        tellTranscript({.kind = EventKind::end,
                        .text = game.go_map != nullptr ? game.go_map : "",
                        .reason = endName(game.end).data()}); // each name is a whole literal
    }
    if (!flushTranscript() || fclose(file) != 0) {
        fputs("kem: the transcript could not be written in full.\n", stderr);
    }
    game.story.transcript = nullptr;
}

} // namespace

// No game ends by an uncaught exception: a lack of memory while a map runs
// ends the game as a map that cannot be loaded; anything else puts the
// terminal back, says so and fails.
int main(int argc, char **argv) try {
    checkOutputAtExit(kem_command);
    Arguments args = parseArguments(argc, argv);
    // "~" understood, and made absolute before the folder changes, so that a
    // relative FILE means what the player meant.
    const std::string load_path = args.load.empty() ? "" : absolutePath(expandHome(args.load));
    if (args.transcript != nullptr) {
        game.story.transcript = openTranscript(args.transcript);
        if (game.story.transcript == nullptr) {
            return 1;
        }
    }
    enterDir(kem_command, args.dir);

    // Only the character type follows the environment, so UTF-8 scripts show
    // intact; collation and everything else stay as in the C locale.
    setlocale(LC_CTYPE, "");

    if (!canPlayHere()) {
        return 1;
    }
    ResumePoint loaded;
    if (!load_path.empty() && !readLoadedFile(load_path, args.load, loaded)) {
        return 1;
    }
    SaveFolder folder;
    SaveLock lock;
    bool held = false;
    long holder = openSaves(args.no_save, folder, lock, held);
    if (!startCurses()) {
        unlockSave(lock);
        fputs("kem: the terminal could not be set up for drawing.\n", stderr);
        return 1;
    }
    newVarTables();
    game.story.kept = true;
    if (held && !offerHeldGame(holder, lock)) {
        // Quit.
    } else if (!load_path.empty()) {
        playLoadedGame(loaded, args.load);
    } else {
        playGame(args.fresh || held);
    }
    stopCurses();
    finishGameSave();
    unlockSave(lock);
    closeTranscript();
    if (isInputClosed()) {
        // The game stopped where it stood, saved as at any other stop.
        fputs("kem: the terminal gave no more input (closed or at its end); the game is over.\n",
              stderr);
        return 1;
    }
    return 0;
} catch (const std::exception &e) {
    stopCurses();
    fprintf(stderr, "kem: %s\n",
            dynamic_cast<const std::bad_alloc *>(&e) != nullptr ? "out of memory" : e.what());
    return 1;
}
