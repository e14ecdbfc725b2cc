// The web player's entry: the page has put the game's scripts in game/ of
// the in-memory file system before this runs.
#include "core/VarTable.hpp"
#include "core/changed.hpp"
#include "core/display.hpp"
#include "core/game.hpp"
#include "core/init.hpp"
#include "core/resume.hpp"
#include "core/story.hpp"
#include "web/page.hpp"

#include <emscripten.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Plays the game, offering to continue the save the browser keeps for it.
// The key is the page's (its address), so a save of the same game whose
// scripts changed since (a fixed version of the page) is replayed on them;
// one that is no save (damaged, or of another version) is set aside, the
// reader told in the news line, and a new game begins.
void playGame() {
    SaveFolder folder;
    std::string name;
    std::string why;
    // The page's own folder, always there; without it the game is not saved.
    openFileFolder(save_file, folder, name, why);
    // The page copies the file to its storage after every save and writes
    // it anew: records appended to the old one would be lost.
    game.save = SaveWriter{};
    game.save.dir = folder.fd;
    game.save.name = name;
    game.save.whole_only = true;
    game.save_path = save_file;
    FoundSave found;
    if (fetchSave(gameDigest())) {
        // The reader knows the save by no path.
        found = findSave("");
    }
    if (found.use == SaveUse::set_aside && !found.left_alone && !setSaveAside()) {
        // Left where it was, it may be all there is of a game: nothing of
        // this one is saved over it (the page has told the reader).
        noteSaveResult(false, "the saved game could not be read nor kept aside");
        game.save.dir = -1;
        game.save_path.clear();
    } else if (found.use == SaveUse::set_aside || found.use == SaveUse::refused) {
        noteNews(found.told.substr(0, found.told.size() - 1));
    }
    if (found.use == SaveUse::offer) {
        runOffer(found.offers, found.told.empty() ? nullptr : found.told.c_str());
    } else {
        runMainLoop();
    }
}

} // namespace

namespace {

// The session as kem --transcript writes it, kept in memory for the page's
// "Save the story as text": what the reader saw, undos and restarts too.
char *transcript_text = nullptr;
size_t transcript_size = 0;

} // namespace

// The session so far as plain text, valid until the next call. At an
// ending (its message waiting, or the game over) it closes as a
// transcript of a game left there closes, with the ending's line.
extern "C" EMSCRIPTEN_KEEPALIVE const char *kemStoryText() {
    static std::string text;
    text.clear();
    if (game.story.transcript != nullptr && flushTranscript()) {
        text.assign(transcript_text, transcript_size);
    }
    if (game.end != GameEnd::none && (game.at_ending || !game.is_running)) {
        PlainWriter ending = game.story.transcript_writer;
        ending.file = nullptr;
        ending.text = &text;
        writePlainEvent(ending, {.kind = EventKind::end,
                                 .text = game.go_map != nullptr ? game.go_map : "",
                                 .reason = endName(game.end).data()});
    }
    return text.c_str();
}

int main() {
    // Scripts show as kem shows them in a UTF-8 terminal.
    setlocale(LC_CTYPE, "C.UTF-8");
    newVarTables();
    // The reader cannot fix a map that never waits and try it again: the
    // page ends the story there and says why.
    game.stuck_ends_game = 1;
    game.story.kept = true;
    game.story.transcript = open_memstream(&transcript_text, &transcript_size);
    playGame();
    endPage();
    return 0;
}
