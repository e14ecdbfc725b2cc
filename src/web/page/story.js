// The story so far: what the game tells is shown as paragraphs under the
// scene's name; a new scene moves the last one, with the choices taken in
// it, into the transcript above, so the page reads top to bottom in the
// order the story came, and the first of the new text comes into view.

const reducedMotion = matchMedia('(prefers-reduced-motion: reduce)');

// Brings the start of the new text into view once the game waits.
function reveal() {
  if (state.fresh !== null) {
    state.fresh.scrollIntoView({block: 'start', behavior: reducedMotion.matches ? 'auto' : 'smooth'});
    state.fresh = null;
  }
}

function markFresh(element) {
  if (state.fresh === null) {
    state.fresh = element;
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
  if (state.fresh === nameLine || state.fresh === desc) {
    state.fresh = past;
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
  state.fresh = null;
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

// The story so far as kem-play writes it, from the game's own writer, as
// a file named after the game.
saveStory.addEventListener('click', () => {
  const text = UTF8ToString(Module._kemStoryText());
  offerFile(text, 'text/plain;charset=utf-8', 'story', '.txt');
  announce('The story is saved as text.', 'en');
});

Object.assign(face, {
  showName(text) {
    if (state.restored) {
      return;
    }
    archive();
    nameLine.textContent = text;
    markFresh(nameLine);
    announce(text);
  },
  // lang: 'en' for a text of the game's own (the greeting).
  showDesc(text, lang = '') {
    if (state.restored) {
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
    if (state.restored) {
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
});
