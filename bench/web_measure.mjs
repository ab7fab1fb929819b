// Measures the web page in Debian's headless Chromium and prints its figures: the transfer size
// (gzip), the time to the first frame and to the first question, key-to-canvas latency, idle CPU
// and memory. Run after scripts/web.sh --no-serve and (cd tests/web && npm ci):
//   node bench/web_measure.mjs [--runs N] [--keys N]
// Aims: under 250 KB gzip, first frame under 300 ms, key to canvas under 4 ms median.
import { readFileSync, readdirSync } from 'node:fs';
import { join } from 'node:path';
import { gzipSync } from 'node:zlib';

import { SITE, launch, serveSite } from '../tests/web/harness.js';

const argument = (name, otherwise) => {
  const at = process.argv.indexOf(name);
  return at >= 0 ? Number(process.argv[at + 1]) : otherwise;
};
const runs = argument('--runs', 5);
const keyCount = argument('--keys', 200);

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const percentile = (values, p) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor((p / 100) * sorted.length))];
};
const ms = (value) => `${value.toFixed(1)} ms`;

// What a first visit downloads: the page, its modules, the program's glue and its wasm.
const transferred = ['index.html', 'kavrun2.css', 'kavrun2-core.wasm',
                     ...readdirSync(SITE).filter((name) => name.endsWith('.js'))];
let gzipTotal = 0;
let rawTotal = 0;
for (const name of transferred) {
  const bytes = readFileSync(join(SITE, name));
  rawTotal += bytes.length;
  gzipTotal += gzipSync(bytes, { level: 9 }).length;
}
console.log(`transfer size: ${(gzipTotal / 1024).toFixed(1)} KB gzip (${(rawTotal / 1024).toFixed(1)} KB raw) [aim < 250 KB]`);

const server = await serveSite();
const browser = await launch();
try {
  // First frame and first question, each from the start of the navigation, in fresh profiles.
  const firstFrames = [];
  const firstQuestions = [];
  for (let run = 0; run < runs; run++) {
    const context = await browser.newContext();
    const page = await context.newPage();
    await page.goto(server.url);
    await page.evaluate(() => window.kavrun2.waiting());
    const marks = await page.evaluate(() => ({
      frame: performance.getEntriesByName('kavrun2-first-frame')[0].startTime,
      question: performance.getEntriesByName('kavrun2-first-question')[0].startTime,
    }));
    firstFrames.push(marks.frame);
    firstQuestions.push(marks.question);
    await context.close();
  }
  console.log(`first frame: median ${ms(median(firstFrames))} of ${runs} loads [aim < 300 ms]`);
  console.log(`first question: median ${ms(median(firstQuestions))} (after the title's own 1.6 s of pauses)`);

  // Key to canvas: from the key event to the end of the canvas update that shows its step.
  const context = await browser.newContext();
  const page = await context.newPage();
  await page.goto(server.url);
  await page.evaluate(() => window.kavrun2.type('300\n150\n15\n9\n0\nn\n'));
  await page.evaluate(() => window.kavrun2.waiting());
  await page.locator('#screen').click();
  await page.evaluate(() => {
    window.latencies = [];
    let pressed = null;
    window.addEventListener('keydown', (event) => { pressed = event.timeStamp; }, { capture: true });
    const put = CanvasRenderingContext2D.prototype.putImageData;
    CanvasRenderingContext2D.prototype.putImageData = function measured(...args) {
      put.apply(this, args);
      if (pressed !== null) {
        window.latencies.push(performance.now() - pressed);
        pressed = null;
      }
    };
  });
  for (let i = 0; i < keyCount; i++) {
    await page.keyboard.press(i % 2 === 0 ? 'Numpad6' : 'Numpad4');
    await page.evaluate(() => window.kavrun2.waiting());
  }
  const latencies = await page.evaluate(() => window.latencies);
  console.log(`key to canvas: median ${ms(median(latencies))}, p95 ${ms(percentile(latencies, 95))} over ${latencies.length} keys [aim < 4 ms median]`);

  // Idle: the program waits for a key.
  const session = await context.newCDPSession(page);
  await session.send('Performance.enable');
  const metric = async (name) => {
    const { metrics } = await session.send('Performance.getMetrics');
    return metrics.find((m) => m.name === name).value;
  };
  const busyBefore = await metric('TaskDuration');
  const idleStart = Date.now();
  await new Promise((resolve) => setTimeout(resolve, 5000));
  const idleShare = (await metric('TaskDuration') - busyBefore) / ((Date.now() - idleStart) / 1000);
  console.log(`idle CPU: ${(idleShare * 100).toFixed(3)} % of the main thread over 5 s [test: < 1 %]`);

  const heap = await metric('JSHeapUsedSize');
  const wasm = await page.evaluate(() => window.kavrun2.memory());
  console.log(`memory: JS heap ${(heap / 1048576).toFixed(1)} MiB used, program memory ${(wasm / 1048576).toFixed(1)} MiB`);
  await context.close();
} finally {
  await browser.close();
  server.close();
}
