// The codes the page and the game pass for keys: one list, shared with the
// author's panel of kem-check preview.

// Key codes the game understands: curses' codes for the keys kem acts on and
// two of the page's own for pointing (display.cpp names the same numbers).
const kemKeys = {
  any: 1,
  lineFeed: 10,
  return: 13,
  down: 258,
  up: 259,
  backspace: 263,
  escape: 27,
  undo: 0x75, // "u"
  restart: 0x72, // "r"
  option: 0x10000, // plus the option's index from 0
  click: 0x20000,
  rewind: 0x40000, // plus the index in the game's history of a choice to go back before
  load: 0x80000, // a saved game written to the page's file system, to play in place of this one
};
