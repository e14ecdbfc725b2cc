// What the web player's entry needs of its front-end.
#pragma once

#include <string>

// Where the core writes the game at every menu (game.save_path): a file of
// the page's in-memory file system, which the page copies into the
// browser's storage.
constexpr const char *save_file = "/kem-save.json";

// Writes the save the browser keeps for this page to save_file (one kept
// under the scripts' digest, by an older page, when there is none) and keeps
// every later keepSave under the page's key. Returns true when there was
// one.
bool fetchSave(const std::string &digest);

// Copies the file at game.save_path into the browser's storage, or forgets
// the stored save when the file is gone (an ending removed it). Does nothing
// when the game is not saved.
void keepSave();

// The stored save is no save of this player: the page keeps it aside, under
// another key, and no longer offers it. Returns false when it cannot be kept
// aside (the browser's storage full): it is then left under its own key,
// and the page has told the reader the game is not saved.
bool setSaveAside();

// Tells the page the game is over (kem would have quit here), and why:
// an ending, a missing map or a map that never waits (game_end, go_map).
void endPage();
