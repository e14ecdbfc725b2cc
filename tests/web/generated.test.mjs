// Generated games played in the page and by kem-play with the same choices:
// the page shows the same menus, labels in order, and the same descriptions
// before each menu. Also the endings kem reports without a menu: a missing
// map and a map that never waits.
import {test, before, after} from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import {exportGame, launch, makeTempDir, openPage, playGame, playJson, screensOfEvents,
  writeGame, nextWait, startGame, takeShown} from './harness.mjs';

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
      assert.equal(played.end.wait, end.reason === 'missing' ? 'over' : 'ending');
      assert.deepEqual(played.last, expected.last);
    }
    assert.deepEqual(game.errors, []);
    await game.page.close();
  });
}

// A reader cannot fix a map: the page names the file and what went wrong,
// and offers a restart, instead of kem's words for a terminal.
for (const [why, maps, file, says] of [
  ['a jump to a missing map', {start: '.name Hall\n.desc A hall.\n.dend\n.go nowhere\n'},
    'game/nowhere.kem', 'which this page does not hold'],
  ['a map that never waits', {start: '.name Loop\n.set x 1\n'},
    'game/start.kem', 'runs again and again without waiting'],
]) {
  test(`${why} ends the story with the page's own message and a Restart`, async () => {
    const dir = makeTempDir('kem-web-stop-');
    writeGame(dir, maps);
    const game = await openPage(browser, exportGame(dir, path.join(dir, 'page.html')));
    const played = await playGame(game, []);
    assert.equal(played.end.wait, 'over');
    assert.ok(played.end.desc.includes(file) && played.end.desc.includes(says), played.end.desc);
    assert.ok(!/press a key/.test(played.end.desc));
    const restart = await game.page.evaluate(() => {
      const button = document.getElementById('kem-restart');
      return {shown: !button.hidden, focused: document.activeElement === button};
    });
    assert.deepEqual(restart, {shown: true, focused: true});
    // Restart plays the story again from its title screen.
    game.waits = 0;
    await Promise.all([game.page.waitForNavigation(), game.page.click('#kem-restart')]);
    assert.equal(await nextWait(game), 'title');
    assert.deepEqual(game.errors, []);
    await game.page.close();
  });
}

test('a description taller than the window is shown whole, its start in view', async () => {
  const dir = makeTempDir('kem-web-long-');
  const lines = Array.from({length: 60}, (_, i) => `line ${i + 1} of a description taller than the window`);
  writeGame(dir, {start: `.name Long\n.desc\n${lines.join('\n')}\n.dend\n` +
    '.list\n.opt Done\n.win\n.tpo\n.lend\n'});
  const game = await openPage(browser, exportGame(dir, path.join(dir, 'page.html')),
    {width: 640, height: 400});
  await startGame(game);
  await game.page.keyboard.press('Space'); // after the greeting
  assert.equal(await nextWait(game), 'menu');
  assert.deepEqual(await takeShown(game.page), ['Welcome, Ann!\n', `\n${lines.join('\n')}\n`]);
  const start = await game.page.evaluate(() =>
    document.getElementById('kem-name').getBoundingClientRect().top);
  assert.ok(start >= 0 && start < 100, `the new text starts at ${start}px`);
  await game.page.close();
});

test('control bytes and bytes that are not UTF-8 show as kem shows them', async () => {
  const dir = makeTempDir('kem-web-bytes-');
  writeGame(dir, {start: Buffer.concat([Buffer.from('.name A\x01B\n.desc caf'), Buffer.from([0xe9]),
    Buffer.from(' \x1b[31m 100%d\n.dend\n.list\n.opt \x7fend\n.win\n.tpo\n.lend\n')])});
  const game = await openPage(browser, exportGame(dir, path.join(dir, 'page.html')));
  const played = await playGame(game, []);
  assert.equal(played.end.name, ' A^AB');
  assert.equal(played.end.desc, 'caf\uFFFD ^[[31m 100%d');
  assert.deepEqual(played.end.labels, [' ^?end']);
  await game.page.close();
});
