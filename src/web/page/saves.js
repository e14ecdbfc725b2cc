// The game's save and the reader's saved games. The page keeps one save a
// page, under its address, that the game writes at every menu and finds
// again on the next visit; a tab that is not the first on the page writes
// its own saved game instead (tabs.js), so two tabs never write over one
// save.

// The saves of this page's game (see pageKey) by the name the reader gave.
const slotPrefix = 'kem-slot-' + pageKey + '\n';
let savePath = null; // where the game writes its save in the page's file system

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
  if (root.dataset.wait === 'menu' && !state.over) {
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
  slotName.value = ((state.name.trim() === '' ? '' : state.name.trim() + ' - ') +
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
  offerFile(text, 'application/json', 'game', '.json');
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

Object.assign(face, {
  // The save the browser keeps for the scripts with digest, written to
  // path in the game's file system. Returns true when there is one.
  fetchSave(digest, path) {
    state.saveKey = 'kem-save-' + pageKey;
    savePath = path;
    let text = kemStorage.get(state.saveKey);
    // Kept by an older page under its scripts' digest: moved to the page's key.
    const old = kemStorage.get('kem-save-' + digest);
    if (text === null && old !== null && kemStorage.set(state.saveKey, old)) {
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
    if (state.saveKey !== null) {
      kemStorage.set(state.saveKey + '.next', JSON.stringify({history, chosen}));
    }
  },
  takePending(history) {
    if (state.saveKey === null) {
      return 0;
    }
    let pending = null;
    try {
      pending = JSON.parse(kemStorage.get(state.saveKey + '.next'));
    } catch (e) {
      pending = null;
    }
    kemStorage.remove(state.saveKey + '.next');
    return pending !== null && pending.history === history && Number.isInteger(pending.chosen) ?
      pending.chosen : 0;
  },
  forgetPending() {
    if (state.saveKey !== null) {
      kemStorage.remove(state.saveKey + '.next');
    }
  },
  // The text the game wrote at path is the save; no file there, no save.
  keepSave(path) {
    if (state.saveKey === null) {
      return;
    }
    if (state.ownSlot !== null) {
      const text = currentSave();
      if (text === null) {
        kemStorage.remove(slotPrefix + state.ownSlot);
      } else {
        storeSlot(state.ownSlot, text);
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
      kemStorage.remove(state.saveKey);
    } else if (!kemStorage.set(state.saveKey, text) && saveNote.hidden) {
      // The game goes on; the reader is told once.
      saveNote.hidden = false;
      announce(saveNote.textContent);
    }
  },
  // Kept for whoever wants to look, never offered again. One that cannot be
  // kept aside (the storage full) may be all there is of a game: it stays
  // under its key, and the reader is told that this game is not saved. The
  // page then has no save: nothing it does afterwards (saves, a choice kept
  // beside them, Restart's forgetting) reaches that key.
  setSaveAside() {
    const text = kemStorage.get(state.saveKey);
    if (text !== null && !kemStorage.set(state.saveKey + '.bad', text)) {
      state.saveKey = null;
      saveNote.textContent = 'The saved game could not be read nor kept aside: it is left as ' +
        'it is, and this game is not saved.';
      saveNote.hidden = false;
      announce(saveNote.textContent);
      return false;
    }
    kemStorage.remove(state.saveKey);
    return true;
  },
});
