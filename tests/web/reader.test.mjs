// The page as a reader meets it: prose that wraps at blanks, a story that
// scrolls back, a menu of large buttons that a tap takes once, the
// browser's own keys left to it, light and dark, the game's name.
import {test, before, after} from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import {execFileSync} from 'node:child_process';
import {env, launch, makeTempDir, nextWait, openPage, playOn, screen, startGame,
  writeGame} from './harness.mjs';

const prose = 'The lamp throws a wide circle of light across the desk, where a letter\n' +
  'lies open beside a stack of unopened envelopes and a cold cup of tea.\n' +
  'The window behind it looks out on a street that is quiet at this hour.\n';
const longWord = 'Supercalifragilistic'.repeat(5);
const options = Array.from({length: 14}, (_, i) =>
  `.opt Read letter number ${i + 1} from the stack, slowly and with care\n.set x ${i}\n.tpo\n`);
const maps = {
  // The name lets the second description follow the first at once; the
  // third waits for a continue.
  start: '.name The Reading Room\n.desc The room is warm.\n.dend\n.desc\n' + prose +
    '\n    Roses are red,\n    violets are blue.\n- a brass key\n- a folded map\n\n' +
    `${longWord}\n.dend\n` +
    '.desc\nA second page follows the first.\n.dend\n' +
    `.list\n.loop\n${options.join('')}` +
    '.opt Leave for the hall\n.go hall\n.tpo\n.lend\n',
  hall: '.name The Hall\n.desc The hall is dark.\n.dend\n.list\n.opt Go to bed\n.win\n.tpo\n.lend\n',
};

let browser;
let pagePath;
before(async () => {
  const dir = makeTempDir('kem-web-reader-');
  writeGame(dir, maps);
  pagePath = path.join(dir, 'reader.html');
  execFileSync(env.check, ['export', '--title', 'The <Reading> Room', '--font', 'sans', '-o',
    pagePath, dir], {stdio: ['ignore', 'ignore', 'pipe']});
  browser = await launch();
});
after(async () => {
  await browser?.close();
});

// Opens the page and plays to the first description's Continue.
async function toFirstContinue(viewport) {
  const game = await openPage(browser, pagePath, viewport);
  await startGame(game);
  await game.page.keyboard.press('Space'); // after the greeting
  assert.equal(await nextWait(game), 'continue');
  return game;
}

test('the title screen names the game and the tab; the text is in the author\'s font', async () => {
  const game = await openPage(browser, pagePath);
  assert.equal(await nextWait(game), 'title');
  const seen = await game.page.evaluate(() => ({
    tab: document.title,
    heading: document.querySelector('#kem-title h1').textContent,
    product: document.querySelector('#kem-title .product').textContent,
    font: getComputedStyle(document.body).fontFamily,
    live: document.getElementById('kem-live').textContent,
    focused: document.activeElement.id,
  }));
  assert.equal(seen.tab, 'The <Reading> Room');
  assert.equal(seen.heading, 'The <Reading> Room');
  assert.match(seen.product, /^KEM \d+\.\d+/);
  assert.match(seen.font, /system-ui/);
  assert.ok(seen.live.includes('The <Reading> Room'), 'the title screen is announced');
  assert.equal(seen.focused, 'kem-begin');
  await game.page.close();
});

test('a description reads as paragraphs: joined lines, verse and lists kept', async () => {
  const game = await toFirstContinue();
  const [earlier, paragraphs] = await game.page.evaluate(() => [
    [...document.querySelectorAll('#kem-transcript .kem-text p')].at(-1).textContent,
    [...document.querySelectorAll('#kem-desc p')].map((p) => [p.textContent, p.className])]);
  // The blank after ".desc" on its own line is no indent.
  assert.equal(earlier, 'The room is warm.');
  assert.deepEqual(paragraphs, [
    [prose.trim().replaceAll('\n', ' '), ''],
    ['    Roses are red,', ''],
    ['    violets are blue.', 'line'],
    ['- a brass key', 'line'],
    ['- a folded map', 'line'],
    [longWord, ''],
  ]);
  // The Continue button is under the text, with the focus.
  const focus = await game.page.evaluate(() => document.activeElement.id);
  assert.equal(focus, 'kem-continue');
  assert.equal((await screen(game.page)).continues, true);
  await game.page.close();
});

// Each word of the story on one line, at the widths of a phone, a tablet
// and a desktop; only a word wider than the text alone may be cut.
for (const width of [375, 768, 1280]) {
  test(`no word is broken at ${width} px`, async () => {
    const game = await toFirstContinue({width, height: 800});
    await game.page.keyboard.press('Space');
    assert.equal(await nextWait(game), 'menu');
    const {broken, wide, overflow} = await game.page.evaluate(() => {
      const broken = [];
      const wide = [];
      for (const block of document.querySelectorAll('#kem-story p, #kem-story h2, [role=option]')) {
        const node = block.firstChild;
        if (node === null || node.nodeType !== Node.TEXT_NODE) {
          continue;
        }
        for (const word of node.data.matchAll(/\S+/g)) {
          const range = document.createRange();
          range.setStart(node, word.index);
          range.setEnd(node, word.index + word[0].length);
          const rects = [...range.getClientRects()].filter((r) => r.width > 0);
          if (new Set(rects.map((r) => Math.round(r.top))).size > 1) {
            const width = rects.reduce((sum, r) => sum + r.width, 0);
            (width > block.clientWidth ? wide : broken).push(word[0]);
          }
        }
      }
      return {broken, wide, overflow: document.documentElement.scrollWidth - innerWidth};
    });
    assert.deepEqual(broken, []);
    // The measure finds a cut word where there must be one.
    assert.deepEqual(wide, [longWord]);
    assert.ok(overflow <= 0, `the page is ${overflow}px wider than the window`);
    await game.page.close();
  });
}

test('a menu of 15 options: each a tall button, all reached by scrolling the page', async () => {
  const game = await toFirstContinue({width: 375, height: 667});
  await game.page.keyboard.press('Space');
  assert.equal(await nextWait(game), 'menu');
  const seen = await game.page.evaluate(() => {
    const opts = document.getElementById('kem-opts');
    const each = [...opts.children].map((option) => {
      option.scrollIntoView({block: 'nearest'});
      const box = option.getBoundingClientRect();
      return {height: box.height, inView: box.top >= 0 && box.bottom <= innerHeight + 1,
        width: box.width};
    });
    return {each, inner: opts.scrollHeight - opts.clientHeight,
      text: document.getElementById('kem-desc').getBoundingClientRect().width,
      focused: document.activeElement.id};
  });
  assert.equal(seen.each.length, 15);
  for (const [i, option] of seen.each.entries()) {
    assert.ok(option.height >= 44, `option ${i + 1} is ${option.height}px tall`);
    assert.ok(option.inView, `option ${i + 1} comes into view`);
    assert.ok(option.width >= seen.text - 1, `option ${i + 1} is as wide as the text`);
  }
  assert.equal(seen.inner, 0, 'the menu has no scrollbar of its own');
  assert.equal(seen.focused, 'kem-opt-0');
  await game.page.close();
});

test('the story scrolls back: earlier text stays in the transcript, dimmed', async () => {
  const game = await toFirstContinue({width: 375, height: 667});
  const played = await playOn(game, [1, 2, 3, 4, 15], {by: 'clicks'});
  assert.equal(game.kind, 'menu');
  assert.deepEqual(played.screens.at(-1).labels, [' Go to bed']);
  const seen = await game.page.evaluate(() => {
    const transcript = document.getElementById('kem-transcript');
    return {
      text: transcript.textContent,
      said: [...transcript.querySelectorAll('.kem-said')].map((p) => p.textContent),
      name: document.getElementById('kem-name').textContent,
      past: getComputedStyle(transcript.querySelector('p')).color,
      now: getComputedStyle(document.querySelector('#kem-desc p')).color,
      nameTop: document.getElementById('kem-name').getBoundingClientRect().top,
    };
  });
  for (const earlier of [prose.trim().replaceAll('\n', ' '), 'A second page follows the first.',
    'The Reading Room']) {
    assert.ok(seen.text.includes(earlier), earlier);
  }
  assert.deepEqual(seen.said, [1, 2, 3, 4].map((n) =>
    `Read letter number ${n} from the stack, slowly and with care`).concat(['Leave for the hall']));
  assert.equal(seen.name, ' The Hall');
  assert.notEqual(seen.past, seen.now);
  assert.ok(seen.nameTop >= 0 && seen.nameTop < 667 - 100, `the new text starts at ${seen.nameTop}px`);
  await game.page.close();
});

test('a double click takes one choice; clicks between menus are dropped', async () => {
  const game = await toFirstContinue();
  await game.page.keyboard.press('Space');
  assert.equal(await nextWait(game), 'menu');
  const said = () => game.page.evaluate(() => document.querySelectorAll('.kem-said').length);
  await game.page.click('#kem-opt-1', {count: 2});
  assert.equal(await nextWait(game), 'menu');
  assert.equal(await said(), 1);
  await game.page.click('#kem-opt-2');
  assert.equal(await nextWait(game), 'menu');
  assert.equal(await said(), 2);
  await game.page.close();
});

// Whether the page kept each key from the browser (default-prevented), at a
// menu, at a continue and after the ending.
async function taken(page, keys) {
  return page.evaluate((keys) => keys.map((init) => {
    const target = document.activeElement ?? document.body;
    const event = new KeyboardEvent('keydown', {...init, bubbles: true, cancelable: true});
    return !target.dispatchEvent(event);
  }), keys);
}

test('the browser\'s keys stay the browser\'s, and at the ending every key but u and r does',
  async () => {
  const browserKeys = [{key: 'F5'}, {key: 'r', ctrlKey: true}, {key: 'F11'}, {key: 'PageDown'},
    {key: 'PageUp'}, {key: 'Home'}, {key: 'End'}, {key: 'Tab'}, {key: 'l', metaKey: true},
    {key: 'ArrowLeft', altKey: true}];
  const game = await toFirstContinue();
  // At a continue, any key goes on, but Up and Down scroll.
  assert.deepEqual(await taken(game.page, [{key: 'ArrowDown'}, {key: 'ArrowUp'}, ...browserKeys]),
    [false, false, ...browserKeys.map(() => false)]);
  await game.page.keyboard.press('Space');
  assert.equal(await nextWait(game), 'menu');
  assert.deepEqual(await taken(game.page, browserKeys), browserKeys.map(() => false));
  const played = await playOn(game, [15, 1]);
  assert.equal(played.end.wait, 'ending');
  // At the ending's message only u and r act, as Undo and Restart.
  assert.deepEqual(await taken(game.page, [{key: ' '}, {key: 'Enter'}, {key: 'a'},
    {key: 'ArrowDown'}, {key: 'Backspace'}, ...browserKeys]),
  [false, false, false, false, false, ...browserKeys.map(() => false)]);
  const ending = await game.page.evaluate(() => ({
    live: document.getElementById('kem-live').textContent,
    focused: document.activeElement.id,
  }));
  assert.ok(ending.live.includes('Congratulations, victory is yours!'), 'the ending is announced');
  // The focus rests on the ending's text, not on Undo: the Space or Return
  // of a reader used to Continue takes nothing back.
  assert.equal(ending.focused, 'kem-end-text');
  const waits = await game.page.$eval('#kem', (k) => k.dataset.waits);
  for (const key of ['Space', 'Enter', 'Space']) {
    await game.page.keyboard.press(key);
  }
  assert.deepEqual(await game.page.$eval('#kem', (k) => [k.dataset.wait, k.dataset.waits]),
    ['ending', waits]);
  assert.equal(await game.page.$eval('#kem-end', (e) => e.hidden), false);
  await game.page.close();
});

test('light or dark as the system says; the toggle and the text size are remembered',
  async () => {
    const background = (page) => page.evaluate(() => {
      const [r, g, b] = getComputedStyle(document.documentElement).backgroundColor
        .match(/\d+/g).map(Number);
      return r + g + b > 384 ? 'light' : 'dark';
    });
    for (const scheme of ['light', 'dark']) {
      const game = await openPage(browser, pagePath, undefined, {scheme});
      assert.equal(await nextWait(game), 'title');
      assert.equal(await background(game.page), scheme);
      await game.page.close();
    }
    const game = await openPage(browser, pagePath, undefined, {scheme: 'light'});
    const {page} = game;
    assert.equal(await nextWait(game), 'title');
    const size = () => page.evaluate(() => parseFloat(getComputedStyle(document.body).fontSize));
    const before = await size();
    await page.click('#kem-theme');
    await page.click('#kem-larger');
    // Space and Return on a setting act on the setting, not on the game.
    await page.focus('#kem-larger');
    await page.keyboard.press('Space');
    await page.keyboard.press('Enter');
    assert.equal(await background(page), 'dark');
    assert.ok(await size() > before);
    const after = await size();
    assert.deepEqual(await page.$eval('#kem', (k) => [k.dataset.wait, k.dataset.waits]),
      ['title', '1']);
    game.waits = 0;
    await page.reload();
    assert.equal(await nextWait(game), 'title');
    assert.equal(await background(page), 'dark');
    assert.equal(await size(), after);
    assert.equal(await page.$eval('#kem-theme', (b) => b.getAttribute('aria-pressed')), 'true');
    await page.click('#kem-theme');
    for (let i = 0; i < 3; i++) {
      await page.click('#kem-smaller');
    }
    assert.equal(await background(page), 'light');
    assert.equal(await size(), before);
    await page.close();
  });

test('keys typed while the next text is drawn are kept for it', async () => {
  const game = await toFirstContinue();
  await game.page.keyboard.press('Space');
  await game.page.keyboard.press('ArrowDown');
  await game.page.keyboard.press('ArrowDown');
  for (;;) {
    assert.equal(await nextWait(game), 'menu');
    if ((await screen(game.page)).selected === 2) {
      break;
    }
  }
  await game.page.close();
});
