// kem-check preview, run for real and read in headless Chromium: each save
// of a script replays the author's choices by label in the open page; the
// panel shows lint's findings, the menu's place and the choices; ?at= plays
// the way to a line; the place outlives a restart; requests that are not
// the page's own are refused; the errors that stop it are one line each.
import {test, before, after} from 'node:test';
import assert from 'node:assert/strict';
import {execFileSync, spawn, spawnSync} from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import {createRequire} from 'node:module';
import net from 'node:net';
import path from 'node:path';
import {env, exportGame, launch, makeTempDir, nextWait, screen, writeGame} from './harness.mjs';

// A hall, a north room, an east room, a tower and its top: the top is four
// maps from the start.
const rooms = {
  start: '.name Hall\n.desc\nA bare hall.\n.dend\n' +
    '.list\n.opt Wait\n.set waited 1\n.tpo\n.opt Go north\n.go north\n.tpo\n.lend\n',
  north: '.name North Room\n.desc\nA cold room.\n.dend\n' +
    '.list\n.opt Look around\n.set looked 1\n.tpo\n.opt Go east\n.go east\n.tpo\n' +
    '.opt Go back\n.go start\n.tpo\n.lend\n',
  east: '.name East Room\n.desc\nA windy east room.\n.dend\n' +
    '.list\n.opt Climb the tower\n.go tower\n.tpo\n.opt Go back\n.go north\n.tpo\n.lend\n',
  tower: '.name Tower\n.desc\nStairs wind up.\n.dend\n' +
    '.list\n.if looked\n.opt Climb to the top\n.go top\n.tpo\n.fi\n.opt Go down\n.go east\n.tpo\n' +
    '.lend\n',
  top: '.name Top\n.desc\nThe whole land below.\n.dend\n.win\n',
};

const servers = [];
process.on('exit', () => servers.forEach((s) => s.kill()));

// Starts kem-check preview on dir; resolves to {child, url, port} once it
// says where it listens.
function startPreview(dir, port = '0') {
  const child = spawn(env.check, ['preview', '--port', port, dir], {
    env: {...process.env, KEM_WEB_PLAYER: env.player}, stdio: ['ignore', 'pipe', 'pipe'],
  });
  servers.push(child);
  return new Promise((resolve, reject) => {
    let out = '';
    let err = '';
    child.stderr.on('data', (d) => {
      err += d;
    });
    child.stdout.on('data', (d) => {
      out += d;
      const found = /http:\/\/127\.0\.0\.1:(\d+)\//.exec(out);
      if (found) {
        resolve({child, url: found[0], port: Number(found[1])});
      }
    });
    child.on('exit', (code) => reject(new Error(`preview exited with ${code}: ${err}`)));
  });
}

async function stopPreview(server) {
  const gone = new Promise((resolve) => server.child.once('exit', resolve));
  server.child.kill();
  await gone;
}

let browser;
let dir;
let server;
before(async () => {
  if (!fs.existsSync(env.player)) {
    throw new Error(`no web player at ${env.player}: build it with "make web"`);
  }
  dir = makeTempDir('kem-web-preview-');
  writeGame(dir, rooms);
  server = await startPreview(dir);
  browser = await launch();
});
after(async () => {
  await browser?.close();
  servers.forEach((s) => s.kill());
});

function script(name) {
  return path.join(dir, 'game', name + '.kem');
}

// Saves a script as an editor that writes a new file and renames it over
// the old one does.
function saveByRename(name, text) {
  fs.writeFileSync(script(name) + '.swp~', text);
  fs.renameSync(script(name) + '.swp~', script(name));
}

async function openPreview(url, context = null) {
  const page = await (context ?? await browser.createBrowserContext()).newPage();
  await page.setViewport({width: 1280, height: 800});
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  await page.goto(url);
  return {page, errors, waits: 0, kind: ''};
}

// Runs save (a write of a script), then waits for the page to reload and
// its replay to come to a menu or an ending.
async function afterSave(game, save) {
  const reloaded = game.page.waitForNavigation({waitUntil: 'load'});
  save();
  await reloaded;
  game.waits = 0;
  return nextWait(game);
}

async function panel(page) {
  return page.evaluate(() => ({
    status: document.getElementById('kem-pv-status').textContent,
    menu: document.getElementById('kem-pv-menu').textContent,
    vars: [...document.querySelectorAll('#kem-pv-vars tr')].map((r) => r.textContent),
    choices: [...document.querySelectorAll('#kem-pv-choices button')].map((b) => b.textContent),
    findings: [...document.querySelectorAll('#kem-pv-findings li')].map((l) => l.textContent),
  }));
}

// Plays on from the wait in game.kind, typing the name when it is asked
// for, to the next menu or ending.
async function playToMenu(game, name = 'Ann') {
  while (!['menu', 'ending', 'over'].includes(game.kind)) {
    if (game.kind === 'name') {
      await game.page.type('#kem-typed', name);
      await game.page.keyboard.press('Enter');
    } else {
      await game.page.keyboard.press('Space');
    }
    await nextWait(game);
  }
  return game.kind;
}

// A new game in the preview: its title is passed by the replay, so the
// first wait is the name.
async function startAuthor(game) {
  assert.equal(await nextWait(game), 'name');
  return playToMenu(game);
}

async function choose(game, label) {
  await playToMenu(game);
  const labels = (await screen(game.page)).labels.map((l) => l.trim());
  const index = labels.indexOf(label);
  assert.ok(index >= 0, `no "${label}" in ${labels}`);
  await game.page.click(`#kem-opt-${index}`);
  return nextWait(game);
}

test('each save replays the choices by label, to the same menu with the new text', async () => {
  const game = await openPreview(server.url);
  await startAuthor(game);
  await choose(game, 'Go north');
  await choose(game, 'Look around');
  await choose(game, 'Go east');
  assert.equal(await playToMenu(game), 'menu');
  let shown = await panel(game.page);
  assert.equal(shown.menu, 'game/east.kem, line 6');
  assert.deepEqual(shown.vars, ['looked1']);
  assert.deepEqual(shown.choices, ['Go north', 'Look around', 'Go east']);

  // A description edited in place.
  assert.equal(await afterSave(game, () => fs.writeFileSync(script('east'),
    rooms.east.replace('A windy east room.', 'A calm east room.'))), 'menu');
  let now = await screen(game.page);
  assert.equal(now.name.trim(), 'East Room');
  assert.equal(now.desc, 'A calm east room.');
  assert.deepEqual(now.labels.map((l) => l.trim()), ['Climb the tower', 'Go back']);

  // An option inserted before the one taken changes nothing.
  const inserted = rooms.north.replace('.opt Go east', '.opt Sing\n.tpo\n.opt Go east');
  assert.equal(await afterSave(game, () => saveByRename('north', inserted)), 'menu');
  now = await screen(game.page);
  assert.equal(now.desc, 'A calm east room.');
  shown = await panel(game.page);
  assert.equal(shown.status, '');
  assert.equal(shown.menu, 'game/east.kem, line 6');

  // The option taken is gone: the replay stops at its menu and says which.
  const removed = inserted.replace('.opt Go east\n.go east\n.tpo\n', '');
  assert.equal(await afterSave(game, () => saveByRename('north', removed)), 'menu');
  now = await screen(game.page);
  assert.equal(now.name.trim(), 'North Room');
  shown = await panel(game.page);
  assert.equal(shown.status, 'The replay stopped: choice 3, "Go east", no longer fits the ' +
    'menu of game/north.kem at line 6.');
  assert.equal(await game.page.$eval('#kem-pv-notice', (n) => n.hidden ? '' : n.textContent),
    shown.status);
  assert.equal(shown.menu, 'game/north.kem, line 6');

  // Put back, the replay goes on to the east room again.
  assert.equal(await afterSave(game, () => saveByRename('north', inserted)), 'menu');
  assert.equal((await screen(game.page)).desc, 'A calm east room.');

  // Undo takes the last choice off the author's place too.
  await game.page.keyboard.press('u');
  assert.equal(await playToMenu(game), 'menu');
  assert.equal((await screen(game.page)).name.trim(), 'North Room');
  assert.deepEqual((await panel(game.page)).choices, ['Go north', 'Look around']);
  await choose(game, 'Go east');
  await playToMenu(game);

  // Going back to a choice in the panel replays the ones before it.
  const back = game.page.waitForNavigation({waitUntil: 'load'});
  await game.page.click('#kem-pv-choices li:nth-child(2) button');
  await back;
  game.waits = 0;
  assert.equal(await nextWait(game), 'menu');
  assert.equal((await screen(game.page)).name.trim(), 'North Room');
  assert.deepEqual((await panel(game.page)).choices, ['Go north']);
  assert.deepEqual(game.errors, []);
  await game.page.browserContext().close();
});

test('undo takes one choice off the panel\'s list, and one only', async () => {
  const game = await openPreview(server.url);
  await startAuthor(game);
  await choose(game, 'Go north');
  await choose(game, 'Look around');
  assert.equal(await playToMenu(game), 'menu');
  assert.deepEqual((await panel(game.page)).choices, ['Go north', 'Look around']);
  await game.page.keyboard.press('u');
  assert.equal(await nextWait(game), 'menu');
  assert.deepEqual((await panel(game.page)).choices, ['Go north']);
  assert.deepEqual(game.errors, []);
  await game.page.browserContext().close();
});

test('of two options of one label, the replay takes the one taken, wherever it moved', async () => {
  const twins = makeTempDir('kem-web-preview-twins-');
  const start = '.name Hall\n.list\n.opt Wait\n.desc\nYou wait.\n.dend\n.tpo\n' +
    '.opt Wait\n.go yard\n.tpo\n.lend\n';
  writeGame(twins, {start, yard: '.name Yard\n.list\n.opt Stay\n.tpo\n.lend\n'});
  const own = await startPreview(twins);
  const game = await openPreview(own.url);
  await startAuthor(game);
  await game.page.click('#kem-opt-1');
  await nextWait(game);
  assert.equal(await playToMenu(game), 'menu');
  assert.equal((await screen(game.page)).name.trim(), 'Yard');
  const moved = start.replace('.list\n', '.list\n.opt Sing\n.tpo\n');
  assert.equal(await afterSave(game, () => fs.writeFileSync(path.join(twins, 'game',
    'start.kem'), moved)), 'menu');
  assert.equal((await screen(game.page)).name.trim(), 'Yard');
  await game.page.browserContext().close();
  await stopPreview(own);
});

test('a lint error appears in the panel after the save that made it', async () => {
  const game = await openPreview(server.url);
  await game.page.waitForFunction(() =>
    document.getElementById('kem-pv-findings').textContent !== 'Lint is running.');
  assert.ok(!(await panel(game.page)).findings.some((f) => f.includes('[go-missing]')));
  const broken = rooms.east.replace('.go tower', '.go nowhere');
  try {
    const reloaded = game.page.waitForNavigation({waitUntil: 'load'});
    fs.writeFileSync(script('east'), broken);
    await reloaded;
    await game.page.waitForFunction(() =>
      document.getElementById('kem-pv-findings').textContent.includes('[go-missing]'));
    const shown = await panel(game.page);
    assert.ok(shown.findings.some((f) => /^game\/east\.kem:7:\d+: error: /.test(f)),
      shown.findings.join('\n'));
  } finally {
    // The next test's page must not meet this save.
    const restored = game.page.waitForNavigation({waitUntil: 'load'});
    fs.writeFileSync(script('east'), rooms.east);
    await restored;
  }
  await game.page.browserContext().close();
});

test('?at= plays the fewest choices to a line four maps deep', async () => {
  const game = await openPreview(server.url + '?at=' + encodeURIComponent('game/top.kem:3'));
  await nextWait(game);
  const ended = await playToMenu(game);
  assert.equal(ended, 'ending', JSON.stringify(await screen(game.page)) + JSON.stringify(await panel(game.page)));
  const shown = await panel(game.page);
  const way = execFileSync(env.check, ['explore', '--to', 'game/top.kem:3', dir],
    {encoding: 'utf8'}).split('\n').filter((l) => l.startsWith('> ')).map((l) => l.slice(2));
  assert.deepEqual(shown.choices, way);
  assert.deepEqual(way, ['Go north', 'Look around', 'Go east', 'Climb the tower',
    'Climb to the top']);
  assert.equal(shown.status, 'Played the fewest choices to game/top.kem:3: 5.');
  assert.ok((await game.page.$eval('#kem-transcript', (t) => t.textContent))
    .includes('Stairs wind up.'));
  assert.equal(new URL(game.page.url()).search, '');

  // A line no way reaches is said so, and the place is kept. The field
  // takes the keys typed in it: none reaches the story ("r" would restart).
  await game.page.click('#kem-pv-line', {clickCount: 3});
  const asked = game.page.waitForNavigation({waitUntil: 'load'});
  await game.page.keyboard.type('game/tower.kem:99');
  assert.equal(await game.page.$eval('#kem-question', (q) => q.hidden), true);
  await game.page.keyboard.press('Enter');
  await asked;
  await game.page.waitForFunction(() =>
    document.getElementById('kem-pv-status').textContent !== '' &&
    !document.getElementById('kem-pv-status').textContent.startsWith('Looking'));
  assert.match((await panel(game.page)).status, /game\/tower\.kem:99: game\/tower\.kem has 14 lines/);
  await game.page.browserContext().close();
});

test('the place outlives a restart of the preview, and a fresh start is offered', async () => {
  const context = await browser.createBrowserContext();
  const game = await openPreview(server.url, context);
  await startAuthor(game);
  await choose(game, 'Go north');
  await game.page.close();

  const port = String(server.port);
  await stopPreview(server);
  server = await startPreview(dir, port);
  const again = await openPreview(server.url, context);
  assert.equal(await nextWait(again), 'menu');
  assert.equal((await screen(again.page)).name.trim(), 'North Room');
  assert.deepEqual((await panel(again.page)).choices, ['Go north']);

  const fresh = again.page.waitForNavigation({waitUntil: 'load'});
  await again.page.click('#kem-pv-fresh');
  await fresh;
  again.waits = 0;
  assert.equal(await nextWait(again), 'name');
  assert.deepEqual((await panel(again.page)).choices, []);
  await context.close();
});

// axe-core's findings that would stop an author, with the panel full: a
// menu, variables, choices and findings, light and dark, wide and narrow.
const axeScript = createRequire(import.meta.url).resolve('axe-core/axe.min.js');
for (const [width, scheme] of [[1280, 'light'], [1280, 'dark'], [375, 'light']]) {
  test(`axe-core finds nothing serious in the panel at ${width} px, ${scheme}`, async () => {
    const page = await (await browser.createBrowserContext()).newPage();
    await page.setViewport({width, height: 800});
    await page.emulateMediaFeatures([{name: 'prefers-color-scheme', value: scheme}]);
    await page.goto(server.url + '?at=' + encodeURIComponent('game/tower.kem:7'));
    const game = {page, waits: 0, kind: ''};
    await nextWait(game);
    assert.equal(await playToMenu(game), 'menu');
    await page.waitForFunction(() =>
      document.getElementById('kem-pv-findings').textContent !== 'Lint is running.');
    await page.addScriptTag({path: axeScript});
    const found = await page.evaluate(async () => (await axe.run(document)).violations);
    assert.deepEqual(found.filter((v) => v.impact === 'serious' || v.impact === 'critical')
      .map((v) => `${v.id}: ${v.nodes.map((n) => n.target.join(' ')).join(', ')}`), []);
    await page.browserContext().close();
  });
}

test('an exported page is a reader\'s page: no panel, no event stream', async () => {
  const out = exportGame(dir, path.join(makeTempDir('kem-web-preview-export-'), 'rooms.html'));
  const page = await (await browser.createBrowserContext()).newPage();
  const requests = [];
  page.on('request', (r) => requests.push(r.url()));
  await page.goto('file://' + out);
  await page.waitForFunction(() => document.getElementById('kem').dataset.wait === 'title');
  assert.equal(await page.$('#kem-preview'), null);
  assert.deepEqual(requests.filter((r) => r.startsWith('http')), []);
  await page.browserContext().close();
});

// A raw request, so that the path and the Host go as written.
function request(port, {method = 'GET', target = '/', headers = {}}) {
  return new Promise((resolve, reject) => {
    const req = http.request({host: '127.0.0.1', port, method, path: target, headers}, (res) => {
      let body = '';
      res.on('data', (d) => {
        body += d;
      });
      res.on('end', () => resolve({status: res.statusCode, body}));
    });
    req.on('error', reject);
    req.end();
  });
}

test('only the page\'s own requests are answered, and no path reaches a file', async () => {
  const port = server.port;
  const own = `127.0.0.1:${port}`;
  const cases = [
    {target: '/', headers: {Host: own}, status: 200},
    {target: '/', headers: {Host: `LocalHost:${port}`}, status: 200},
    {target: '/', headers: {Host: `evil.example:${port}`}, status: 403},
    {target: '/', headers: {Host: '127.0.0.1'}, status: 403},
    {target: '/', headers: {Host: `127.0.0.1:${port + 1}`}, status: 403},
    {target: '/../game/start.kem', headers: {Host: own}, status: 404},
    {target: '/game/start.kem', headers: {Host: own}, status: 404},
    {target: '/%2e%2e/game/start.kem', headers: {Host: own}, status: 404},
    {target: '/way?to=start:1', headers: {Host: own, 'Sec-Fetch-Site': 'cross-site'}, status: 403},
    {target: '/way?to=start:1', headers: {Host: own}, status: 200},
    {target: '/', method: 'POST', headers: {Host: own}, status: 404},
  ];
  for (const c of cases) {
    const answer = await request(port, c);
    assert.equal(answer.status, c.status, `${c.method ?? 'GET'} ${c.target} ${c.headers.Host}`);
    assert.ok(!answer.body.includes('.name Hall'), c.target);
  }
});

test('a port in use, a folder without game/ and a map that cannot be read stop it', async () => {
  const busy = net.createServer();
  await new Promise((resolve) => busy.listen(0, '127.0.0.1', resolve));
  const broken = makeTempDir('kem-web-preview-broken-');
  writeGame(broken, {start: rooms.start});
  fs.symlinkSync('/nonexistent/kem-map', path.join(broken, 'game', 'gone.kem'));
  const cases = [
    {args: ['--port', String(busy.address().port), dir], status: 1,
      says: `kem-check preview: cannot listen on 127.0.0.1:${busy.address().port}: ` +
        'the port is in use'},
    {args: [makeTempDir('kem-web-preview-empty-')], status: 2, says: 'holds no game/ folder'},
    {args: ['--port', '0', broken], status: 1, says: 'kem-check preview: game/gone.kem: '},
    {args: ['--port', '70000', dir], status: 2, says: '--port needs a number from 0 to 65535'},
  ];
  for (const c of cases) {
    const run = spawnSync(env.check, ['preview', ...c.args],
      {encoding: 'utf8', timeout: 10000, env: {...process.env, KEM_WEB_PLAYER: env.player}});
    assert.equal(run.status, c.status, c.args.join(' ') + ': ' + run.stderr);
    assert.equal(run.stdout, '');
    assert.ok(run.stderr.split('\n')[0].includes(c.says), run.stderr);
  }
  busy.close();
});
