// The game's waits: its menus, its keys and the reader's name. Each wait
// is one promise the game awaits, kept in state until a key, a click or
// the name's form answers it; a key typed ahead answers the next wait at
// once, unless it would take an option of a menu not yet shown.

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
  if (state.askedName !== null) {
    const done = state.askedName;
    state.askedName = null;
    state.name = cleanName(typed.value);
    ask.hidden = true;
    endWait();
    done(lengthBytesUTF8(state.name));
  }
});

Object.assign(face, {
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
      state.menuShownAt = performance.now();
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
      if (state.fresh === null) {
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
        keepMark(index);
        row.dataset.choice = String(index);
        row.append(rewindButton(label));
      }
      said.append(row);
    }
    opts.replaceChildren();
  },
  waitKey(kind) {
    state.restored = false;
    setWait(kind);
    // Typed ahead of a menu, a key that would take an option is dropped:
    // the reader had not seen the menu.
    while ((kind === 'menu' || kind === 'confirm') && state.keys.length > 0 &&
      chooses(state.keys[0])) {
      state.keys.shift();
    }
    if (state.keys.length > 0) {
      endWait();
      return Promise.resolve(state.keys.shift());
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
      state.wake = resolve;
    });
  },
  askName() {
    state.restored = false;
    ask.hidden = false;
    typed.value = '';
    focusQuietly(typed);
    setWait('name');
    reveal();
    return new Promise((resolve) => {
      state.askedName = resolve;
    });
  },
  takeName(buffer, size) {
    stringToUTF8(state.name, buffer, size);
  },
});
