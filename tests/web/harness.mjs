// Plays kem's web page in the system's headless Chromium, as a player would:
// keys and clicks in, the page's elements read back. Every wait is for the
// page to show its next wait (data-waits on #kem), never for a time.
import {execFileSync} from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import {createRequire} from 'node:module';

const require = createRequire(import.meta.url);
const puppeteer = (() => {
  try {
    return require('puppeteer-core');
  } catch (e) {
    throw new Error('puppeteer-core is missing: run tools/deps.sh (npm ci in tests/web)');
  }
})();

export const env = {
  player: process.env.KEM_WEB_PLAYER,
  check: process.env.KEM_CHECK,
  play: process.env.KEM_PLAY,
  chromium: process.env.KEM_CHROMIUM || '/usr/bin/chromium',
  source: process.env.KEM_SOURCE_DIR,
};

export function makeTempDir(prefix) {
  return fs.mkdtempSync(path.join(os.tmpdir(), prefix));
}

// Exports the game in dir with kem-check export; returns the page's path.
export function exportGame(dir, out) {
  if (!fs.existsSync(env.player)) {
    throw new Error(`no web player at ${env.player}: build it with "make web"`);
  }
  execFileSync(env.check, ['export', '-o', out, dir], {stdio: ['ignore', 'ignore', 'pipe']});
  return out;
}

// Writes {name: text} as dir/game/name.kem.
export function writeGame(dir, maps) {
  fs.mkdirSync(path.join(dir, 'game'), {recursive: true});
  for (const [name, text] of Object.entries(maps)) {
    fs.writeFileSync(path.join(dir, 'game', name + '.kem'), text);
  }
}

// A walkthrough's choices as option numbers: a "> LABEL" line takes the
// number its comment gives ("# map, place: option N").
export function readChoices(file) {
  const choices = [];
  let commented = NaN;
  for (const line of fs.readFileSync(file, 'utf8').split('\n').map((l) => l.trim())) {
    const option = /option (\d+)$/.exec(line);
    if (line.startsWith('#')) {
      commented = option ? Number(option[1]) : commented;
    } else if (line.startsWith('>')) {
      choices.push(commented);
    } else if (line !== '') {
      choices.push(Number(line));
    }
  }
  return choices;
}

// kem-play's events for the same game and choices.
export function playJson(dir, args) {
  let out;
  try {
    out = execFileSync(env.play, ['--json', '--name', 'Ann', ...args, dir], {encoding: 'utf8'});
  } catch (e) {
    out = e.stdout; // an ending other than win, die or missing
  }
  return out.trim().split('\n').map((line) => JSON.parse(line));
}

// What the player sees at each menu, from kem-play's events: the texts the
// description pane showed since the last menu, and the labels.
export function screensOfEvents(events) {
  const screens = [];
  let shown = [];
  for (const e of events) {
    if (e.event === 'desc' || e.event === 'greeting' || e.event === 'message') {
      shown.push(e.text);
    } else if (e.event === 'menu') {
      screens.push({descs: shown, labels: e.labels});
      shown = [];
    }
  }
  return {screens, last: shown};
}

export async function launch() {
  const profile = makeTempDir('kem-chromium-');
  const browser = await puppeteer.launch({
    executablePath: env.chromium,
    headless: true,
    userDataDir: profile,
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync'],
  });
  const close = browser.close.bind(browser);
  browser.close = async () => {
    await close();
    fs.rmSync(profile, {recursive: true, force: true});
  };
  return browser;
}

// Records every text the game hands the page to show, as given, and every
// request the page makes after its own document.
async function watch(page) {
  const requests = [];
  page.on('request', (r) => requests.push(r.url()));
  await page.evaluateOnNewDocument(() => {
    window.kemShown = [];
    document.addEventListener('kem-text', (event) => window.kemShown.push(event.detail));
  });
  return requests;
}

// The page opens with reduced motion unless told otherwise, so that what a
// test measures after a scroll is where the scroll ends. Each page has a
// browser storage of its own (the saves of the games it played), unless
// given the context of another page (game.page.browserContext()).
export async function openPage(browser, file, viewport = {width: 1024, height: 768},
  {offline = false, scheme = 'light', motion = 'reduce', context = null} = {}) {
  const page = await (context ?? await browser.createBrowserContext()).newPage();
  await page.setOfflineMode(offline);
  await page.setViewport(viewport);
  await page.emulateMediaFeatures([{name: 'prefers-color-scheme', value: scheme},
    {name: 'prefers-reduced-motion', value: motion}]);
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  page.on('console', (m) => {
    if (m.type() === 'error') {
      errors.push(m.text());
    }
  });
  const requests = await watch(page);
  await page.goto('file://' + file);
  return {page, requests, errors, waits: 0, kind: '', lastPress: null};
}

// Clicks the element as a reader does, and returns where. A press on an
// option near the place of the press before it comes only once the page
// takes it for a press of its own, not an echo of that one (the page's
// burstTime and burstReach).
export async function clickAsReader(game, selector, {option = false} = {}) {
  const handle = await game.page.$(selector);
  await handle.evaluate((e) => e.scrollIntoView({block: 'nearest'}));
  const box = await handle.boundingBox();
  const at = {x: box.x + box.width / 2, y: box.y + box.height / 2};
  const last = game.lastPress;
  if (option && last !== null && Math.hypot(at.x - last.x, at.y - last.y) < 40) {
    const left = last.time + 400 - Date.now();
    if (left > 0) {
      await new Promise((resolve) => setTimeout(resolve, left));
    }
  }
  await game.page.mouse.click(at.x, at.y);
  game.lastPress = {...at, time: Date.now()};
  return at;
}

// Waits for the page's next wait after the last one seen; returns its kind.
export async function nextWait(game) {
  const handle = await game.page.waitForFunction((seen) => {
    const root = document.getElementById('kem');
    const n = Number(root.dataset.waits);
    return n > seen && root.dataset.wait !== '' ? [n, root.dataset.wait] : false;
  }, {polling: 'mutation', timeout: 10000}, game.waits);
  const [n, kind] = await handle.jsonValue();
  game.waits = n;
  game.kind = kind;
  return kind;
}

// What the reader sees now: the current name, the current description's
// paragraphs one a line, the menu, and whether a Continue button is shown.
export async function screen(page) {
  return page.evaluate(() => {
    const byId = (id) => document.getElementById(id);
    const options = [...document.querySelectorAll('#kem-opts [role=option]')];
    return {
      wait: byId('kem').dataset.wait,
      name: byId('kem-name').textContent,
      desc: [...byId('kem-desc').querySelectorAll('p')].map((p) => p.textContent).join('\n'),
      continues: !byId('kem-continue').hidden,
      labels: options.map((o) => o.textContent),
      selected: options.findIndex((o) => o.getAttribute('aria-selected') === 'true'),
    };
  });
}

// Texts the game handed the page to show since the last call.
export async function takeShown(page) {
  return page.evaluate(() => window.kemShown.splice(0));
}

// Opens the game as a player would: past the title screen, then the name.
// Leaves the game at the wait after the name, in game.kind.
export async function startGame(game, {by = 'keys', name = 'Ann'} = {}) {
  const {page} = game;
  let kind = await nextWait(game);
  if (kind !== 'title') {
    throw new Error(`the page opened on ${kind}, not the title screen`);
  }
  if (by === 'clicks') {
    await page.click('#kem-title');
  } else {
    await page.keyboard.press('Space');
  }
  kind = await nextWait(game);
  if (kind !== 'name') {
    throw new Error(`after the title came ${kind}, not the name prompt`);
  }
  await page.type('#kem-typed', name);
  await page.keyboard.press('Enter');
  await nextWait(game);
}

// Plays on from the wait in game.kind with the choices (numbers from 1), by
// keyboard or by clicks, until the game is over (or waits at an ending's
// message, for undo or restart) or a menu comes after the last choice.
// Returns what was seen at each menu, what the description pane was given
// after the last one, and the screen at the end.
export async function playOn(game, choices, {by = 'keys', maxWaits = 2000} = {}) {
  const {page} = game;
  const screens = [];
  let next = 0;
  for (let i = 0; i < maxWaits; i++) {
    if (game.kind === 'over' || game.kind === 'ending') {
      return {screens, last: await takeShown(page), end: await screen(page)};
    }
    if (game.kind !== 'menu') {
      await (by === 'clicks' ? clickAsReader(game, '#kem-continue') :
        page.keyboard.press('Space'));
      await nextWait(game);
      continue;
    }
    const now = await screen(page);
    screens.push({descs: await takeShown(page), labels: now.labels});
    if (next >= choices.length) {
      return {screens, last: [], end: now};
    }
    const choice = choices[next++];
    if (by === 'clicks') {
      await clickAsReader(game, `#kem-opt-${choice - 1}`, {option: true});
    } else {
      for (let at = now.selected + 1; at !== choice; at += at < choice ? 1 : -1) {
        await page.keyboard.press(at < choice ? 'ArrowDown' : 'ArrowUp');
        await nextWait(game);
      }
      await page.keyboard.press('Enter');
    }
    await nextWait(game);
  }
  throw new Error('the game did not end');
}

// axe-core's findings that would stop a reader on the page as it is now:
// "rule: elements" for each serious or critical one.
export async function seriousFindings(page) {
  await page.addScriptTag({path: require.resolve('axe-core/axe.min.js')});
  const found = await page.evaluate(async () => (await axe.run(document)).violations);
  return found.filter((v) => v.impact === 'serious' || v.impact === 'critical')
    .map((v) => `${v.id}: ${v.nodes.map((n) => n.target.join(' ')).join(', ')}`);
}

export async function playGame(game, choices, options = {}) {
  await startGame(game, options);
  return playOn(game, choices, options);
}
