// Going back in the story: Undo, Restart and the rewind to before a choice
// written in it. The game decides what is taken back; the page brings back
// the story as it stood at that menu from its mark, and only what came
// after the mark leaves the page.

// How the story looked at each menu whose choice is still in the game,
// oldest first: what an undo brings back (see keepMark).
const marks = [];

// The story as it stands at a menu, before its choice is written under it:
// the transcript's length and a copy of the screen now. index: of its
// choice in the game's history.
function keepMark(index) {
  marks.push({
    past: transcript.childElementCount,
    name: nameLine.textContent,
    desc: [...desc.childNodes].map((n) => n.cloneNode(true)),
    said: [...said.childNodes].map((n) => n.cloneNode(true)),
    index,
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
  state.fresh = null;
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

Object.assign(face, {
  // what: 'undo', 'restart', 'nothing' for an undo with no choice to take
  // back, or 'rewind' to before the index-th choice of the game's
  // history. What is taken back, and only that, leaves the story: the
  // story as it stood at that menu comes back from its mark, when the page
  // has one (a game continued from a save has none for the choices
  // before it), and the game's news says what was taken back.
  takeBack(what, index) {
    end.hidden = true;
    if (what === 'nothing') {
      state.restored = true;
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
    state.restored = true;
  },
});
