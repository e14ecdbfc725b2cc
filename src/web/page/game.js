// The game the page plays: the scripts kem-check export put into the page,
// handed to the runner before it starts, or word that there is none.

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
