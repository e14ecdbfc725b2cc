'use strict';
// The page's half of kem's web player: it draws what the compiled game hands
// it and hands the game the player's keys. All of the game's rules run in
// the compiled runner; nothing here reads a script.

// Key codes the game understands: curses' codes for the keys kem acts on and
// two of the page's own for pointing (display.cpp names the same numbers).
const kemKeys = {
  any: 1,
  lineFeed: 10,
  return: 13,
  escape: 27,
  down: 258,
  up: 259,
  backspace: 263,
  option: 0x10000, // plus the option's index from 0
  click: 0x20000,
};

const kemPage = (() => {
  const byId = (id) => document.getElementById(id);
  const root = byId('kem');
  const title = byId('kem-title');
  const panes = byId('kem-panes');
  const nameLine = byId('kem-name');
  const desc = byId('kem-desc');
  const prompt = byId('kem-prompt');
  const ask = byId('kem-ask');
  const typed = byId('kem-typed');
  const opts = byId('kem-opts');
  const live = byId('kem-live');
  const measure = byId('kem-measure');

  const keys = []; // given before the game asked for them, as a terminal keeps them
  let wake = null; // resolves the wait in progress
  let askedName = null; // resolves the name prompt
  let name = '';
  let over = false;

  // New text for screen readers; the log keeps only the last few lines.
  function announce(text) {
    if (text.trim() === '') {
      return;
    }
    const line = document.createElement('p');
    line.textContent = text;
    live.append(line);
    while (live.childElementCount > 20) {
      live.firstElementChild.remove();
    }
  }

  function setWait(kind) {
    root.dataset.wait = kind;
    root.dataset.waits = String(Number(root.dataset.waits) + 1);
  }

  function give(key) {
    if (over || root.dataset.wait === 'name') {
      return;
    }
    if (wake !== null) {
      const w = wake;
      wake = null;
      root.dataset.wait = '';
      w(key);
    } else if (keys.length < 64) {
      keys.push(key);
    }
  }

  function keyCode(event) {
    switch (event.key) {
      case 'Enter':
        return kemKeys.return;
      case 'ArrowDown':
        return kemKeys.down;
      case 'ArrowUp':
        return kemKeys.up;
      case 'Backspace':
        return kemKeys.backspace;
      case 'Escape':
        return kemKeys.escape;
      default:
        return event.key.length === 1 ? event.key.codePointAt(0) : kemKeys.any;
    }
  }

  const modifiers = new Set(['Shift', 'Control', 'Alt', 'AltGraph', 'Meta', 'CapsLock',
    'NumLock', 'ScrollLock', 'Tab', 'Dead', 'Unidentified', 'Process']);

  document.addEventListener('keydown', (event) => {
    // The browser's own shortcuts, focus moves and keys that make no
    // character alone stay the browser's.
    if (event.ctrlKey || event.metaKey || event.altKey || event.isComposing ||
        modifiers.has(event.key) || root.dataset.wait === 'name') {
      return;
    }
    event.preventDefault();
    give(keyCode(event));
  });

  root.addEventListener('click', (event) => {
    if (root.dataset.wait === 'name') {
      typed.focus();
      return;
    }
    const option = event.target.closest('[role=option]');
    if (option !== null && opts.contains(option)) {
      give(kemKeys.option + Number(option.dataset.index));
    } else {
      give(kemKeys.click);
    }
  });

  ask.addEventListener('submit', (event) => {
    event.preventDefault();
    if (askedName !== null) {
      const done = askedName;
      askedName = null;
      name = typed.value;
      ask.hidden = true;
      root.dataset.wait = '';
      done(lengthBytesUTF8(name));
    }
  });

  function chosenOption() {
    return opts.querySelector('[aria-selected=true]');
  }

  // A menu taller than its pane scrolls to keep the chosen option in view,
  // also after the window changes size.
  function revealChosen() {
    const chosen = chosenOption();
    if (chosen !== null) {
      chosen.scrollIntoView({block: 'nearest'});
    }
  }
  window.addEventListener('resize', revealChosen);

  return {
    // lines: one paragraph a line; an empty line leaves a gap before the
    // next.
    showTitle(product, lines) {
      title.querySelector('.product').textContent = product;
      let gap = false;
      for (const text of lines.split('\n')) {
        if (text === '') {
          gap = true;
          continue;
        }
        const line = document.createElement('p');
        line.textContent = text;
        line.classList.toggle('gap', gap);
        title.append(line);
        gap = false;
      }
      title.hidden = false;
      performance.mark('kem-first-screen');
    },
    // How many characters fit across the description pane and how many
    // lines down, so the game can page a long text as kem pages it.
    descCells() {
      const cell = measure.getBoundingClientRect();
      const width = cell.width / measure.textContent.length;
      return {
        columns: Math.max(1, Math.floor(desc.clientWidth / width)),
        lines: Math.max(1, Math.floor(desc.clientHeight / cell.height)),
      };
    },
    showPanes() {
      title.hidden = true;
      panes.hidden = false;
    },
    showName(text) {
      nameLine.textContent = text;
      announce(text);
    },
    showDesc(text) {
      desc.textContent = text;
      desc.scrollTop = 0;
      announce(text);
    },
    showPrompt(text) {
      prompt.textContent = text;
      announce(text);
    },
    clearMenu() {
      opts.replaceChildren();
      opts.removeAttribute('aria-activedescendant');
    },
    addOption(label) {
      const option = document.createElement('div');
      option.setAttribute('role', 'option');
      option.setAttribute('aria-selected', 'false');
      option.id = 'kem-opt-' + opts.childElementCount;
      option.dataset.index = String(opts.childElementCount);
      option.textContent = label;
      opts.append(option);
    },
    showChosen(number) {
      const fresh = chosenOption() === null;
      for (const option of opts.children) {
        option.setAttribute('aria-selected', String(Number(option.dataset.index) === number - 1));
      }
      const chosen = chosenOption();
      if (chosen !== null) {
        opts.setAttribute('aria-activedescendant', chosen.id);
      }
      if (fresh) {
        announce(Array.from(opts.children, (o) => o.textContent.trim()).join('\n'));
        opts.focus({preventScroll: true});
      }
      revealChosen();
    },
    waitKey(kind) {
      setWait(kind);
      if (keys.length > 0) {
        root.dataset.wait = '';
        return Promise.resolve(keys.shift());
      }
      return new Promise((resolve) => {
        wake = resolve;
      });
    },
    askName() {
      ask.hidden = false;
      typed.value = '';
      typed.focus();
      setWait('name');
      announce('Enter your name:');
      return new Promise((resolve) => {
        askedName = resolve;
      });
    },
    takeName(buffer, size) {
      stringToUTF8(name, buffer, size);
    },
    endGame() {
      over = true;
      opts.replaceChildren();
      prompt.textContent = 'The game is over. Reload the page to play again.';
      announce(prompt.textContent);
      setWait('over');
    },
  };
})();

// The game's scripts, put into the page by kem-check export: file names and
// contents in base64, so that every byte reaches the runner as written.
var Module = (() => {
  const bytes = (base64) => Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
  let files = null;
  try {
    files = JSON.parse(document.getElementById('kem-game').textContent).files;
  } catch (e) {
    files = null;
  }
  if (files === null) {
    document.getElementById('kem-live').className = '';
    document.getElementById('kem-live').textContent =
      'This page holds no game: make one with "kem-check export".';
    return {noInitialRun: true};
  }
  return {
    preRun: [() => {
      const fs = Module.FS;
      fs.mkdir('/game');
      for (const [name, data] of files) {
        fs.writeFile('/game/' + new TextDecoder().decode(bytes(name)), bytes(data));
      }
    }],
    print: (text) => console.log(text),
    printErr: (text) => console.warn(text),
  };
})();
