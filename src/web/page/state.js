// What the parts of the page share: its elements, found once, and in
// `state` all that changes as the game goes and more than one part reads.
// Each part keeps its own private state to itself; what is here is written
// only where the comment beside it says.
const byId = (id) => document.getElementById(id);
const root = byId('kem');
const bar = byId('kem-bar');
const actions = byId('kem-actions'); // the reader's controls beside the menu
const title = byId('kem-title');
const begin = byId('kem-begin');
const story = byId('kem-story');
const transcript = byId('kem-transcript');
const nameLine = byId('kem-name');
const desc = byId('kem-desc');
const said = byId('kem-said');
const ask = byId('kem-ask');
const typed = byId('kem-typed');
const opts = byId('kem-opts');
const goOn = byId('kem-continue');
const end = byId('kem-end');
const restart = byId('kem-restart');
const undoGame = byId('kem-undo');
const restartGame = byId('kem-restart-game');
const question = byId('kem-question');
const endText = byId('kem-end-text');
const news = byId('kem-news');
const saveStory = byId('kem-save-story');
const saveNote = byId('kem-save-note');
const live = byId('kem-live');

// The saves of this page are known by its address, so that a fixed version
// of the game at the same address finds the reader's game; its saved games
// (Save, Load) by the same key and a name.
const pageKey = location.pathname;

const state = {
  // Typed before the game asked for them, as a terminal keeps them: pushed
  // by give (input.js), taken by waitKey (menu.js), dropped by endGame.
  keys: [],
  wake: null, // resolves the wait in progress (waitKey sets it, give takes it)
  askedName: null, // resolves the name prompt (askName sets it, its form takes it)
  name: '', // the reader's name, as the name prompt took it
  over: false, // the story has ended for good (endGame)
  // Where the text new since the last wait starts: marked and brought into
  // view by story.js, marked again when an undo brings a mark back.
  fresh: null,
  saveKey: null, // the game's save in the browser's storage (fetchSave)
  ownSlot: null, // the name this tab saves under, once another tab has the page's save (tabs.js)
  // Set by an undo that brought its screen back from a mark (takeBack): the
  // game then draws that screen again, which the page already shows, until
  // its next wait (waitKey, askName).
  restored: false,
  // When the menu now waiting was put on the page (addOption): a press
  // that began before it takes no option (input.js).
  menuShownAt: Infinity,
};
