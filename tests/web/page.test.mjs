// The page's smaller promises, each where a reader meets it: a held key or a
// burst of taps takes one choice, the restart question takes Esc, an
// ending's scene stays the present, a story that cannot go on restarts
// anew, the settings stay in reach, the page asks for no icon, the mark
// before a choice is not read aloud, right-to-left stories, the author's
// byline and the story's language.
import {test, before, after} from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import {execFileSync} from 'node:child_process';
import {env, exportGame, launch, makeTempDir, nextWait, openPage, playOn, screen,
  seriousFindings, startGame, writeGame} from './harness.mjs';

// A room whose menu comes back at once after its first option, so a held
// key or a burst of taps lands on a menu the reader never saw.
const workshop = {
  start: '.name The Workshop\n.desc\nA cluttered bench.\n.dend\n.list\n.loop\n' +
    '.opt Search the workbench\n.set n 1\n.tpo\n' +
    '.opt Ring the bell\n.desc\nThe bell rings.\n.dend\n.tpo\n' +
    '.opt Leave\n.go yard\n.tpo\n.lend\n',
  yard: '.name The Yard\n.desc\nSunlight on the cobbles.\n.dend\n.list\n' +
    '.opt Sleep in the sun\n.die\n.tpo\n.opt Climb the wall\n.go beyond\n.tpo\n.lend\n',
};

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

let browser;
let dir;
let workshopPage;
before(async () => {
  dir = makeTempDir('kem-web-page-');
  writeGame(path.join(dir, 'workshop'), workshop);
  workshopPage = exportGame(path.join(dir, 'workshop'), path.join(dir, 'workshop.html'));
  browser = await launch();
});
after(async () => {
  await browser?.close();
});

const choicesTaken = (page) => page.$$eval('.kem-said', (said) => said.map((s) => s.textContent));

async function toFirstMenu(viewport) {
  const game = await openPage(browser, workshopPage, viewport);
  await startGame(game);
  await playOn(game, []);
  assert.equal(game.kind, 'menu');
  return game;
}

test('holding Return takes one choice; the next press takes the next', async () => {
  const game = await toFirstMenu();
  const {page} = game;
  // The browser repeats a held key: every keydown after the first is a
  // repeat.
  for (let i = 0; i < 7; i++) {
    await page.keyboard.down('Enter');
  }
  await page.keyboard.up('Enter');
  assert.equal(await nextWait(game), 'menu');
  assert.deepEqual(await choicesTaken(page), ['Search the workbench']);
  // Held Down still moves through the menu, as a held arrow does.
  for (let i = 0; i < 3; i++) {
    await page.keyboard.down('ArrowDown');
  }
  await page.keyboard.up('ArrowDown');
  await page.waitForFunction(() =>
    document.querySelector('#kem-opts [aria-selected=true]')?.id === 'kem-opt-2');
  await page.keyboard.press('ArrowUp');
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => document.querySelectorAll('.kem-said').length === 2);
  assert.deepEqual(await choicesTaken(page), ['Search the workbench', 'Ring the bell']);
  await page.close();
});

test('a burst of ten taps 40 ms apart takes one choice; a tap after it takes one more',
  async () => {
    const game = await toFirstMenu({width: 375, height: 667, hasTouch: true, isMobile: true});
    const {page} = game;
    // Once rung, the bell's text comes into view each time, and the menu
    // under it: the taps of a burst land on options.
    await playOn(game, [2], {by: 'clicks'});
    const centre = async () => {
      const box = await (await page.$('#kem-opt-1')).boundingBox();
      return [box.x + box.width / 2, box.y + box.height / 2];
    };
    const [x, y] = await centre();
    for (let i = 0; i < 10; i++) {
      await page.touchscreen.tap(x, y);
      await sleep(40);
    }
    await sleep(100);
    assert.deepEqual(await choicesTaken(page), ['Ring the bell', 'Ring the bell']);
    await sleep(400);
    await page.touchscreen.tap(...await centre());
    await page.waitForFunction(() => document.querySelectorAll('.kem-said').length === 3);
    await page.close();
  });

// What reaches the game from the name field, however it was put there.
for (const [what, enter, greeting] of [
  ['control characters pasted', async (page) => {
    await page.type('#kem-typed', 'Zo');
    await page.keyboard.sendCharacter('\u0015\u0017\t\u001b[31m\u0085');
    await page.type('#kem-typed', 'e');
  }, 'Welcome, Zo[31me!'],
  ['more than 64 characters typed', (page) => page.type('#kem-typed', '\u00e9'.repeat(70)),
    `Welcome, ${'\u00e9'.repeat(64)}!`],
]) {
  test(`the name field keeps printable text only: ${what}`, async () => {
    const game = await openPage(browser, workshopPage);
    assert.equal(await nextWait(game), 'title');
    await game.page.keyboard.press('Space');
    assert.equal(await nextWait(game), 'name');
    await enter(game.page);
    await game.page.keyboard.press('Enter');
    assert.equal(await nextWait(game), 'key');
    assert.equal((await screen(game.page)).desc, greeting);
    await game.page.close();
  });
}

// Each answer to the restart question by key: Esc and n are No, y is Yes.
for (const [key, yes] of [['Escape', false], ['n', false], ['y', true]]) {
  test(`${key} answers the restart question ${yes ? 'Yes' : 'No'}`, async () => {
    const game = await toFirstMenu();
    await playOn(game, [1]);
    const menu = await screen(game.page);
    await game.page.keyboard.press('r');
    assert.equal(await nextWait(game), 'confirm');
    await game.page.keyboard.press(key);
    if (yes) {
      assert.equal(await nextWait(game), 'key');
      assert.equal((await screen(game.page)).desc, 'Welcome, Ann!');
    } else {
      assert.equal(await nextWait(game), 'menu');
      assert.deepEqual(await screen(game.page), menu);
      assert.equal(await game.page.$eval('#kem-question', (q) => q.hidden), true);
    }
    await game.page.close();
  });
}

test('at an ending the last scene is the present, the choice above its message', async () => {
  const game = await toFirstMenu();
  const played = await playOn(game, [3, 1]);
  assert.equal(played.end.wait, 'ending');
  const seen = await game.page.evaluate(() => {
    const byId = (id) => document.getElementById(id);
    const colour = (element) => getComputedStyle(element).color;
    return {
      present: [...byId('kem-desc').children].map((e) =>
        (e.querySelector('.kem-said') ?? e).textContent),
      past: byId('kem-transcript').textContent,
      colours: [...byId('kem-desc').querySelectorAll('p')].map(colour),
      pastColour: colour(byId('kem-transcript').querySelector('p')),
      nameColour: colour(byId('kem-name')),
    };
  });
  assert.deepEqual(seen.present, ['Sunlight on the cobbles.', 'Sleep in the sun',
    'It seems you\'ve kicked the bucket in some manner or another - good luck next time!']);
  assert.ok(!seen.past.includes('Sunlight'), seen.past);
  // The description and the message are in the present's colour; the
  // choice between them in the muted one of every choice taken.
  assert.equal(seen.colours[0], seen.nameColour);
  assert.equal(seen.colours[2], seen.nameColour);
  assert.notEqual(seen.colours[0], seen.pastColour);
  await game.page.close();
});

test('Restart after a story that cannot go on starts a new game, not the old one', async () => {
  const game = await toFirstMenu();
  const played = await playOn(game, [3, 2]);
  assert.equal(played.end.wait, 'over');
  assert.match(played.end.desc, /game\/beyond\.kem/);
  // The scene that led there stays above the page's message.
  assert.match(played.end.desc, /^Sunlight on the cobbles\./);
  game.waits = 0;
  await Promise.all([game.page.waitForNavigation(), game.page.click('#kem-restart')]);
  assert.equal(await nextWait(game), 'title');
  await game.page.keyboard.press('Space');
  assert.equal(await nextWait(game), 'name');
  await game.page.close();
});

// Reloads the page and answers the offer after its title: Continue, or a
// new game. Returns the kind of wait after.
async function reloadAndAnswer(game, answer) {
  game.waits = 0;
  await game.page.reload();
  assert.equal(await nextWait(game), 'title');
  await game.page.keyboard.press('Space');
  assert.equal(await nextWait(game), 'menu');
  assert.deepEqual((await screen(game.page)).labels, ['Continue as Ann', 'Start a new game']);
  if (answer === 'new') {
    await game.page.keyboard.press('ArrowDown');
    await nextWait(game);
  }
  await game.page.keyboard.press('Enter');
  const kind = await nextWait(game);
  if (answer === 'new' && (await screen(game.page)).labels.join() === 'No,Yes') {
    // Asked whether the new game may replace the saved one: Yes.
    await game.page.keyboard.press('ArrowDown');
    await nextWait(game);
    await game.page.keyboard.press('Enter');
    return nextWait(game);
  }
  return kind;
}

test('a reload at a Continue keeps the choice just made; a new game does not take it',
  async () => {
    const game = await toFirstMenu();
    await playOn(game, [2]);
    // Leave: the jump waits at a continue before the yard.
    await game.page.keyboard.press('ArrowDown');
    await nextWait(game);
    await game.page.keyboard.press('ArrowDown');
    await nextWait(game);
    await game.page.keyboard.press('Enter');
    assert.equal(await nextWait(game), 'continue');
    assert.equal(await reloadAndAnswer(game, 'continue'), 'continue');
    assert.deepEqual(await choicesTaken(game.page), ['Leave']);
    await game.page.keyboard.press('Space');
    assert.equal(await nextWait(game), 'menu');
    assert.equal((await screen(game.page)).name, ' The Yard');
    // Once at a menu, nothing is left over for the next visit.
    assert.equal(await reloadAndAnswer(game, 'continue'), 'menu');
    assert.deepEqual(await choicesTaken(game.page), []);
    assert.equal((await screen(game.page)).name, ' The Yard');

    // A choice at the yard, then a new game: it starts at its first menu.
    await game.page.keyboard.press('ArrowDown');
    await nextWait(game);
    await game.page.keyboard.press('Enter');
    assert.equal(await nextWait(game), 'continue');
    assert.equal(await reloadAndAnswer(game, 'new'), 'name');
    await game.page.type('#kem-typed', 'Bo');
    await game.page.keyboard.press('Enter');
    await nextWait(game);
    await playOn(game, []);
    assert.ok(!(await choicesTaken(game.page)).includes('Climb the wall'));
    assert.equal((await screen(game.page)).name, ' The Workshop');
    assert.equal((await screen(game.page)).desc, 'A cluttered bench.');
    await game.page.close();
  });

test('the settings stay in reach at the foot of a long story, above the text', async () => {
  const game = await toFirstMenu({width: 375, height: 500});
  const {page} = game;
  // Enough choices for a page several screens tall.
  for (let i = 0; i < 12; i++) {
    await playOn(game, [2]);
  }
  const seen = await page.evaluate(() => {
    scrollTo(0, document.documentElement.scrollHeight);
    const larger = document.getElementById('kem-larger').getBoundingClientRect();
    const bar = document.getElementById('kem-bar').getBoundingClientRect();
    return {
      tall: document.documentElement.scrollHeight / innerHeight,
      inView: larger.top >= 0 && larger.bottom <= innerHeight,
      x: larger.x + larger.width / 2,
      y: larger.y + larger.height / 2,
      barBottom: bar.bottom,
    };
  });
  assert.ok(seen.tall > 3, `the story is ${seen.tall} screens tall`);
  assert.ok(seen.inView, 'A+ is in view');
  const size = () => page.evaluate(() => parseFloat(getComputedStyle(document.body).fontSize));
  const before = await size();
  await page.mouse.click(seen.x, seen.y);
  assert.ok(await size() > before, 'A+ took the click');
  // New text brought into view starts below the bar, not under it.
  await playOn(game, [2], {by: 'clicks'});
  const top = await page.evaluate(() =>
    document.querySelector('#kem-desc p').getBoundingClientRect().top);
  assert.ok(top >= seen.barBottom, `the new text starts at ${top}px, under a bar to ` +
    `${seen.barBottom}px`);
  await page.close();
});

test('the mark before each choice taken is not read aloud', async () => {
  const game = await toFirstMenu();
  await playOn(game, [1, 2]);
  const snapshot = await game.page.accessibility.snapshot({interestingOnly: false});
  const names = [];
  const walk = (node) => {
    names.push(node.name ?? '');
    (node.children ?? []).forEach(walk);
  };
  walk(snapshot);
  assert.ok(names.some((n) => n.includes('Search the workbench')), 'the choice is read');
  assert.deepEqual(names.filter((n) => n.includes('\u203A')), []);
  // The eye still sees it.
  const mark = await game.page.$eval('.kem-said', (s) =>
    getComputedStyle(s, '::before').content);
  assert.match(mark, /\u203A/);
  await game.page.close();
});

test('over http the page asks the server for nothing but itself: its icon is inline',
  async () => {
    const asked = [];
    const server = http.createServer((request, response) => {
      asked.push(request.url);
      if (request.url === '/workshop.html') {
        response.writeHead(200, {'content-type': 'text/html; charset=utf-8'});
        response.end(fs.readFileSync(workshopPage));
      } else {
        response.writeHead(404);
        response.end();
      }
    });
    await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
    try {
      const game = await openPage(browser, '/dev/null');
      game.waits = 0;
      await game.page.goto(`http://127.0.0.1:${server.address().port}/workshop.html`);
      await startGame(game);
      await playOn(game, [1]);
      // The browser asks for an icon once the page has loaded, if at all.
      await sleep(500);
      assert.deepEqual(asked, ['/workshop.html']);
      const icon = await game.page.$eval('link[rel=icon]', (l) => l.href);
      assert.match(icon, /^data:image\/svg\+xml,/);
      await game.page.close();
    } finally {
      server.close();
    }
  });

// A story in Arabic, exported with its language and its author's byline.
const arabic = {
  start: '.name \u0627\u0644\u0633\u0648\u0642\n' +
    '.desc\n\u0627\u0644\u0633\u0648\u0642 \u0645\u0632\u062f\u062d\u0645\u060c ' +
    '\u0648\u0627\u0644\u0634\u0645\u0633 \u062d\u0627\u0631\u0629.\n\n' +
    'A line in English.\n.dend\n.list\n' +
    '.opt \u0627\u0630\u0647\u0628 \u0625\u0644\u0649 \u0627\u0644\u0628\u064a\u062a.\n' +
    '.win\n.tpo\n.opt Stay.\n.die\n.tpo\n.lend\n',
};

async function openArabic(args) {
  const game = path.join(dir, 'souk');
  writeGame(game, arabic);
  const out = path.join(dir, `souk-${args.length}.html`);
  execFileSync(env.check, ['export', ...args, '-o', out, game], {stdio: 'ignore'});
  return openPage(browser, out);
}

test('right-to-left text: each paragraph, label and name takes its direction from itself',
  async () => {
    const game = await openArabic(['--lang', 'ar']);
    await startGame(game, {name: '\u0632\u064a\u0646\u0628'});
    const greeting = await game.page.$eval('#kem-desc p', (p) => [p.textContent,
      getComputedStyle(p).direction]);
    assert.deepEqual(greeting, ['Welcome, \u0632\u064a\u0646\u0628!', 'ltr']);
    await playOn(game, []);
    const seen = await game.page.evaluate(() => {
      const way = (element) => {
        const box = element.getBoundingClientRect();
        const range = document.createRange();
        range.selectNodeContents(element);
        const text = range.getBoundingClientRect();
        return {direction: getComputedStyle(element).direction,
          // Which edge the text keeps to.
          edge: Math.abs(text.right - box.right) < 2 ? 'right' :
            Math.abs(text.left - box.left) < 2 ? 'left' : 'neither'};
      };
      return {
        lang: document.documentElement.lang,
        name: way(document.getElementById('kem-name')),
        paragraphs: [...document.querySelectorAll('#kem-desc p')].map(way),
        labels: [...document.querySelectorAll('#kem-opts [role=option]')]
          .map((o) => getComputedStyle(o).direction),
        // The page's own words keep their language.
        undo: document.getElementById('kem-undo').closest('[lang]').lang,
      };
    });
    assert.equal(seen.lang, 'ar');
    assert.deepEqual(seen.name, {direction: 'rtl', edge: 'right'});
    assert.deepEqual(seen.paragraphs, [{direction: 'rtl', edge: 'right'},
      {direction: 'ltr', edge: 'left'}]);
    assert.deepEqual(seen.labels, ['rtl', 'ltr']);
    assert.equal(seen.undo, 'en');
    assert.deepEqual(await seriousFindings(game.page), [], 'a menu in Arabic');
    await game.page.keyboard.press('Enter');
    assert.equal(await nextWait(game), 'continue');
    const said = await game.page.$eval('.kem-said', (s) => getComputedStyle(s).direction);
    assert.equal(said, 'rtl');
    await game.page.close();
  });

test('the byline stands under the title, in the page\'s metadata, and is announced',
  async () => {
    const byline = 'by \u0632\u064a\u0646\u0628 & <Ann>';
    for (const [args, lang, shown] of [
      [['--title', 'The Souk', '--author', byline], 'en', byline],
      [['--title', 'The Souk'], 'en', null],
    ]) {
      const game = await openArabic(args);
      assert.equal(await nextWait(game), 'title');
      const seen = await game.page.evaluate(() => {
        const line = document.getElementById('kem-byline');
        const heading = document.getElementById('kem-game-title').getBoundingClientRect();
        return {
          lang: document.documentElement.lang,
          meta: document.querySelector('meta[name=author]')?.content ?? null,
          byline: line.hidden ? null : line.textContent,
          under: line.hidden || line.getBoundingClientRect().top >= heading.bottom,
          live: document.getElementById('kem-live').textContent,
        };
      });
      assert.deepEqual(seen, {lang, meta: shown, byline: shown, under: true, live: seen.live});
      assert.ok(shown === null || seen.live.includes(`The Souk. ${byline}`), seen.live);
      assert.deepEqual(await seriousFindings(game.page), [], 'the title screen');
      await game.page.close();
    }
  });
