'use strict';
// The page's half of kem's web player: it shows what the compiled game hands
// it and hands the game the reader's keys, clicks and taps. All of the
// game's rules run in the compiled runner; nothing here reads a script.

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

// The paragraphs of a text as the page shows them. A blank line ends a
// paragraph; a line that starts with a blank or a list mark ("-", "*", "•",
// "1." or "1)" and a blank) starts one of its own, so verse and lists keep
// their lines; any other line joins the one before it with a space, and the
// browser wraps the paragraph at blanks. The blank that parts a text from
// its directive (".desc Some text") is not shown. Returns [{text, line}],
// line true for a paragraph that follows the last without a blank line.
function kemParagraphs(text) {
  const paragraphs = [];
  let open = null;
  let gap = true;
  for (const line of text.replace(/^ (?=\S)/, '').split('\n')) {
    if (/^[ \t]*$/.test(line)) {
      open = null;
      gap = true;
    } else if (open === null || /^([ \t]|[-*\u2022][ \t]|\d+[.)][ \t])/.test(line)) {
      open = {text: line.replace(/[ \t]+$/, ''), line: !gap && paragraphs.length > 0};
      paragraphs.push(open);
      gap = false;
    } else {
      open.text += ' ' + line.replace(/[ \t]+$/, '');
    }
  }
  return paragraphs;
}

// The browser's storage, where it allows it: get gives null and set false
// where it does not (storage off, or full).
const kemStorage = {
  get(key) {
    try {
      return localStorage.getItem(key);
    } catch (e) {
      return null;
    }
  },
  set(key, value) {
    try {
      localStorage.setItem(key, value);
      return true;
    } catch (e) {
      return false;
    }
  },
  remove(key) {
    try {
      localStorage.removeItem(key);
    } catch (e) {
      // Nothing kept, nothing to forget.
    }
  },
};

// The reader's settings, kept between visits where the browser allows it; a
// browser that keeps nothing still shows the change.
(() => {
  const get = kemStorage.get;
  const set = kemStorage.set;
  const root = document.documentElement;
  const sizes = ['87.5%', '100%', '112.5%', '125%', '150%', '175%'];
  const smaller = document.getElementById('kem-smaller');
  const larger = document.getElementById('kem-larger');
  const theme = document.getElementById('kem-theme');
  const systemDark = matchMedia('(prefers-color-scheme: dark)');

  let size = Number(get('kem-text-size') ?? 1);
  if (!Number.isInteger(size) || size < 0 || size >= sizes.length) {
    size = 1;
  }
  function showSize() {
    root.style.fontSize = sizes[size];
    smaller.disabled = size === 0;
    larger.disabled = size === sizes.length - 1;
  }
  function showTheme() {
    const chosen = get('kem-theme');
    if (chosen === 'light' || chosen === 'dark') {
      root.dataset.theme = chosen;
    } else {
      delete root.dataset.theme;
    }
    const dark = chosen === 'dark' || (chosen !== 'light' && systemDark.matches);
    theme.setAttribute('aria-pressed', String(dark));
  }
  smaller.addEventListener('click', () => {
    size = Math.max(0, size - 1);
    set('kem-text-size', String(size));
    showSize();
  });
  larger.addEventListener('click', () => {
    size = Math.min(sizes.length - 1, size + 1);
    set('kem-text-size', String(size));
    showSize();
  });
  theme.addEventListener('click', () => {
    set('kem-theme', theme.getAttribute('aria-pressed') === 'true' ? 'light' : 'dark');
    showTheme();
  });
  systemDark.addEventListener('change', showTheme);
  showSize();
  showTheme();
})();

const kemPage = (() => {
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
  const reducedMotion = matchMedia('(prefers-reduced-motion: reduce)');

  const keys = []; // typed before the game asked for them, as a terminal keeps them
  let wake = null; // resolves the wait in progress
  let askedName = null; // resolves the name prompt
  let name = '';
  let over = false;
  let fresh = null; // where the text new since the last wait starts
  let saveKey = null; // the game's save in the browser's storage
  let savePath = null; // where the game writes its save in the page's file system
  // The saves of this page are known by its address, so that a fixed version
  // of the game at the same address finds the reader's game; its saved games
  // (Save, Load) by the same key and a name.
  const pageKey = location.pathname;
  const slotPrefix = 'kem-slot-' + pageKey + '\n';
  let ownSlot = null; // the name this tab saves under, once another tab has the page's save
  // How the story looked at each menu whose choice is still in the game,
  // oldest first: what an undo brings back (see keepMark).
  const marks = [];
  // Set by an undo that brought its screen back from a mark: the game then
  // draws that screen again, which the page already shows.
  let restored = false;
  // When the menu now waiting was put on the page, the last press of a
  // pointer ({time, x, y}), and whether it may take an option (see the
  // pointerdown listener).
  let menuShownAt = Infinity;
  let lastPress = null;
  let pressFresh = false;

  // New text for screen readers; the log keeps only the last few entries.
  // lang: 'en' for the page's own words, which a story in another language
  // must not lend its voice.
  function announce(text, lang = '') {
    if (text.trim() === '') {
      return;
    }
    const line = document.createElement('p');
    line.textContent = text;
    if (lang !== '') {
      line.lang = lang;
    }
    live.append(line);
    while (live.childElementCount > 20) {
      live.firstElementChild.remove();
    }
  }

  function setWait(kind) {
    root.dataset.wait = kind;
    root.dataset.waits = String(Number(root.dataset.waits) + 1);
  }

  function endWait() {
    root.dataset.wait = '';
    goOn.hidden = true;
  }

  // A key from the keyboard: the wait in progress takes it, or it waits for
  // the next one, as typed-ahead keys do in a terminal.
  function give(key) {
    if (over || askedName !== null) {
      return;
    }
    news.hidden = true;
    if (wake !== null) {
      const w = wake;
      wake = null;
      endWait();
      w(key);
    } else if (keys.length < 64) {
      keys.push(key);
    }
  }

  // A click or tap answers only the wait it was made on: one that comes
  // while the page moves on (the second click of a double-click) is dropped.
  function point(key, kinds) {
    if (wake !== null && kinds.includes(root.dataset.wait)) {
      give(key);
    }
  }

  // The keys the page acts on; the browser keeps every other (F-keys, page
  // and focus moves, shortcuts). Returns null for a key left to it.
  function keyCode(event) {
    const wait = root.dataset.wait;
    // At an ending's message only u and r act; the rest are the browser's.
    if (wait === 'ending') {
      return event.key === 'u' || event.key === 'r' ? event.key.codePointAt(0) : null;
    }
    switch (event.key) {
      case 'Enter':
        return kemKeys.return;
      // Esc answers No to the page's questions.
      case 'Escape':
        return wait === 'confirm' ? kemKeys.escape : null;
      case ' ':
        return kemKeys.any;
      case 'Backspace':
        return kemKeys.backspace;
      // Up and Down move through a menu; at any other wait they scroll.
      case 'ArrowDown':
        return ['menu', 'confirm', ''].includes(wait) ? kemKeys.down : null;
      case 'ArrowUp':
        return ['menu', 'confirm', ''].includes(wait) ? kemKeys.up : null;
      default:
        return [...event.key].length === 1 ? event.key.codePointAt(0) : null;
    }
  }

  // A held key repeats only where it moves: holding Return or Space must
  // not take choices, or go past texts, that the reader never saw.
  function repeats(key) {
    return key === kemKeys.up || key === kemKeys.down;
  }

  // The keys that take an option: only a press made while the menu is on
  // the page takes one, never one typed ahead of it.
  function chooses(key) {
    return key === kemKeys.return || key === kemKeys.lineFeed ||
      (key >= kemKeys.option && key < kemKeys.click);
  }

  document.addEventListener('keydown', (event) => {
    // A button's own keys press it (the rewind's question too).
    const pressing = event.key === 'Enter' || event.key === ' ';
    // The name of a saved game being typed is the form's.
    if (event.target === slotName) {
      return;
    }
    if (over || askedName !== null || event.ctrlKey || event.metaKey || event.altKey ||
        event.isComposing || bar.contains(event.target) ||
        (pressing && (actions.contains(event.target) || transcript.contains(event.target) ||
          said.contains(event.target)))) {
      return;
    }
    if (event.key === 'Escape' && closeRewind()) {
      event.preventDefault();
      return;
    }
    const key = keyCode(event);
    if (key !== null) {
      event.preventDefault();
      if (!event.repeat || repeats(key)) {
        give(key);
      }
    }
  });

  // A press counts for the menu on the page only when it began after the
  // menu came, and is no echo of the press before it: taps at the same place
  // closer together than a person aims them (a burst, a bounce) are one.
  const burstTime = 350; // ms
  const burstReach = 32; // px
  root.addEventListener('pointerdown', (event) => {
    const press = {time: event.timeStamp, x: event.clientX, y: event.clientY};
    const echo = lastPress !== null && press.time - lastPress.time < burstTime &&
      Math.hypot(press.x - lastPress.x, press.y - lastPress.y) < burstReach;
    pressFresh = !echo && press.time >= menuShownAt;
    lastPress = press;
  }, {capture: true});

  root.addEventListener('click', (event) => {
    // The rest of a multiple click belongs to its first click.
    if (event.detail > 1) {
      return;
    }
    const option = event.target.closest('[role=option]');
    const button = event.target.closest('button');
    if (option !== null && opts.contains(option)) {
      // A click without a pointer's press (a screen reader's) is fresh.
      if (pressFresh || event.detail === 0) {
        point(kemKeys.option + Number(option.dataset.index), ['menu', 'confirm']);
      }
    } else if (button !== null && button.classList.contains('kem-rewind')) {
      askRewind(button);
    } else if (button !== null && button.dataset.rewind !== undefined) {
      answerRewind(button);
    } else if (button === undoGame) {
      point(kemKeys.undo, ['menu', 'ending']);
    } else if (button === restartGame) {
      point(kemKeys.restart, ['menu', 'ending']);
    } else if (event.target === goOn) {
      point(kemKeys.click, ['continue', 'key']);
    } else if (title.contains(event.target)) {
      point(kemKeys.click, ['title']);
    }
  });

  // The story so far as kem-play writes it, from the game's own writer, as
  // a file named after the game.
  saveStory.addEventListener('click', () => {
    const text = UTF8ToString(Module._kemStoryText());
    const link = document.createElement('a');
    link.href = URL.createObjectURL(new Blob([text], {type: 'text/plain;charset=utf-8'}));
    link.download = (document.title.replace(/[\u0000-\u001f/\\:*?"<>|]+/g, ' ').trim() ||
      'story') + '.txt';
    link.click();
    setTimeout(() => URL.revokeObjectURL(link.href), 60000);
    announce('The story is saved as text.', 'en');
  });

  // Saved games: Save and Load keep games in the browser's storage under a
  // name, Save to file and Load from file move the very same JSON that kem
  // and kem-play read and write; all of them act at a menu only.
  const slotSave = byId('kem-slot-save');
  const slotLoad = byId('kem-slot-load');
  const fileSave = byId('kem-file-save');
  const fileLoad = byId('kem-file-load');
  const filePick = byId('kem-file-pick');
  const slotForm = byId('kem-slot-form');
  const slotName = byId('kem-slot-name');
  const slotList = byId('kem-slots');
  const load = '/kem-load.json'; // as the game reads it

  function tell(line) {
    news.textContent = line;
    news.hidden = false;
    announce(line, 'en');
  }

  function atMenu() {
    if (root.dataset.wait === 'menu' && !over) {
      return true;
    }
    tell('Saving and loading wait for a menu.');
    return false;
  }

  // The game at the menu, as the page keeps it: its save file's text.
  function currentSave() {
    try {
      return savePath === null ? null : Module.FS.readFile(savePath, {encoding: 'utf8'});
    } catch (e) {
      return null;
    }
  }

  function storedSlots() {
    const slots = [];
    for (let i = 0; i < localStorage.length; i++) {
      const key = localStorage.key(i);
      if (key !== null && key.startsWith(slotPrefix)) {
        try {
          const slot = JSON.parse(kemStorage.get(key));
          // The whole game, before any line of changes after it.
          const save = JSON.parse(slot.save.split(/\n(?=\{)/)[0]);
          slots.push({name: key.slice(slotPrefix.length), when: slot.when, text: slot.save,
            map: String(save.map ?? ''), made: Array.isArray(save.history) ? save.history.length : 0});
        } catch (e) {
          // Not a saved game of ours: left alone.
        }
      }
    }
    return slots.sort((a, b) => b.when - a.when);
  }

  function storeSlot(name, text) {
    return kemStorage.set(slotPrefix + name, JSON.stringify({when: Date.now(), save: text}));
  }

  // The saved game in text played in place of the game at the menu.
  function loadText(text) {
    slotList.hidden = true;
    Module.FS.writeFile(load, text);
    give(kemKeys.load);
  }

  const savesOpen = byId('kem-saves-open');
  const saves = byId('kem-saves');
  function showActionsOfSaves() {
    savesOpen.hidden = false;
  }
  savesOpen.addEventListener('click', () => {
    saves.hidden = !saves.hidden;
    savesOpen.setAttribute('aria-expanded', String(!saves.hidden));
    if (saves.hidden) {
      slotForm.hidden = true;
      slotList.hidden = true;
    }
  });

  slotSave.addEventListener('click', () => {
    if (!atMenu()) {
      return;
    }
    slotList.hidden = true;
    slotForm.hidden = false;
    slotName.value = ((name.trim() === '' ? '' : name.trim() + ' - ') +
      (nameLine.textContent.trim() || 'the start')).slice(0, 100);
    slotName.select();
    slotName.focus();
  });
  byId('kem-slot-cancel').addEventListener('click', () => {
    slotName.blur();
    slotForm.hidden = true;
    replacing = null;
  });
  // A saved game of the name given is replaced only by a second Save of
  // the same name.
  let replacing = null;
  slotForm.addEventListener('submit', (event) => {
    event.preventDefault();
    const chosen = slotName.value.trim();
    const text = currentSave();
    if (chosen !== '' && text !== null && chosen !== replacing &&
      kemStorage.get(slotPrefix + chosen) !== null) {
      replacing = chosen;
      tell('A saved game "' + chosen + '" exists: Save again to replace it.');
      return;
    }
    replacing = null;
    // Keys go back to the menu at once, not once the hidden field is blurred.
    slotName.blur();
    slotForm.hidden = true;
    if (chosen === '' || text === null) {
      tell(text === null ? 'There is nothing to save yet.' : 'Not saved: a saved game needs a name.');
    } else {
      tell(storeSlot(chosen, text) ? 'Saved as ' + chosen + '.' :
        'Not saved: this browser keeps nothing more.');
    }
  });
  slotLoad.addEventListener('click', () => {
    if (!atMenu()) {
      return;
    }
    slotForm.hidden = true;
    const slots = storedSlots();
    if (slots.length === 0) {
      tell('No saved games of this game.');
      return;
    }
    slotList.replaceChildren();
    for (const slot of slots) {
      const button = document.createElement('button');
      button.type = 'button';
      button.className = 'kem-slot';
      button.textContent = slot.name + ' (' + slot.map + ', ' + slot.made +
        (slot.made === 1 ? ' choice, ' : ' choices, ') + new Date(slot.when).toLocaleString() + ')';
      button.addEventListener('click', () => atMenu() && loadText(slot.text));
      slotList.append(button);
    }
    slotList.hidden = false;
    slotList.firstElementChild.focus();
  });
  fileSave.addEventListener('click', () => {
    const text = currentSave();
    if (text === null) {
      tell('There is nothing to save yet.');
      return;
    }
    const link = document.createElement('a');
    link.href = URL.createObjectURL(new Blob([text], {type: 'application/json'}));
    link.download = (document.title.replace(/[\u0000-\u001f/\\:*?"<>|]+/g, ' ').trim() ||
      'game') + '.json';
    link.click();
    setTimeout(() => URL.revokeObjectURL(link.href), 60000);
    tell('The game is saved to a file.');
  });
  fileLoad.addEventListener('click', () => {
    if (atMenu()) {
      filePick.value = '';
      filePick.click();
    }
  });
  filePick.addEventListener('change', async () => {
    const file = filePick.files[0];
    if (file !== undefined && atMenu()) {
      loadText(await file.text());
    }
  });

  // Another tab of the same page: the first keeps the page's save, this one
  // keeps its game as a saved game of its own from then on, and says so.
  function takeOwnSlot() {
    if (ownSlot !== null) {
      return;
    }
    ownSlot = 'Tab ' + new Date().toLocaleString();
    const text = currentSave();
    if (text !== null) {
      storeSlot(ownSlot, text);
    }
    tell('This game is open in another tab: this tab keeps its game as the saved game "' +
      ownSlot + '" (Load lists it).');
  }
  if (typeof BroadcastChannel === 'function') {
    const tabs = new BroadcastChannel('kem-page-' + pageKey);
    tabs.addEventListener('message', (event) => {
      if (event.data === 'hello') {
        tabs.postMessage('here');
      } else if (event.data === 'here') {
        takeOwnSlot();
      }
    });
    tabs.postMessage('hello');
  }
  // A tab that opened before the channel could tell: its save written by
  // another is no longer this tab's to write over.
  addEventListener('storage', (event) => {
    if (saveKey !== null && event.key === saveKey && ownSlot === null) {
      takeOwnSlot();
    }
  });

  // The story cannot go on: playing it again is a new game, so the save of
  // this one is not offered again.
  restart.addEventListener('click', () => {
    if (saveKey !== null) {
      kemStorage.remove(saveKey);
    }
    location.reload();
  });

  // A name is printable text of at most 64 characters, as kem keeps one:
  // control characters, typed or pasted, never reach the game or its save.
  const nameLength = 64;
  function cleanName(text) {
    return [...text.replace(/[\u0000-\u001f\u007f-\u009f]/g, '')].slice(0, nameLength).join('');
  }

  typed.addEventListener('input', () => {
    const clean = cleanName(typed.value);
    if (clean !== typed.value) {
      // The caret stays after what was typed, less what was dropped before it.
      const before = cleanName(typed.value.slice(0, typed.selectionStart ?? 0)).length;
      typed.value = clean;
      typed.setSelectionRange(before, before);
    }
  });

  ask.addEventListener('submit', (event) => {
    event.preventDefault();
    if (askedName !== null) {
      const done = askedName;
      askedName = null;
      name = cleanName(typed.value);
      ask.hidden = true;
      endWait();
      done(lengthBytesUTF8(name));
    }
  });

  // Brings the start of the new text into view once the game waits.
  function reveal() {
    if (fresh !== null) {
      fresh.scrollIntoView({block: 'start', behavior: reducedMotion.matches ? 'auto' : 'smooth'});
      fresh = null;
    }
  }

  function markFresh(element) {
    if (fresh === null) {
      fresh = element;
    }
  }

  // Moves what the reader has read (the name, the description, the choices
  // taken since) into the transcript above, in the order it came.
  function archive() {
    if (nameLine.textContent === '' && !desc.hasChildNodes() && !said.hasChildNodes()) {
      return;
    }
    const past = document.createElement('section');
    past.className = 'kem-past';
    if (nameLine.textContent !== '') {
      const heading = document.createElement('h2');
      heading.dir = 'auto';
      heading.textContent = nameLine.textContent;
      past.append(heading);
      nameLine.textContent = '';
    }
    past.append(...desc.childNodes, ...said.childNodes);
    transcript.append(past);
    if (fresh === nameLine || fresh === desc) {
      fresh = past;
    }
  }

  // Drops everything the story shows: a new game, or a game brought back to
  // a menu, starts on a page of its own.
  function clearStory() {
    transcript.replaceChildren();
    nameLine.textContent = '';
    desc.replaceChildren();
    said.replaceChildren();
    opts.replaceChildren();
    fresh = null;
  }

  // Each paragraph takes its direction from its own text, so that a story
  // in Arabic or Hebrew reads right to left.
  function renderText(text) {
    const box = document.createElement('div');
    box.className = 'kem-text';
    for (const paragraph of kemParagraphs(text)) {
      const p = document.createElement('p');
      p.dir = 'auto';
      p.textContent = paragraph.text;
      if (paragraph.line) {
        p.className = 'line';
      }
      box.append(p);
    }
    return box;
  }

  // Undo and Restart: shown once the game is under way, usable only while
  // its menu or an ending's message waits.
  function showActions(shown) {
    if (shown) {
      undoGame.hidden = false;
      restartGame.hidden = false;
      saveStory.hidden = false;
      showActionsOfSaves();
    }
    undoGame.disabled = !shown;
    restartGame.disabled = !shown;
    story.classList.toggle('kem-acting', shown);
    if (!shown) {
      closeRewind();
    }
  }

  // The story as it stands at a menu, before its choice is written under it:
  // the transcript's length and a copy of the screen now.
  function keepMark() {
    marks.push({
      past: transcript.childElementCount,
      name: nameLine.textContent,
      desc: [...desc.childNodes].map((n) => n.cloneNode(true)),
      said: [...said.childNodes].map((n) => n.cloneNode(true)),
      index: -1, // of its choice in the game's history
    });
  }

  // Brings the story back to how it stood at the mark; what came after it
  // goes, and nothing before it.
  function showMark(mark) {
    closeRewind();
    while (transcript.childElementCount > mark.past) {
      transcript.lastElementChild.remove();
    }
    nameLine.textContent = mark.name;
    desc.replaceChildren(...mark.desc.map((n) => n.cloneNode(true)));
    said.replaceChildren(...mark.said.map((n) => n.cloneNode(true)));
    opts.replaceChildren();
    end.hidden = true;
    fresh = null;
    markFresh(nameLine.textContent !== '' ? nameLine : desc);
  }

  // Each choice written in the story can be taken back to: a button beside
  // it asks first, No first, and Yes takes back that choice and every one
  // after it at once.
  function rewindButton(label) {
    const button = document.createElement('button');
    button.type = 'button';
    button.className = 'kem-rewind';
    button.lang = 'en';
    button.textContent = 'Go back';
    button.setAttribute('aria-label', `Go back to before “${label}”`);
    return button;
  }

  // The rewind question on the page: {box, from (its button), choice (the
  // index in the game's history)}.
  let asking = null;

  function closeRewind() {
    if (asking === null) {
      return false;
    }
    const {box, from} = asking;
    asking = null;
    const focused = box.contains(document.activeElement);
    box.remove();
    if (focused && from.isConnected) {
      focusQuietly(from);
    }
    return true;
  }

  function askRewind(button) {
    const line = button.closest('.kem-choice');
    if (!story.classList.contains('kem-acting') || line === null) {
      return;
    }
    closeRewind();
    const box = document.createElement('div');
    box.className = 'kem-rewind-ask';
    box.lang = 'en';
    box.setAttribute('role', 'group');
    const text = document.createElement('p');
    text.textContent = 'Go back to before this choice?';
    text.id = 'kem-rewind-question';
    box.setAttribute('aria-labelledby', text.id);
    box.append(text);
    for (const [answer, label] of [['no', 'No'], ['yes', 'Yes']]) {
      const b = document.createElement('button');
      b.type = 'button';
      b.textContent = label;
      b.dataset.rewind = answer;
      box.append(b);
    }
    line.after(box);
    asking = {box, from: button, choice: Number(line.dataset.choice)};
    announce(text.textContent, 'en');
    focusQuietly(box.querySelector('button'));
  }

  // Yes: the game goes back to before that choice at once.
  function answerRewind(button) {
    if (asking === null) {
      return;
    }
    const {choice} = asking;
    const yes = button.dataset.rewind === 'yes';
    closeRewind();
    if (!yes || !story.classList.contains('kem-acting') ||
        !marks.some((mark) => mark.index === choice)) {
      return;
    }
    give(kemKeys.rewind + choice);
  }

  function focusQuietly(element) {
    element.focus({preventScroll: true});
  }

  function pageMessage(why, file) {
    if (why === 'missing') {
      return `The story stops here: it goes on in ${file}, which this page does not hold.\n\n` +
        'If you wrote this story, add that file to its game folder and export the page again.\n';
    }
    return `The story stops here: ${file} runs again and again without waiting for the ` +
      'reader, so it can never go on.\n\nIf you wrote this story, give that map a menu ' +
      'and export the page again.\n';
  }

  return {
    // lines: one paragraph a line; an empty line leaves a gap before the
    // next.
    showTitle(product, lines) {
      byId('kem-game-title').textContent = document.title;
      // The author's byline, from the page's metadata.
      const byline = document.querySelector('meta[name=author]')?.content ?? '';
      byId('kem-byline').textContent = byline;
      byId('kem-byline').hidden = byline === '';
      title.querySelector('.product').textContent = product;
      const box = title.querySelector('.lines');
      let gap = false;
      for (const text of lines.split('\n')) {
        if (text === '') {
          gap = true;
          continue;
        }
        const line = document.createElement('p');
        line.textContent = text;
        line.classList.toggle('gap', gap);
        box.append(line);
        gap = false;
      }
      title.hidden = false;
      announce(byline === '' ? document.title : `${document.title}. ${byline}`);
      announce(`${product}. ${lines.replace(/\n+/g, ' ')}`, 'en');
      focusQuietly(begin);
      performance.mark('kem-first-screen');
    },
    showPanes() {
      title.hidden = true;
      story.hidden = false;
      clearStory();
    },
    showActions,
    // text: the question over the menu, or null to take it away.
    askQuestion(text) {
      question.hidden = text === null;
      question.textContent = text ?? '';
      if (text === null) {
        opts.setAttribute('aria-label', 'Choices');
        opts.removeAttribute('lang');
      } else {
        // The question and its answers are the page's own words.
        opts.setAttribute('aria-label', text);
        opts.lang = 'en';
        announce(text, 'en');
      }
    },
    // An ending's message waits, as in kem, for Undo (the choice that led
    // here) or Restart; the story is over unless the reader takes one.
    showEnding() {
      endText.textContent = 'The End.';
      end.hidden = false;
      showActions(true);
      announce('The End. Undo takes back the last choice; Restart starts again.', 'en');
      markFresh(desc.hasChildNodes() ? desc : end);
    },
    // what: 'undo', 'restart', 'nothing' for an undo with no choice to take
    // back, or 'rewind' to before the index-th choice of the game's
    // history. What is taken back, and only that, leaves the story: the
    // story as it stood at that menu comes back from its mark, when the page
    // has one (a game continued from a save has none for the choices
    // before it), and the game's news says what was taken back.
    takeBack(what, index) {
      end.hidden = true;
      if (what === 'nothing') {
        restored = true;
        return;
      }
      if (what === 'load') {
        marks.length = 0;
        clearStory();
        announce('A saved game is loaded.', 'en');
        return;
      }
      const to = what === 'rewind' ? index : (marks.at(-1)?.index ?? -1);
      if (what === 'restart' || !marks.some((mark) => mark.index === to)) {
        marks.length = 0;
        clearStory();
        if (what === 'restart') {
          announce('The game starts again.', 'en');
        }
        return;
      }
      while (marks.at(-1).index !== to) {
        marks.pop();
      }
      showMark(marks.pop());
      restored = true;
    },
    // What the reader's last key did, shown and told until the next key.
    showNews(line) {
      news.textContent = line;
      news.hidden = false;
      announce(line, 'en');
    },
    // The save the browser keeps for the scripts with digest, written to
    // path in the game's file system. Returns true when there is one.
    fetchSave(digest, path) {
      saveKey = 'kem-save-' + pageKey;
      savePath = path;
      let text = kemStorage.get(saveKey);
      // Kept by an older page under its scripts' digest: moved to the page's key.
      const old = kemStorage.get('kem-save-' + digest);
      if (text === null && old !== null && kemStorage.set(saveKey, old)) {
        kemStorage.remove('kem-save-' + digest);
        text = old;
      }
      if (text === null) {
        return false;
      }
      Module.FS.writeFile(path, text);
      return true;
    },
    // The choice taken since the save, kept beside it until the next save.
    keepPending(history, chosen) {
      if (saveKey !== null) {
        kemStorage.set(saveKey + '.next', JSON.stringify({history, chosen}));
      }
    },
    takePending(history) {
      if (saveKey === null) {
        return 0;
      }
      let pending = null;
      try {
        pending = JSON.parse(kemStorage.get(saveKey + '.next'));
      } catch (e) {
        pending = null;
      }
      kemStorage.remove(saveKey + '.next');
      return pending !== null && pending.history === history && Number.isInteger(pending.chosen) ?
        pending.chosen : 0;
    },
    forgetPending() {
      if (saveKey !== null) {
        kemStorage.remove(saveKey + '.next');
      }
    },
    // The text the game wrote at path is the save; no file there, no save.
    keepSave(path) {
      if (saveKey === null) {
        return;
      }
      if (ownSlot !== null) {
        const text = currentSave();
        if (text === null) {
          kemStorage.remove(slotPrefix + ownSlot);
        } else {
          storeSlot(ownSlot, text);
        }
        return;
      }
      let text = null;
      try {
        text = Module.FS.readFile(path, {encoding: 'utf8'});
      } catch (e) {
        text = null;
      }
      if (text === null) {
        kemStorage.remove(saveKey);
      } else if (!kemStorage.set(saveKey, text) && saveNote.hidden) {
        // The game goes on; the reader is told once.
        saveNote.hidden = false;
        announce(saveNote.textContent);
      }
    },
    // Kept for whoever wants to look, never offered again.
    setSaveAside() {
      const text = kemStorage.get(saveKey);
      if (text !== null) {
        kemStorage.set(saveKey + '.bad', text);
      }
      kemStorage.remove(saveKey);
    },
    showName(text) {
      if (restored) {
        return;
      }
      archive();
      nameLine.textContent = text;
      markFresh(nameLine);
      announce(text);
    },
    // lang: 'en' for a text of the game's own (the greeting).
    showDesc(text, lang = '') {
      if (restored) {
        return;
      }
      if (desc.hasChildNodes() || said.hasChildNodes()) {
        archive();
      }
      const box = renderText(text);
      if (lang !== '') {
        box.lang = lang;
      }
      desc.append(box);
      markFresh(nameLine.textContent !== '' ? nameLine : desc);
      announce(text, lang);
      // Every text the game hands over, as given, for the page's tests.
      document.dispatchEvent(new CustomEvent('kem-text', {detail: text}));
    },
    // A message of the game's own (an ending's): under the scene it ends,
    // which stays the present, not the past.
    showMessage(text) {
      if (restored) {
        return;
      }
      const box = renderText(text);
      box.lang = 'en';
      box.classList.add('kem-message');
      // After the choice that led here, in the order they came.
      desc.append(...said.childNodes, box);
      markFresh(box);
      announce(text, 'en');
      document.dispatchEvent(new CustomEvent('kem-text', {detail: text}));
    },
    clearMenu() {
      opts.replaceChildren();
    },
    addOption(label) {
      const option = document.createElement('div');
      option.setAttribute('role', 'option');
      option.setAttribute('aria-selected', 'false');
      option.tabIndex = -1;
      option.id = 'kem-opt-' + opts.childElementCount;
      option.dataset.index = String(opts.childElementCount);
      option.dir = 'auto';
      option.textContent = label;
      if (opts.childElementCount === 0) {
        menuShownAt = performance.now();
      }
      opts.append(option);
    },
    // The chosen option has the focus: a screen reader says it once, with
    // its place in the menu.
    showChosen(number) {
      let chosen = null;
      for (const option of opts.children) {
        const is = Number(option.dataset.index) === number - 1;
        option.setAttribute('aria-selected', String(is));
        option.tabIndex = is ? 0 : -1;
        chosen = is ? option : chosen;
      }
      if (chosen !== null) {
        focusQuietly(chosen);
        if (fresh === null) {
          chosen.scrollIntoView({block: 'nearest'});
        }
      }
    },
    // The choice taken stays in the story, under the text it answered; a
    // choice of the game (inGame) with the button that goes back to before
    // it.
    takeChosen(number, inGame, index) {
      const option = opts.children[number - 1];
      if (option !== undefined) {
        const row = document.createElement('div');
        row.className = 'kem-choice';
        const line = document.createElement('p');
        line.className = 'kem-said';
        line.dir = 'auto';
        const label = option.textContent.trim();
        line.textContent = label;
        row.append(line);
        if (inGame) {
          keepMark();
          marks.at(-1).index = index;
          row.dataset.choice = String(index);
          row.append(rewindButton(label));
        }
        said.append(row);
      }
      opts.replaceChildren();
    },
    waitKey(kind) {
      restored = false;
      setWait(kind);
      // Typed ahead of a menu, a key that would take an option is dropped:
      // the reader had not seen the menu.
      while ((kind === 'menu' || kind === 'confirm') && keys.length > 0 && chooses(keys[0])) {
        keys.shift();
      }
      if (keys.length > 0) {
        endWait();
        return Promise.resolve(keys.shift());
      }
      if (kind === 'continue' || kind === 'key') {
        goOn.hidden = false;
        focusQuietly(goOn);
      } else if (kind === 'ending') {
        // Not on Undo: the Space or Return a reader gives every Continue
        // must not take the ending back.
        focusQuietly(endText);
      }
      reveal();
      return new Promise((resolve) => {
        wake = resolve;
      });
    },
    askName() {
      restored = false;
      ask.hidden = false;
      typed.value = '';
      focusQuietly(typed);
      setWait('name');
      reveal();
      return new Promise((resolve) => {
        askedName = resolve;
      });
    },
    takeName(buffer, size) {
      stringToUTF8(name, buffer, size);
    },
    // why: '' after an ending of the story's own; 'missing' or 'stuck' when
    // file stopped it, which the page explains in place of kem's message.
    endGame(why, file) {
      over = true;
      keys.length = 0;
      opts.replaceChildren();
      goOn.hidden = true;
      if (why !== '') {
        // In place of kem's message for a terminal, under the scene.
        const text = pageMessage(why, file);
        const box = renderText(text);
        box.lang = 'en';
        box.classList.add('kem-message');
        const kems = desc.querySelector('.kem-message');
        if (kems !== null) {
          kems.replaceWith(box);
        } else {
          desc.append(box);
        }
        announce(text, 'en');
      }
      endText.textContent = why === '' ? 'The End.' : 'The story cannot go on.';
      end.hidden = false;
      undoGame.hidden = true;
      restartGame.hidden = true;
      restart.hidden = false;
      announce(endText.textContent, 'en');
      markFresh(desc.hasChildNodes() ? desc : end);
      reveal();
      focusQuietly(restart);
      setWait('over');
    },
  };
})();

// The game's scripts, put into the page by kem-check export: file names and
// contents in base64, so that every byte reaches the runner as written; and
// the font its author chose.
var Module = (() => {
  const bytes = (base64) => Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
  let game = null;
  try {
    game = JSON.parse(document.getElementById('kem-game').textContent);
  } catch (e) {
    game = null;
  }
  if (game === null || !Array.isArray(game.files)) {
    document.getElementById('kem-live').className = '';
    document.getElementById('kem-live').textContent =
      'This page holds no game: make one with "kem-check export".';
    return {noInitialRun: true};
  }
  if (['mono', 'serif', 'sans'].includes(game.font)) {
    document.documentElement.dataset.font = game.font;
  }
  return {
    preRun: [() => {
      const fs = Module.FS;
      fs.mkdir('/game');
      for (const [name, data] of game.files) {
        fs.writeFile('/game/' + new TextDecoder().decode(bytes(name)), bytes(data));
      }
    }],
    print: (text) => console.log(text),
    printErr: (text) => console.warn(text),
  };
})();
