// The endings: the story's own, which waits for Undo or Restart as in kem,
// and the end for good, when the story ends or cannot go on, after which
// only the page's Restart (a new visit, without the save) acts.

// The story cannot go on: playing it again is a new game, so the save of
// this one is not offered again.
restart.addEventListener('click', () => {
  if (state.saveKey !== null) {
    kemStorage.remove(state.saveKey);
  }
  location.reload();
});

function pageMessage(why, file) {
  if (why === 'missing') {
    return `The story stops here: it goes on in ${file}, which this page does not hold.\n\n` +
      'If you wrote this story, add that file to its game folder and export the page again.\n';
  }
  return `The story stops here: ${file} runs again and again without waiting for the ` +
    'reader, so it can never go on.\n\nIf you wrote this story, give that map a menu ' +
    'and export the page again.\n';
}

Object.assign(face, {
  // An ending's message waits, as in kem, for Undo (the choice that led
  // here) or Restart; the story is over unless the reader takes one.
  showEnding() {
    endText.textContent = 'The End.';
    end.hidden = false;
    showActions(true);
    announce('The End. Undo takes back the last choice; Restart starts again.', 'en');
    markFresh(desc.hasChildNodes() ? desc : end);
  },
  // why: '' after an ending of the story's own; 'missing' or 'stuck' when
  // file stopped it, which the page explains in place of kem's message.
  endGame(why, file) {
    state.over = true;
    state.keys.length = 0;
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
});
