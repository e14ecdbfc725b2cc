// Going back in the story on the page: each choice written in it has a
// button that goes back to before it, asked first (No first); Yes takes back
// that choice and every one after it, and leaves the story above as it was.
import {test, before, after} from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import {execFileSync} from 'node:child_process';
import {clickAsReader, env, exportGame, launch, makeTempDir, nextWait, openPage, playOn, screen,
  seriousFindings, startGame, writeGame} from './harness.mjs';

// A loop, a variable and a jump, so that going back crosses all three.
const maps = {
  start: '.name The Hall\n.if lit\n.desc\nThe lamp is lit.\n.dend\n.fi\n' +
    '.list\n.loop\n.opt Light the lamp\n.set lit 1\n.tpo\n' +
    '.opt Read the note\n.desc\nThe note says: go out.\n.dend\n.tpo\n' +
    '.opt Go out\n.go garden\n.tpo\n.lend\n',
  garden: '.name The Garden\n.desc\nRoses everywhere.\n.dend\n' +
    '.list\n.opt Pick a rose\n.win\n.tpo\n.opt Go back in\n.go start\n.tpo\n.lend\n',
};

let browser;
let pagePath;
let dir;
before(async () => {
  dir = makeTempDir('kem-web-rewind-');
  writeGame(dir, maps);
  pagePath = exportGame(dir, path.join(dir, 'rewind.html'));
  browser = await launch();
});
after(async () => {
  await browser?.close();
});

// All the reader sees of the story: the transcript, the screen, the choices.
async function story(page) {
  return {
    ...await screen(page),
    transcript: await page.$eval('#kem-transcript', (t) => t.innerText),
    said: await page.$$eval('.kem-said', (s) => s.map((e) => e.textContent)),
  };
}

const live = (page) => page.$eval('#kem-live', (l) => l.lastElementChild?.textContent ?? '');

// Plays a new game with choices, keeping the story at each menu on the way.
async function playKeeping(choices) {
  const game = await openPage(browser, pagePath);
  await startGame(game);
  await playOn(game, []);
  const stories = [await story(game.page)];
  for (const choice of choices) {
    await playOn(game, [choice]);
    assert.equal(game.kind, 'menu');
    stories.push(await story(game.page));
  }
  return {game, stories};
}


test('a choice\'s button asks first; No changes nothing, Yes goes back to before it',
  async () => {
    const {game, stories} = await playKeeping([1, 2, 3]);
    const {page} = game;
    const now = await story(page);
    const buttons = await page.$$eval('.kem-rewind', (b) => b.map((e) => e.getAttribute('aria-label')));
    assert.deepEqual(buttons, ['Go back to before \u201cLight the lamp\u201d',
      'Go back to before \u201cRead the note\u201d', 'Go back to before \u201cGo out\u201d']);

    // The second choice, by click: the question, No first and with the focus.
    const second = '[data-choice="1"] .kem-rewind';
    await clickAsReader(game, second);
    const asked = await page.evaluate(() => ({
      question: document.querySelector('.kem-rewind-ask').textContent,
      focused: document.activeElement.textContent,
    }));
    assert.deepEqual(asked, {question: 'Go back to before this choice?NoYes', focused: 'No'});
    assert.equal(await live(page), 'Go back to before this choice?');
    assert.deepEqual(await seriousFindings(page), [], 'the question under the choice');
    await page.keyboard.press('Enter'); // No
    assert.equal(await page.$('.kem-rewind-ask'), null);
    assert.deepEqual(await story(page), now);
    assert.equal(await page.evaluate(() =>
      document.activeElement.closest('[data-choice]')?.dataset.choice), '1');

    // Asked again, by keys this time, and answered Yes.
    await page.keyboard.press('Enter');
    await page.keyboard.press('Tab');
    assert.equal(await page.evaluate(() => document.activeElement.textContent), 'Yes');
    await page.keyboard.press('Enter');
    assert.equal(await nextWait(game), 'menu');
    // Two choices taken back: the story is as it stood at the second menu,
    // the lamp still lit, nothing of what came before lost.
    // On the option taken back, as kem's undo brings a menu back.
    assert.deepEqual(await story(page), {...stories[1], selected: 1});
    assert.equal(await live(page), 'Taken back: Read the note (and 1 more)');
    assert.match(stories[1].transcript, /Welcome, Ann!/);
    // The game goes on from there, with its variable as it was.
    const played = await playOn(game, [3, 2]);
    assert.match(played.screens.at(-1).descs.join(''), /The lamp is lit\./);
    await page.close();
  });

test('Esc dismisses the question; a choice is taken back to only while a menu waits',
  async () => {
    const {game, stories} = await playKeeping([1, 3]);
    const {page} = game;
    await clickAsReader(game, '[data-choice="0"] .kem-rewind');
    assert.notEqual(await page.$('.kem-rewind-ask'), null);
    await page.keyboard.press('Escape');
    assert.equal(await page.$('.kem-rewind-ask'), null);
    assert.deepEqual(await story(page), stories[2]);
    // At a continue the buttons are greyed and ask nothing.
    await page.keyboard.press('ArrowDown');
    assert.equal(await nextWait(game), 'menu');
    await page.keyboard.press('Enter');
    assert.equal(await nextWait(game), 'continue');
    const greyed = await page.$eval('[data-choice="0"] .kem-rewind', (b) =>
      getComputedStyle(b).opacity);
    assert.equal(greyed, '0.5');
    await clickAsReader(game, '[data-choice="0"] .kem-rewind');
    assert.equal(await page.$('.kem-rewind-ask'), null);
    await page.close();
  });

test('at an ending, the first choice taken back to starts the story over at its first menu; ' +
  'the save follows', async () => {
  const {game, stories} = await playKeeping([1, 3]);
  const {page} = game;
  const played = await playOn(game, [1]);
  assert.equal(played.end.wait, 'ending');
  await clickAsReader(game, '[data-choice="0"] .kem-rewind');
  await clickAsReader(game, '.kem-rewind-ask [data-rewind=yes]');
  assert.equal(await nextWait(game), 'menu');
  assert.deepEqual(await story(page), stories[0]);
  assert.equal(await page.$eval('#kem-end', (e) => e.hidden), true);
  assert.equal(await live(page), 'Taken back: Light the lamp (and 2 more)');
  // Reloaded, the game continues from that first menu, the lamp unlit.
  game.waits = 0;
  await page.reload();
  assert.equal(await nextWait(game), 'title');
  await page.keyboard.press('Space');
  assert.equal(await nextWait(game), 'menu');
  await page.keyboard.press('Enter');
  assert.equal(await nextWait(game), 'menu');
  const back = await screen(page);
  assert.equal(back.name, ' The Hall');
  // As in kem, the pane under the first menu still holds the greeting.
  assert.equal(back.desc, 'Welcome, Ann!');
  await page.close();
});

test('continued from a save, undo still takes back a choice made before the page opened',
  async () => {
    const {game, stories} = await playKeeping([1, 2]);
    const {page} = game;
    game.waits = 0;
    await page.reload();
    assert.equal(await nextWait(game), 'title');
    await page.keyboard.press('Space');
    assert.equal(await nextWait(game), 'menu');
    await page.keyboard.press('Enter'); // Continue as Ann
    assert.equal(await nextWait(game), 'menu');
    // The choices from before are not on the page: no button goes back to
    // them, and undo shows the menu it comes back to on its own.
    assert.equal(await page.$('.kem-rewind'), null);
    await page.keyboard.press('u');
    assert.equal(await nextWait(game), 'menu');
    const back = await story(page);
    assert.equal(back.transcript, '');
    assert.deepEqual(back.labels, stories[1].labels);
    // As in kem, the pane under that menu holds what nothing replaced.
    assert.equal(back.desc, 'Welcome, Ann!');
    assert.equal(await live(page), 'Taken back: Read the note');
    assert.equal(await page.$eval('#kem-news', (n) => n.hidden ? '' : n.textContent),
      'Taken back: Read the note');
    // The news stays only until the next key.
    await page.keyboard.press('ArrowDown');
    assert.equal(await nextWait(game), 'menu');
    assert.equal(await page.$eval('#kem-news', (n) => n.hidden), true);
    await page.close();
  });

// "Save the story as text" downloads what kem-play writes for the same
// choices, undos and all, by the game's own writer.
test('the story saved as text is kem-play\'s plain text of the same game', async () => {
  const {game} = await playKeeping([1, 2]);
  const {page} = game;
  await page.keyboard.press('u');
  assert.equal(await nextWait(game), 'menu');
  await clickAsReader(game, '[data-choice="0"] .kem-rewind');
  await clickAsReader(game, '.kem-rewind-ask [data-rewind=yes]');
  assert.equal(await nextWait(game), 'menu');
  const played = await playOn(game, [3, 1]);
  assert.equal(played.end.wait, 'ending');

  const downloads = makeTempDir('kem-web-story-');
  const session = await page.createCDPSession();
  await session.send('Browser.setDownloadBehavior', {behavior: 'allow', downloadPath: downloads,
    browserContextId: page.browserContext().id, eventsEnabled: true});
  const done = new Promise((resolve) => session.on('Browser.downloadProgress', (event) => {
    if (event.state === 'completed') {
      resolve();
    }
  }));
  await clickAsReader(game, '#kem-save-story');
  await done;
  const [file] = fs.readdirSync(downloads);
  assert.equal(file, `${path.basename(dir)}.txt`);
  const saved = fs.readFileSync(path.join(downloads, file), 'utf8');

  const input = path.join(downloads, 'choices');
  fs.writeFileSync(input, '1\n2\nundo\nundo\n3\n1\n');
  let plain;
  try {
    plain = execFileSync(env.play, ['--name', 'Ann', '--input', input, dir], {encoding: 'utf8'});
  } catch (e) {
    plain = e.stdout;
  }
  assert.equal(saved, plain);
  await page.close();
});
