// Games kept beside the page's own save: Save and Load in the browser's
// storage, Save to file and Load from file of the very JSON that kem and
// kem-play read, a fixed version of the page, and a second tab of the page.
import {test, before, after} from 'node:test';
import assert from 'node:assert/strict';
import {spawnSync} from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import {clickAsReader, env, exportGame, launch, makeTempDir, nextWait, openPage, playOn,
  screen, startGame, writeGame} from './harness.mjs';

const hall = {
  start: '.name The Hall\n.list\n.opt Ring the bell\n.set bell 1\n.tpo\n' +
    '.opt Go to the garden\n.go garden\n.tpo\n.opt Give up\n.die\n.tpo\n.lend\n',
  garden: '.name The Garden\n.desc\nRoses everywhere.\n.dend\n' +
    '.list\n.opt Go back in\n.go start\n.tpo\n.opt Pick a rose\n.win\n.tpo\n.lend\n',
};

let browser;
let dir;
let hallPage;
before(async () => {
  dir = makeTempDir('kem-web-slots-');
  writeGame(path.join(dir, 'hall'), hall);
  hallPage = exportGame(path.join(dir, 'hall'), path.join(dir, 'hall.html'));
  browser = await launch();
});
after(async () => {
  await browser?.close();
  fs.rmSync(dir, {recursive: true, force: true});
});

// kem-play on the game in folder with the choices, its game kept in state.
function play(folder, choices, state) {
  return spawnSync(env.play, ['--name', 'Ann', '--state', state, folder],
    {input: choices.map((c) => c + '\n').join(''), encoding: 'utf8'});
}

// A new game of the hall to its menu after choices, its saved games shown.
async function playTo(choices, options) {
  const game = await openPage(browser, hallPage, undefined, options);
  await startGame(game);
  await playOn(game, choices);
  assert.equal(game.kind, 'menu');
  await clickAsReader(game, '#kem-saves-open');
  return game;
}

const news = (page) => page.$eval('#kem-news', (n) => (n.hidden ? '' : n.textContent));

test('Save keeps the game under a name; Load brings it back in place of the game under way',
  async () => {
    const game = await playTo([2]);
    const saveAs = async () => {
      await clickAsReader(game, '#kem-slot-save');
      await game.page.waitForFunction(() => document.activeElement?.id === 'kem-slot-name');
      assert.equal(await game.page.$eval('#kem-slot-name', (i) => i.value), 'Ann - The Garden');
      await game.page.keyboard.press('Enter');
      return news(game.page);
    };
    assert.equal(await saveAs(), 'Saved as Ann - The Garden.');
    // The same name again is asked about: a second Save replaces it.
    assert.equal(await saveAs(), 'A saved game "Ann - The Garden" exists: Save again to replace it.');
    await game.page.keyboard.press('Enter');
    assert.equal(await news(game.page), 'Saved as Ann - The Garden.');
    await playOn(game, [1]);
    assert.equal((await screen(game.page)).name, ' The Hall');

    await clickAsReader(game, '#kem-slot-load');
    const listed = await game.page.$$eval('#kem-slots button', (b) => b.map((e) => e.textContent));
    assert.equal(listed.length, 1);
    assert.match(listed[0], /^Ann - The Garden \(garden, 1 choice, /);
    await clickAsReader(game, '#kem-slots button');
    assert.equal(await nextWait(game), 'menu');
    const back = await screen(game.page);
    assert.equal(back.name, ' The Garden');
    assert.deepEqual(back.labels, [' Go back in', ' Pick a rose']);
    // Played on from there, as the saved game would have been.
    await playOn(game, [2]);
    assert.equal(game.kind, 'ending');
    await game.page.close();
  });

test('a game moves between kem-play and the page both ways, as the same file', async () => {
  const folder = path.join(dir, 'hall');
  // kem-play's game, to the garden, loaded into the page.
  const fromPlay = path.join(dir, 'from-play.json');
  assert.equal(play(folder, [2], fromPlay).status, 3);
  const game = await playTo([]);
  const [chooser] = await Promise.all([game.page.waitForFileChooser(),
    clickAsReader(game, '#kem-file-load')]);
  await chooser.accept([fromPlay]);
  assert.equal(await nextWait(game), 'menu');
  assert.equal((await screen(game.page)).name, ' The Garden');

  // The page's game back to kem-play, which plays it to its end.
  const downloads = path.join(dir, 'downloads');
  fs.mkdirSync(downloads);
  const cdp = await game.page.createCDPSession();
  await cdp.send('Page.setDownloadBehavior', {behavior: 'allow', downloadPath: downloads});
  await clickAsReader(game, '#kem-file-save');
  let files = [];
  for (let i = 0; i < 100 && files.length === 0; i++) {
    await new Promise((resolve) => setTimeout(resolve, 50));
    files = fs.readdirSync(downloads).filter((f) => f.endsWith('.json'));
  }
  assert.equal(files.length, 1);
  const saved = path.join(downloads, files[0]);
  const played = play(folder, [2], saved);
  assert.equal(played.status, 0, played.stderr);
  assert.match(played.stderr, /continuing the game saved in/);
  assert.match(played.stdout, /Congratulations, victory is yours!/);
  await game.page.close();
});

test('a file that is no save, or of another game, is refused with a line that says so',
  async () => {
    const other = path.join(dir, 'cellar');
    writeGame(other, {start: '.name Cellar\n.list\n.opt Down\n.go deep\n.tpo\n.lend\n',
      deep: '.name Deep\n.list\n.opt Climb\n.go start\n.tpo\n.lend\n'});
    const otherSave = path.join(dir, 'cellar.json');
    assert.equal(play(other, [1], otherSave).status, 3);
    const junk = path.join(dir, 'junk.json');
    fs.writeFileSync(junk, '{"kem-save":2,');
    const game = await playTo([2]);
    for (const [file, said] of [[junk, /^That is no saved game: /],
      [otherSave, /It is a saved game of another game/]]) {
      const [chooser] = await Promise.all([game.page.waitForFileChooser(),
        clickAsReader(game, '#kem-file-load')]);
      await chooser.accept([file]);
      if (file === otherSave) {
        // The game says why on its own, then goes back to the game.
        assert.equal(await nextWait(game), 'key');
        const told = (await screen(game.page)).desc;
        assert.match(told, /^The saved game is of other scripts than this game's \([0-9a-f]{16}, these are [0-9a-f]{16}\)\./);
        assert.match(told, said);
        await game.page.keyboard.press('Space');
      } else {
        await game.page.waitForFunction(() => !document.getElementById('kem-news').hidden);
        assert.match(await news(game.page), said);
      }
      assert.equal(await nextWait(game), 'menu');
      assert.equal((await screen(game.page)).name, ' The Garden');
    }
    await game.page.close();
  });

test('a fixed version of the page replays the reader\'s game on its new scripts', async () => {
  const game = await playTo([2]);
  // The same address, the garden's text changed: the scripts' digest too.
  writeGame(path.join(dir, 'hall'), {...hall, garden: hall.garden.replace('Roses', 'Tulips')});
  exportGame(path.join(dir, 'hall'), hallPage);
  game.waits = 0;
  await game.page.reload();
  assert.equal(await nextWait(game), 'title');
  await game.page.keyboard.press('Space');
  assert.equal(await nextWait(game), 'menu');
  assert.deepEqual((await screen(game.page)).labels,
    ['Continue as Ann (the game has changed since)', 'Start a new game']);
  await game.page.keyboard.press('Enter');
  assert.equal(await nextWait(game), 'menu');
  const back = await screen(game.page);
  assert.equal(back.name, ' The Garden');
  assert.equal(back.desc, 'Tulips everywhere.');
  writeGame(path.join(dir, 'hall'), hall);
  exportGame(path.join(dir, 'hall'), hallPage);
  await game.page.close();
});

test('a second tab of the page keeps its game apart, and the first tab\'s save stays its own',
  async () => {
    const first = await playTo([2]);
    const key = 'kem-save-' + new URL('file://' + hallPage).pathname;
    const firstSave = await first.page.evaluate((k) => localStorage.getItem(k), key);
    assert.match(firstSave, /"map": *"garden"/);
    const second = await openPage(browser, hallPage, undefined,
      {context: first.page.browserContext()});
    assert.equal(await nextWait(second), 'title');
    await second.page.waitForFunction(() => !document.getElementById('kem-news').hidden);
    assert.match(await news(second.page), /^This game is open in another tab: this tab keeps its game as the saved game "Tab /);
    await second.page.keyboard.press('Space');
    assert.equal(await nextWait(second), 'menu');
    // A new game in the second tab, to the hall's menu and past it.
    await second.page.keyboard.press('ArrowDown');
    await nextWait(second);
    await second.page.keyboard.press('Enter');
    // A new game over the page's save asks first, No first.
    assert.equal(await nextWait(second), 'menu');
    assert.deepEqual((await screen(second.page)).labels, ['No', 'Yes']);
    await second.page.keyboard.press('ArrowDown');
    await nextWait(second);
    await second.page.keyboard.press('Enter');
    assert.equal(await nextWait(second), 'name');
    await second.page.type('#kem-typed', 'Bo');
    await second.page.keyboard.press('Enter');
    await nextWait(second);
    await playOn(second, [1]);
    assert.equal(second.kind, 'menu');
    assert.equal(await first.page.evaluate((k) => localStorage.getItem(k), key), firstSave);
    const slots = await first.page.evaluate(() => Object.keys(localStorage)
      .filter((k) => k.startsWith('kem-slot-')).map((k) => JSON.parse(localStorage.getItem(k)).save));
    assert.equal(slots.length, 1);
    assert.match(slots[0], /"player": *"Bo"/);
    await second.page.close();
    await first.page.close();
  });
