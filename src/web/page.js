'use strict';
// The page's half of kem's web player: it shows what the compiled game hands
// it and hands the game the reader's keys, clicks and taps. All of the
// game's rules run in the compiled runner; nothing here reads a script.
//
// The page's one script, put together from its parts in page/ by
// assemble.cmake: each marker line below becomes the file of page/ it
// names, as written, and every file in page/ is named here once. The
// parts outside the closure are the script's globals: the key codes and
// the storage, which the author's panel of kem-check preview also uses,
// the paragraphs, and the Module the runtime reads. The rest sits in one
// closure, so that the parts share its scope and none of their names meets
// one of the runtime's.
@page/key_codes.js@
@page/text.js@
@page/settings.js@
// The calls the runner makes (display.cpp), which the author's panel may
// wrap: each part adds those of its subject to face.
const kemPage = (() => {
  const face = {};
@page/state.js@
@page/screen.js@
@page/input.js@
@page/story.js@
@page/undo.js@
@page/menu.js@
@page/saves.js@
@page/tabs.js@
@page/ending.js@
  return face;
})();
@page/game.js@
