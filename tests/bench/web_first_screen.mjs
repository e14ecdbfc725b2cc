// The demo's exported page: its size, and the time from the start of its
// load to the title screen in headless Chromium. Measured, never asserted.
// Run: make bench-web (after make web and a normal build).
import fs from 'node:fs';
import path from 'node:path';
import {env, exportGame, launch, makeTempDir} from '../web/harness.mjs';

const runs = Number(process.env.KEM_BENCH_RUNS || 20);
const page = exportGame(path.join(env.source, 'demo'),
  path.join(makeTempDir('kem-bench-web-'), 'demo.html'));
const browser = await launch();
const times = [];
for (let i = 0; i < runs; i++) {
  const tab = await browser.newPage();
  await tab.goto('file://' + page, {waitUntil: 'load'});
  const handle = await tab.waitForFunction(() => {
    const mark = performance.getEntriesByName('kem-first-screen')[0];
    return mark ? mark.startTime : false;
  }, {polling: 'raf', timeout: 10000});
  times.push(await handle.jsonValue());
  await tab.close();
}
await browser.close();
times.sort((a, b) => a - b);
const at = (q) => times[Math.min(times.length - 1, Math.floor(q * times.length))].toFixed(1);
console.log(`demo page: ${fs.statSync(page).size} bytes (aim: under 250 KB)`);
console.log(`first screen after ${runs} loads (ms from navigation start): ` +
  `min ${at(0)}, median ${at(0.5)}, 90th percentile ${at(0.9)}, max ${at(1)} ` +
  '(aim: a median under 150 ms on a quiet machine)');
