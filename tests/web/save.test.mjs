// The game kept in the browser: reload and Continue, Undo and Restart beside
// the menu, each game's save its own, and a stored save that is no save.
import {test, before, after} from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import {exportGame, launch, makeTempDir, nextWait, openPage, playOn, screen, startGame,
  writeGame} from './harness.mjs';

// Two maps, a variable and a jump: undo must cross the jump and bring the
// variable back as it was.
const hall = {
  start: '.name The Hall\n.if bell\n.desc\nThe bell still hums.\n.dend\n.fi\n' +
    '.list\n.opt Ring the bell\n.set bell 1\n.tpo\n.opt Go to the garden\n.go garden\n.tpo\n' +
    '.opt Give up\n.die\n.tpo\n.lend\n',
  garden: '.name The Garden\n.desc\nRoses everywhere.\n.dend\n' +
    '.list\n.opt Go back in\n.go start\n.tpo\n.opt Pick a rose\n.win\n.tpo\n.lend\n',
};

let browser;
let hallPage;
let otherPage;
before(async () => {
  const dir = makeTempDir('kem-web-save-');
  writeGame(path.join(dir, 'hall'), hall);
  hallPage = exportGame(path.join(dir, 'hall'), path.join(dir, 'hall.html'));
  // Another game: its scripts differ by one word.
  writeGame(path.join(dir, 'other'), {...hall, garden: hall.garden.replace('Roses', 'Tulips')});
  otherPage = exportGame(path.join(dir, 'other'), path.join(dir, 'other.html'));
  browser = await launch();
});
after(async () => {
  await browser?.close();
});

// The saves the page's browser keeps: {key: text}.
async function stored(page) {
  return page.evaluate(() => Object.fromEntries(Object.keys(localStorage)
    .filter((k) => k.startsWith('kem-save-')).map((k) => [k, localStorage.getItem(k)])));
}

// Everything the reader sees of the story, the transcript too.
async function story(page) {
  return {
    ...await screen(page),
    transcript: await page.$eval('#kem-transcript', (t) => t.textContent),
    said: await page.$eval('#kem-said', (s) => s.textContent),
  };
}

// Reloads the page and goes past its title; returns the kind of wait after.
async function reloadPastTitle(game) {
  game.waits = 0;
  await game.page.reload();
  assert.equal(await nextWait(game), 'title');
  await game.page.keyboard.press('Space');
  return nextWait(game);
}

// Plays a new game of the hall to its menu after choices.
async function playTo(choices, options) {
  const game = await openPage(browser, hallPage, undefined, options);
  await startGame(game);
  await playOn(game, choices);
  assert.equal(game.kind, 'menu');
  return game;
}

const actions = (page) => page.evaluate(() => ['kem-undo', 'kem-restart-game'].map((id) => {
  const b = document.getElementById(id);
  return {hidden: b.hidden, disabled: b.disabled, label: b.textContent};
}));

test('reload, Continue: the same menu on the same screen, with no transcript; then the same game',
  async () => {
    const game = await playTo([1, 2]);
    const before = await story(game.page);
    assert.equal(before.name, ' The Garden');
    assert.notEqual(before.transcript, '');

    assert.equal(await reloadPastTitle(game), 'menu');
    assert.deepEqual((await screen(game.page)).labels, ['Continue as Ann', 'Start a new game']);
    await game.page.keyboard.press('Enter');
    assert.equal(await nextWait(game), 'menu');
    assert.deepEqual(await story(game.page), {...before, transcript: '', said: ''});
    assert.deepEqual(await actions(game.page), [{hidden: false, disabled: false, label: 'Undo'},
      {hidden: false, disabled: false, label: 'Restart'}]);

    // The variable came back with it: back in the hall, the bell still hums.
    const rest = await playOn(game, [1, 3]);
    assert.match(rest.screens[1].descs.join(''), /The bell still hums\./);
    assert.equal(rest.end.wait, 'ending');
    // The game stays saved at the ending's message: the next visit comes
    // back there, with Undo.
    assert.equal(await reloadPastTitle(game), 'menu');
    assert.deepEqual((await screen(game.page)).labels, ['Continue as Ann', 'Start a new game']);
    await game.page.keyboard.press('Enter');
    assert.equal(await nextWait(game), 'ending');
    await game.page.keyboard.press('u');
    assert.equal(await nextWait(game), 'menu');
    assert.equal((await screen(game.page)).name, ' The Hall');
    await game.page.close();
  });

test('Start a new game asks the name again and plays from the start', async () => {
  const game = await playTo([2]);
  assert.equal(await reloadPastTitle(game), 'menu');
  await game.page.keyboard.press('ArrowDown');
  await nextWait(game);
  await game.page.keyboard.press('Enter');
  // Asked first whether the new game may replace the saved one: Yes.
  assert.equal(await nextWait(game), 'menu');
  assert.deepEqual((await screen(game.page)).labels, ['No', 'Yes']);
  await game.page.keyboard.press('ArrowDown');
  await nextWait(game);
  await game.page.keyboard.press('Enter');
  assert.equal(await nextWait(game), 'name');
  await game.page.type('#kem-typed', 'Bo');
  await game.page.keyboard.press('Enter');
  await nextWait(game);
  const played = await playOn(game, []);
  assert.equal(played.end.name, ' The Hall');
  assert.match(Object.values(await stored(game.page))[0], /"player": *"Bo"/);
  await game.page.close();
});

// Each way to take a choice back, from the garden (reached by a jump) to the
// hall's menu as it was before the jump.
for (const [how, undo] of [
  ['the u key', (page) => page.keyboard.press('u')],
  ['a click on Undo', (page) => page.click('#kem-undo')],
  ['a tap on Undo', (page) => page.tap('#kem-undo')],
]) {
  test(`${how} takes back the last choice, across a jump`, async () => {
    const game = await playTo([1]);
    // Only what undo takes back leaves the page: the story above that menu
    // stays as it was.
    const hallMenu = await story(game.page);
    await playOn(game, [2]);
    assert.equal((await screen(game.page)).name, ' The Garden');
    await game.page.evaluate(() => document.getElementById('kem-live').replaceChildren());
    await undo(game.page);
    assert.equal(await nextWait(game), 'menu');
    // The menu comes back on the option taken back, as kem's does.
    assert.deepEqual(await story(game.page), {...hallMenu, selected: 1});
    assert.match(hallMenu.transcript, /Welcome, Ann!.*Ring the bell/);
    const live = await game.page.$eval('#kem-live', (l) => l.textContent);
    assert.equal(live, 'Taken back: Go to the garden');
    await game.page.close();
  });
}

test('undo goes back as far as the first menu, and the save follows it', async () => {
  const game = await playTo([]);
  const first = await story(game.page);
  await playOn(game, [1]);
  for (const says of ['Taken back: Ring the bell', 'Nothing to take back',
    'Nothing to take back']) {
    await game.page.evaluate(() => document.getElementById('kem-live').replaceChildren());
    await game.page.keyboard.press('u');
    assert.equal(await nextWait(game), 'menu');
    assert.deepEqual(await story(game.page), first);
    assert.equal(await game.page.$eval('#kem-live', (l) => l.textContent), says);
  }
  // Reloaded, the game continues from the menu undo went back to.
  assert.equal(await reloadPastTitle(game), 'menu');
  await game.page.keyboard.press('Enter');
  assert.equal(await nextWait(game), 'menu');
  const played = await playOn(game, [2]);
  assert.match(played.screens[1].descs.join(''), /Roses everywhere\./);
  await game.page.close();
});

test('Restart asks first: No plays on, Yes starts again from the greeting', async () => {
  const game = await playTo([1, 2]);
  const garden = await screen(game.page);
  await game.page.keyboard.press('r');
  assert.equal(await nextWait(game), 'confirm');
  const asking = await game.page.evaluate(() => ({
    question: document.getElementById('kem-question').textContent,
    label: document.getElementById('kem-opts').getAttribute('aria-label'),
    live: document.getElementById('kem-live').textContent,
  }));
  assert.deepEqual(asking, {question: 'Restart the game?', label: 'Restart the game?',
    live: asking.live});
  assert.ok(asking.live.endsWith('Restart the game?'));
  assert.deepEqual((await screen(game.page)).labels, ['No', 'Yes']);
  // The keys that take back do nothing while the question stands.
  await game.page.keyboard.press('u');
  assert.equal(await nextWait(game), 'confirm');
  await game.page.keyboard.press('Enter');
  assert.equal(await nextWait(game), 'menu');
  assert.deepEqual(await screen(game.page), garden);
  assert.equal(await game.page.$eval('#kem-question', (q) => q.hidden), true);

  await game.page.click('#kem-restart-game');
  assert.equal(await nextWait(game), 'confirm');
  await game.page.click('#kem-opt-1');
  assert.equal(await nextWait(game), 'key');
  const greeting = await story(game.page);
  assert.equal(greeting.desc, 'Welcome, Ann!');
  assert.equal(greeting.transcript, '');
  const played = await playOn(game, []);
  assert.equal(played.end.name, ' The Hall');
  assert.deepEqual(played.end.labels, [' Ring the bell', ' Go to the garden', ' Give up']);
  // The bell was never rung in this game.
  assert.doesNotMatch(played.screens[0].descs.join(''), /bell/);
  await game.page.close();
});

test('Undo and Restart wait for the game: hidden before it, greyed between menus; at an ending, ' +
  'as in kem, Undo takes back the choice that led there',
  async () => {
    const game = await openPage(browser, hallPage);
    await startGame(game);
    assert.equal(game.kind, 'key'); // the greeting
    const shown = async () => (await actions(game.page)).map((a) => [a.hidden, a.disabled]);
    assert.deepEqual((await shown()).map(([hidden]) => hidden), [true, true]);
    await playOn(game, [2]);
    const garden = await story(game.page);
    await game.page.keyboard.press('ArrowDown');
    assert.equal(await nextWait(game), 'menu');
    await game.page.keyboard.press('Enter');
    assert.equal(await nextWait(game), 'continue'); // before the ending's message
    assert.deepEqual(await shown(), [[false, true], [false, true]]);
    // Neither key nor click takes back here: u goes on, to the ending's message.
    await game.page.keyboard.press('u');
    assert.equal(await nextWait(game), 'ending');
    assert.deepEqual(await shown(), [[false, false], [false, false]]);
    // The game stays saved at the ending's message, in the browser too.
    assert.match(Object.values(await stored(game.page)).join(''), /"choices":\[2\]/);
    await game.page.keyboard.press('u');
    assert.equal(await nextWait(game), 'menu');
    const back = await story(game.page);
    assert.deepEqual(back, {...garden, selected: back.selected});
    assert.notDeepEqual(await stored(game.page), {});
    // Restart by click at the ending starts again from the greeting.
    await game.page.keyboard.press('ArrowDown');
    assert.equal(await nextWait(game), 'menu');
    await game.page.keyboard.press('Enter');
    assert.equal(await nextWait(game), 'continue');
    await game.page.keyboard.press('Space');
    assert.equal(await nextWait(game), 'ending');
    await game.page.click('#kem-restart-game');
    assert.equal(await nextWait(game), 'key'); // the greeting
    assert.deepEqual(game.errors, []);
    await game.page.close();
  });

test('two exported games never mix their saves', async () => {
  const game = await playTo([2]);
  const context = game.page.browserContext();
  const other = await openPage(browser, otherPage, undefined, {context});
  await startGame(other);
  assert.equal(other.kind, 'key', 'the other game asks for a name: it has no save');
  await other.page.keyboard.press('Space');
  assert.equal(await nextWait(other), 'menu');
  assert.equal(Object.keys(await stored(game.page)).length, 2);
  assert.equal(await reloadPastTitle(game), 'menu');
  assert.deepEqual((await screen(game.page)).labels, ['Continue as Ann', 'Start a new game']);
  await game.page.keyboard.press('Enter');
  assert.equal(await nextWait(game), 'menu');
  assert.deepEqual((await story(game.page)).desc, 'Roses everywhere.');
  await other.page.close();
  await game.page.close();
});

// A stored save that is no save of this player: the game starts anew, and
// the text is kept aside, never offered again; the news line says so at the
// name prompt, as kem says it on its screen, until the reader's next key.
// (One of other scripts is replayed on these: slots.test.mjs.)
for (const [what, spoil] of [
  ['empty', () => ''],
  ['not JSON', () => 'Continue as Ann\u0000'],
  ['truncated', (save) => save.slice(0, save.length / 2)],
  ['of another version', (save) => save.replace(/"kem-save": *\d+/, '"kem-save": 99')],
  ['leading nowhere', (save) => save.replace(/"map": *"[^"]*"/, '"map": "start"')
    .replace(/"choices": *\[[^\]]*\]/, '"choices": [7, 7]')
    .replace(/"history": *\[[^\]]*\]/, '"history": [7, 7]')],
]) {
  test(`a stored save ${what} starts the game anew`, async () => {
    const game = await playTo([1, 2]);
    const [[key, save]] = Object.entries(await stored(game.page));
    const spoilt = spoil(save);
    assert.notEqual(spoilt, save);
    await game.page.evaluate((key, text) => localStorage.setItem(key, text), key, spoilt);
    let kind = await reloadPastTitle(game);
    if (what === 'leading nowhere') {
      // It reads as a save: only replaying it finds it leads nowhere.
      assert.equal(kind, 'menu');
      await game.page.keyboard.press('Enter');
      kind = await nextWait(game);
    }
    assert.equal(kind, 'name');
    const told = () => game.page.$eval('#kem-news', (n) => (n.hidden ? '' : n.textContent));
    if (what === 'leading nowhere') {
      assert.equal(await told(), '');
    } else {
      assert.match(await told(),
        /^The saved game could not be read: it is no save \(.+\); it is kept aside, and a new game starts\.$/);
    }
    await game.page.type('#kem-typed', 'Ann');
    await game.page.keyboard.press('Enter');
    assert.equal(await nextWait(game), 'key');
    assert.equal((await screen(game.page)).desc, 'Welcome, Ann!');
    await game.page.keyboard.press('Space');
    assert.equal(await nextWait(game), 'menu');
    assert.equal(await told(), '');
    if (what !== 'leading nowhere') {
      assert.equal(await game.page.evaluate((k) => localStorage.getItem(k + '.bad'), key), spoilt);
    }
    await game.page.close();
  });
}

// A damaged save that the browser cannot keep aside (its storage full) may
// be all there is of a game: it stays as it was through a new game played
// to its ending, and the reader is told the game is not saved.
test('a damaged save that cannot be kept aside is left as it is and the game is not saved',
  async () => {
    const game = await playTo([1, 2]);
    const [[key, save]] = Object.entries(await stored(game.page));
    const spoilt = save.slice(0, save.length / 2);
    await game.page.evaluate((key, text) => localStorage.setItem(key, text), key, spoilt);
    await game.page.evaluateOnNewDocument(() => {
      const setItem = Storage.prototype.setItem;
      Storage.prototype.setItem = function(name, value) {
        if (name.endsWith('.bad')) {
          throw new DOMException('full', 'QuotaExceededError');
        }
        setItem.call(this, name, value);
      };
    });
    assert.equal(await reloadPastTitle(game), 'name');
    await game.page.type('#kem-typed', 'Ann');
    await game.page.keyboard.press('Enter');
    assert.equal(await nextWait(game), 'key');
    // To the ending, which forgets a game's save.
    const played = await playOn(game, [1, 2, 2]);
    assert.equal(game.kind, 'ending');
    assert.equal(played.end.name, ' The Garden');
    assert.deepEqual(await stored(game.page), {[key]: spoilt});
    const note = await game.page.evaluate(() => {
      const note = document.getElementById('kem-save-note');
      return {shown: !note.hidden, text: note.textContent};
    });
    assert.deepEqual(note, {shown: true, text: 'The saved game could not be read nor kept ' +
      'aside: it is left as it is, and this game is not saved.'});
    await game.page.close();
  });

// Any page of the same origin can change the stored save: what it puts in
// is shown as text, never run or taken as markup.
test('a stored save changed to hold markup shows it as text and runs none of it', async () => {
  const game = await playTo([1, 2]);
  const [[key, save]] = Object.entries(await stored(game.page));
  const markup = '<img src=x onerror="window.kemRan=1"><script>window.kemRan=2</script>';
  const spoilt = save.replace(/"player": *"[^"]*"/, '"player":' + JSON.stringify(markup));
  assert.notEqual(spoilt, save);
  await game.page.evaluate((key, text) => localStorage.setItem(key, text), key, spoilt);
  assert.equal(await reloadPastTitle(game), 'menu');
  assert.deepEqual((await screen(game.page)).labels, ['Continue as ' + markup, 'Start a new game']);
  await game.page.keyboard.press('Enter');
  assert.equal(await nextWait(game), 'menu');
  assert.equal((await screen(game.page)).name, ' The Garden');
  const found = await game.page.evaluate(() => ({
    ran: window.kemRan ?? null,
    images: document.querySelectorAll('img').length,
    scripts: [...document.querySelectorAll('script')].filter((s) => s.textContent.includes('kemRan'))
      .length,
  }));
  assert.deepEqual(found, {ran: null, images: 0, scripts: 0});
  await game.page.close();
});

test('a browser that keeps nothing says so once, and the game goes on', async () => {
  const game = await openPage(browser, hallPage);
  await game.page.evaluateOnNewDocument(() => {
    Storage.prototype.setItem = () => {
      throw new DOMException('full', 'QuotaExceededError');
    };
  });
  game.waits = 0;
  await game.page.reload();
  await startGame(game);
  const played = await playOn(game, [1, 2, 1]);
  assert.equal(played.end.name, ' The Hall');
  const note = await game.page.evaluate(() => {
    const note = document.getElementById('kem-save-note');
    const live = document.getElementById('kem-live').textContent;
    return {shown: !note.hidden, told: live.split(note.textContent).length - 1};
  });
  assert.deepEqual(note, {shown: true, told: 1});
  await game.page.close();
});
