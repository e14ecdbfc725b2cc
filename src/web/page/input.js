// The reader's keys, clicks and taps, as the game's key codes: a key waits
// for the game as typed-ahead keys do in a terminal, but a click or tap,
// and any key that takes an option, acts only on the wait it was made on.

// A key from the keyboard: the wait in progress takes it, or it waits for
// the next one, as typed-ahead keys do in a terminal.
function give(key) {
  if (state.over || state.askedName !== null) {
    return;
  }
  news.hidden = true;
  if (state.wake !== null) {
    const w = state.wake;
    state.wake = null;
    endWait();
    w(key);
  } else if (state.keys.length < 64) {
    state.keys.push(key);
  }
}

// A click or tap answers only the wait it was made on: one that comes
// while the page moves on (the second click of a double-click) is dropped.
function point(key, kinds) {
  if (state.wake !== null && kinds.includes(root.dataset.wait)) {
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
  if (state.over || state.askedName !== null || event.ctrlKey || event.metaKey || event.altKey ||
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
// The last press of a pointer ({time, x, y}), and whether it may take an
// option.
let lastPress = null;
let pressFresh = false;
root.addEventListener('pointerdown', (event) => {
  const press = {time: event.timeStamp, x: event.clientX, y: event.clientY};
  const echo = lastPress !== null && press.time - lastPress.time < burstTime &&
    Math.hypot(press.x - lastPress.x, press.y - lastPress.y) < burstReach;
  pressFresh = !echo && press.time >= state.menuShownAt;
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

