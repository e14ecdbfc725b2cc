// The demo's exported page in headless Chromium: played to its win and to
// its death from the walkthroughs, by keyboard and by clicks, through a
// change of window size, without a network request.
import {test, before, after} from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import {createRequire} from 'node:module';
import {env, exportGame, launch, makeTempDir, nextWait, openPage, playGame, playJson, playOn,
  readChoices, screen, screensOfEvents} from './harness.mjs';

const demo = path.join(env.source, 'demo');
const winChoices = readChoices(path.join(demo, 'walkthrough-win.txt'));
const dieChoices = readChoices(path.join(demo, 'walkthrough-die.txt'));
let browser;
let pagePath;

before(async () => {
  pagePath = exportGame(demo, path.join(makeTempDir('kem-web-demo-'), 'demo.html'));
  browser = await launch();
});
after(async () => {
  await browser?.close();
});

for (const [ending, choices, file, message] of [
  ['win', winChoices, 'walkthrough-win.txt', 'Congratulations, victory is yours!'],
  ['die', dieChoices, 'walkthrough-die.txt',
    'It seems you\'ve kicked the bucket in some manner or another - good luck next time!'],
]) {
  test(`the walkthrough ${file} ends in a ${ending}, showing what kem-play shows`, async () => {
    const game = await openPage(browser, pagePath);
    const played = await playGame(game, choices);
    const expected = screensOfEvents(playJson(demo, ['--input', path.join(demo, file)]));
    assert.deepEqual(played.screens, expected.screens);
    assert.deepEqual(played.last, expected.last);
    assert.equal(played.end.wait, 'ending');
    assert.ok(played.last.includes(message), played.last.join('\n'));
    assert.deepEqual(game.errors, []);
    await game.page.close();
  });
}

test('the title screen shows the lines kem shows, with the same gaps', async () => {
  const game = await openPage(browser, pagePath);
  assert.equal(await nextWait(game), 'title');
  const lines = await game.page.evaluate(() => [...document.querySelectorAll('#kem-title p:not(#kem-byline)')]
    .map((p) => (p.classList.contains('gap') ? '\n' : '') + p.textContent));
  assert.match(lines[0], /^KEM \d+\.\d+/);
  assert.deepEqual(lines.slice(1), ['"lanterns in the mist"', '\ncobbled together by rud_mossel',
    'game testing and implementation by palgor', '\npress any key to continue :)']);
  await game.page.close();
});

test('clicks and taps give the same game as the keyboard', async () => {
  const keys = await openPage(browser, pagePath);
  const byKeys = await playGame(keys, winChoices);
  const clicks = await openPage(browser, pagePath);
  const byClicks = await playGame(clicks, winChoices, {by: 'clicks'});
  assert.deepEqual(byClicks.screens, byKeys.screens);
  assert.deepEqual(byClicks.last, byKeys.last);
  await keys.page.close();
  await clicks.page.close();
});

test('the page plays offline, makes no network request, and marks up its panes', async () => {
  const game = await openPage(browser, pagePath, undefined, {offline: true});
  await playGame(game, winChoices.slice(0, 2));
  const now = await screen(game.page);
  assert.equal(now.wait, 'menu');
  // The runner is inlined as a data: URL, which the page reads from itself.
  const fetched = game.requests.filter((url) => !url.startsWith('data:'));
  assert.deepEqual(fetched, ['file://' + pagePath]);
  const roles = await game.page.evaluate(() => ({
    opts: document.getElementById('kem-opts').getAttribute('role'),
    options: [...document.querySelectorAll('#kem-opts > *')].map((o) => o.getAttribute('role')),
    selected: document.querySelectorAll('#kem-opts [aria-selected=true]').length,
    focused: document.activeElement.id,
    live: document.querySelector('[aria-live]').textContent,
  }));
  assert.equal(roles.opts, 'listbox');
  assert.ok(roles.options.length > 0 && roles.options.every((r) => r === 'option'));
  assert.equal(roles.selected, 1);
  // The focus on the option announces it; the live region does not again.
  assert.equal(roles.focused, 'kem-opt-0');
  assert.ok(!now.labels.some((label) => roles.live.includes(label.trim())), roles.live);
  await game.page.close();
});

// axe-core's findings that would stop a reader, on the title screen and at
// a menu with the story above it; each page also photographed for the
// README when KEM_WEB_SCREENSHOTS names a folder.
const axeScript = createRequire(import.meta.url).resolve('axe-core/axe.min.js');
async function seriousFindings(page) {
  await page.addScriptTag({path: axeScript});
  const found = await page.evaluate(async () => (await axe.run(document)).violations);
  return found.filter((v) => v.impact === 'serious' || v.impact === 'critical')
    .map((v) => `${v.id}: ${v.nodes.map((n) => n.target.join(' ')).join(', ')}`);
}

for (const [width, height] of [[375, 667], [1280, 720]]) {
  for (const scheme of ['light', 'dark']) {
    test(`axe-core finds nothing serious at ${width} px, ${scheme}`, async () => {
      const game = await openPage(browser, pagePath, {width, height}, {scheme});
      assert.equal(await nextWait(game), 'title');
      assert.deepEqual(await seriousFindings(game.page), [], 'the title screen');
      game.waits = 0; // the title screen still waits
      await playGame(game, winChoices.slice(0, 3));
      assert.equal(game.kind, 'menu');
      assert.deepEqual(await seriousFindings(game.page), [], 'a menu under the story');
      if (process.env.KEM_WEB_SCREENSHOTS) {
        await game.page.screenshot({path: path.join(process.env.KEM_WEB_SCREENSHOTS,
          `web-${width}-${scheme}.webp`), type: 'webp', quality: 70});
      }
      await game.page.close();
    });
  }
}

test('Up and Down move the highlight within the menu; other keys do nothing', async () => {
  const game = await openPage(browser, pagePath);
  await playGame(game, []);
  const {page} = game;
  const steps = [['ArrowUp', 0], ['ArrowDown', 1], ['ArrowDown', 2], ['ArrowDown', 2],
    ['x', 2], ['Space', 2], ['Backspace', 2], ['ArrowUp', 1]];
  for (const [key, selected] of steps) {
    await page.keyboard.press(key);
    assert.equal(await nextWait(game), 'menu');
    assert.equal((await screen(page)).selected, selected, `after ${key}`);
  }
  await game.page.close();
});

test('a change of window size keeps the game where it is', async () => {
  const game = await openPage(browser, pagePath);
  const {page} = game;
  await playGame(game, winChoices.slice(0, 3));
  await page.keyboard.press('ArrowDown');
  await nextWait(game);
  const before = await screen(page);
  for (const viewport of [{width: 360, height: 640}, {width: 1600, height: 400},
    {width: 200, height: 150}, {width: 1024, height: 768}]) {
    await page.setViewport(viewport);
    assert.deepEqual(await screen(page), before, `at ${viewport.width}x${viewport.height}`);
  }
  // ...and plays on to the end from there.
  await page.keyboard.press('ArrowUp');
  await nextWait(game);
  const played = await playOn(game, winChoices.slice(3));
  assert.equal(played.end.wait, 'ending');
  assert.ok(played.last.includes('Congratulations, victory is yours!'));
  await page.close();
});
