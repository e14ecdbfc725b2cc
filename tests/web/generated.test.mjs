// Generated games played in the page and by kem-play with the same choices:
// the page shows the same menus, labels in order, and the same descriptions
// before each menu. Also the endings kem reports without a menu: a missing
// map and a map that never waits.
import {test, before, after} from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import {exportGame, launch, makeTempDir, openPage, playGame, playJson, screensOfEvents,
  writeGame, nextWait, screen, startGame} from './harness.mjs';

let browser;
before(async () => {
  browser = await launch();
});
after(async () => {
  await browser?.close();
});

// mulberry32: the same game from the same seed on every machine.
function randomFrom(seed) {
  let a = seed >>> 0;
  const next = () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
  return {
    below: (n) => Math.floor(next() * n),
    pick(list) {
      return list[this.below(list.length)];
    },
  };
}

const words = ['mist', 'lantern', 'reed', 'heron', 'tide', 'ember', 'naïve', '100%', 'bell',
  'rope', 'gate', 'crow'];

// A game of a few maps whose every pass stops at a menu: names, paced
// descriptions, looping menus, variables and conditions, jumps, endings.
function generateGame(seed) {
  const r = randomFrom(seed);
  const maps = ['start', 'b', 'c', 'd'].slice(0, 2 + r.below(3));
  const vars = ['x', 'y', 'z'];
  const sentence = () => Array.from({length: 2 + r.below(5)}, () => r.pick(words)).join(' ');
  const desc = () => (r.below(2) ? `.desc ${sentence()}\n` : `.desc\n${sentence()}\n`) +
    (r.below(3) === 0 ? `${sentence()}\n` : '') + '.dend\n';
  const body = () => {
    let text = '';
    for (let i = r.below(3); i > 0; i--) {
      switch (r.below(6)) {
        case 0: text += `.set ${r.pick(vars)} ${r.below(3)}\n`; break;
        case 1: text += `.if ${r.pick(vars)}\n${desc()}.else\n${desc()}.fi\n`; break;
        case 2: text += `.name ${sentence()}\n`; break;
        default: text += desc();
      }
    }
    switch (r.below(8)) {
      case 0: return text + '.break\n';
      case 1: return text + `.go ${r.pick(maps)}\n`;
      case 2: return text + `.go ${r.pick(maps)}\n`;
      case 3: return text + (r.below(4) === 0 ? '.die\n' : '.exit\n');
      case 4: return text + (r.below(5) === 0 ? '.win\n' : '');
      default: return text;
    }
  };
  const game = {};
  for (const map of maps) {
    let text = `.name ${map} ${sentence()}\n` + (r.below(3) ? desc() : '');
    text += r.below(2) ? `.if ${r.pick(vars)}=1\n${desc()}.fi\n` : '';
    text += '.list\n' + (r.below(2) ? '.loop\n' : '');
    const count = 1 + r.below(4);
    for (let i = 0; i < count; i++) {
      const option = `.opt ${sentence()}\n${body()}.tpo\n`;
      // Only options after the first may hide: a menu always offers one.
      text += i > 0 && r.below(4) === 0 ? `.if ${r.pick(vars)}\n${option}.fi\n` : option;
    }
    text += `.opt Leave for ${maps[0]}\n.go ${maps[0]}\n.tpo\n.lend\n`;
    game[map] = text;
  }
  return game;
}

for (const seed of [1, 2, 3, 4, 5, 6, 7, 8]) {
  test(`generated game ${seed}: the same menus and descriptions as kem-play`, async () => {
    const dir = makeTempDir(`kem-web-gen-${seed}-`);
    writeGame(dir, generateGame(seed));
    const events = playJson(dir, ['--random', String(seed), '--max-steps', '80']);
    const choices = events.filter((e) => e.event === 'choice').map((e) => e.number);
    const expected = screensOfEvents(events);
    const end = events[events.length - 1];

    const game = await openPage(browser, exportGame(dir, path.join(dir, 'page.html')));
    const played = await playGame(game, choices);
    assert.deepEqual(played.screens.slice(0, expected.screens.length), expected.screens);
    if (['win', 'die', 'missing'].includes(end.reason)) {
      assert.equal(played.end.wait, 'over');
      assert.deepEqual(played.last, expected.last);
    }
    assert.deepEqual(game.errors, []);
    await game.page.close();
  });
}

test('a jump to a missing map ends the game with kem\'s message', async () => {
  const dir = makeTempDir('kem-web-missing-');
  writeGame(dir, {start: '.name Hall\n.desc A hall.\n.dend\n.go nowhere\n'});
  const game = await openPage(browser, exportGame(dir, path.join(dir, 'page.html')));
  const played = await playGame(game, []);
  assert.equal(played.end.wait, 'over');
  assert.deepEqual(played.last, screensOfEvents(playJson(dir, [])).last);
  assert.ok(played.last.includes('Could not load game/nowhere.kem, press a key to quit :S\n'));
  await game.page.close();
});

test('a map that never waits is reported as kem reports it, then run again', async () => {
  const dir = makeTempDir('kem-web-stuck-');
  writeGame(dir, {start: '.name Loop\n.set x 1\n'});
  const game = await openPage(browser, exportGame(dir, path.join(dir, 'page.html')));
  await startGame(game);
  assert.equal(game.kind, 'key'); // after the greeting
  await game.page.keyboard.press('Space');
  assert.equal(await nextWait(game), 'key');
  const report = await screen(game.page);
  assert.equal(report.desc, 'game/start.kem never waits for a key:\nit would run again and ' +
    'again without end.\nFix the map, then press a key to run it again.\n');
  await game.page.keyboard.press('Space');
  assert.equal(await nextWait(game), 'key');
  assert.equal((await screen(game.page)).desc, report.desc);
  await game.page.close();
});

test('a description taller than the pane goes page by page, each page whole', async () => {
  const dir = makeTempDir('kem-web-long-');
  const lines = Array.from({length: 60}, (_, i) => `line ${i + 1} of a description taller than the pane`);
  writeGame(dir, {start: `.name Long\n.desc\n${lines.join('\n')}\n.dend\n` +
    '.list\n.opt Done\n.win\n.tpo\n.lend\n'});
  const game = await openPage(browser, exportGame(dir, path.join(dir, 'page.html')),
    {width: 640, height: 400});
  await startGame(game);
  await game.page.keyboard.press('Space'); // after the greeting
  const pages = [];
  for (let kind = await nextWait(game); kind === 'more'; kind = await nextWait(game)) {
    const now = await screen(game.page);
    assert.equal(now.prompt, '<more>');
    pages.push(now.desc);
    const fits = await game.page.evaluate(() => {
      const desc = document.getElementById('kem-desc');
      return desc.scrollHeight <= desc.clientHeight;
    });
    assert.ok(fits, `page ${pages.length} fits its pane`);
    await game.page.keyboard.press('Space');
  }
  assert.equal(game.kind, 'menu');
  pages.push((await screen(game.page)).desc);
  assert.ok(pages.length >= 3, `${pages.length} pages`);
  assert.equal(pages.join(''), `\n${lines.join('\n')}\n`);
  await game.page.close();
});

test('control bytes and bytes that are not UTF-8 show as kem shows them', async () => {
  const dir = makeTempDir('kem-web-bytes-');
  writeGame(dir, {start: Buffer.concat([Buffer.from('.name A\x01B\n.desc caf'), Buffer.from([0xe9]),
    Buffer.from(' \x1b[31m 100%d\n.dend\n.list\n.opt \x7fend\n.win\n.tpo\n.lend\n')])});
  const game = await openPage(browser, exportGame(dir, path.join(dir, 'page.html')));
  const played = await playGame(game, []);
  assert.equal(played.end.name, ' A^AB');
  assert.equal(played.end.desc, ' caf\uFFFD ^[[31m 100%d\n');
  assert.deepEqual(played.end.labels, [' ^?end']);
  await game.page.close();
});
