// The screen and its panes: the title screen, then the story with the
// reader's controls; what the page shows is also told to screen readers
// (announce), in the language of the words told, and a wait in progress is
// written on the page (data-wait, data-waits) for the keys and the tests.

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

function focusQuietly(element) {
  element.focus({preventScroll: true});
}

// Hands text to the browser as a file to keep, named after the game, or
// fallback where its title leaves no name a file may have, and extension.
function offerFile(text, type, fallback, extension) {
  const link = document.createElement('a');
  link.href = URL.createObjectURL(new Blob([text], {type}));
  link.download = (document.title.replace(/[\u0000-\u001f/\\:*?"<>|]+/g, ' ').trim() ||
    fallback) + extension;
  link.click();
  setTimeout(() => URL.revokeObjectURL(link.href), 60000);
}

Object.assign(face, {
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
  // What the reader's last key did, shown and told until the next key.
  showNews(line) {
    news.textContent = line;
    news.hidden = false;
    announce(line, 'en');
  },
});
