// kem-check preview on the demo: the time from a save of a script to its new
// text in the open page, replayed to the same menu 12 choices deep. Each
// run writes the tower's description anew; the page's clock and this
// one's are the same machine's. Measured, never asserted.
// Run: make bench-web (after make web and a normal build).
import {spawn} from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import {env, launch, makeTempDir} from '../web/harness.mjs';

const runs = Number(process.env.KEM_BENCH_RUNS || 20);
const dir = makeTempDir('kem-bench-preview-');
fs.cpSync(path.join(env.source, 'demo', 'game'), path.join(dir, 'game'), {recursive: true});
const tower = path.join(dir, 'game', 'tower.kem');
const original = fs.readFileSync(tower, 'utf8');
const line = "bone dry. You have Maud's oil and Tamsin's tinderbox.";
if (!original.includes(line)) {
  throw new Error('the demo\'s tower no longer has the line this benchmark edits');
}

const server = spawn(env.check, ['preview', '--port', '0', dir],
  {env: {...process.env, KEM_WEB_PLAYER: env.player}, stdio: ['ignore', 'pipe', 'inherit']});
process.on('exit', () => server.kill());
const url = await new Promise((resolve, reject) => {
  let out = '';
  server.stdout.on('data', (d) => {
    out += d;
    const found = /http:\/\/127\.0\.0\.1:\d+\//.exec(out);
    if (found) {
      resolve(found[0]);
    }
  });
  server.on('exit', (code) => reject(new Error(`kem-check preview exited with ${code}`)));
});

const browser = await launch();
const page = await browser.newPage();
// Each text the game hands the page, with the time it came.
await page.evaluateOnNewDocument(() => {
  window.kemTimes = [];
  document.addEventListener('kem-text',
    (event) => window.kemTimes.push({text: event.detail, at: Date.now()}));
});
await page.goto(url + '?at=game/tower.kem:41');
await page.waitForFunction(() => document.getElementById('kem').dataset.wait === 'name');
await page.type('#kem-typed', 'Ann');
await page.keyboard.press('Enter');
await page.waitForFunction(() => document.getElementById('kem').dataset.wait === 'menu',
  {timeout: 10000});

const times = [];
for (let i = 0; i < runs; i++) {
  const mark = `Edit ${i}.`;
  const reloaded = page.waitForNavigation({waitUntil: 'load'});
  const saved = Date.now();
  fs.writeFileSync(tower, original.replace(line, `${line} ${mark}`));
  await reloaded;
  const handle = await page.waitForFunction((want) => {
    const seen = window.kemTimes.find((t) => t.text.includes(want));
    return seen ? seen.at : false;
  }, {polling: 'raf', timeout: 10000}, mark);
  times.push((await handle.jsonValue()) - saved);
  // KEM_BENCH_DETAIL=1: where each save's time goes.
  if (process.env.KEM_BENCH_DETAIL) {
    const [origin, served] = await page.evaluate(() => [performance.timeOrigin,
      performance.getEntriesByType('navigation')[0].responseEnd]);
    console.log(`reload asked ${Math.round(origin - saved)} ms after the save, page served ` +
      `${Math.round(served)} ms later, new text ${Math.round(times.at(-1))} ms after the save`);
  }
  await page.waitForFunction(() => document.getElementById('kem').dataset.wait === 'menu');
}
await browser.close();
server.kill();
times.sort((a, b) => a - b);
const at = (q) => times[Math.min(times.length - 1, Math.floor(q * times.length))];
console.log(`preview, save to new text 12 choices deep, ${runs} saves (ms): min ${at(0)}, ` +
  `median ${at(0.5)}, 90th percentile ${at(0.9)}, max ${at(1)} (aim: under 300 ms)`);
