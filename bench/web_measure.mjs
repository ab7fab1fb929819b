// Measures the web page in Debian's headless Chromium and prints its figures: the transfer size
// (gzip), the time to the first frame and to the first question, key-to-canvas latency, idle CPU
// (of the page's main thread, and of the whole browser beside a blank page's), memory, and the
// keys a second that a replay types in the page beside the headless host's on the same script.
// Run after scripts/web.sh --no-serve, a native build and (cd tests/web && npm ci):
//   node bench/web_measure.mjs [--runs N] [--keys N] [--replay-keys N]
// Aims: under 250 KB gzip, first frame under 300 ms, key to canvas under 4 ms median, the whole
// browser's idle after keys as a blank page's, a replay at 5 M keys/s or more.
import { execFileSync, spawnSync } from 'node:child_process';
import { mkdtempSync, readFileSync, readdirSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { gzipSync } from 'node:zlib';

import { NATIVE, SITE, launch, serveSite } from '../tests/web/harness.js';

const argument = (name, otherwise) => {
  const at = process.argv.indexOf(name);
  return at >= 0 ? Number(process.argv[at + 1]) : otherwise;
};
const runs = argument('--runs', 5);
const keyCount = argument('--keys', 200);
const replayKeys = argument('--replay-keys', 10_000_000);

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const percentile = (values, p) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor((p / 100) * sorted.length))];
};
const ms = (value) => `${value.toFixed(1)} ms`;
const pause = (milliseconds) => new Promise((resolve) => setTimeout(resolve, milliseconds));

// The CPU time of this process's descendants, the browser's processes all, in seconds: utime and
// stime of /proc/PID/stat, by process, so that one that comes or goes between two readings is
// counted for the part both saw. The kernel counts in ticks (CLK_TCK, mostly 10 ms): over 5 s a
// share is good to 0.2 % of a core.
const TICKS = Number(execFileSync('getconf', ['CLK_TCK'], { encoding: 'utf8' }));
function browserCpu() {
  const parents = new Map();
  const seconds = new Map();
  for (const name of readdirSync('/proc')) {
    if (!/^[0-9]+$/.test(name)) continue;
    let stat;
    try {
      stat = readFileSync(`/proc/${name}/stat`, 'utf8');
    } catch {
      continue;  // gone meanwhile
    }
    // The fields after the command's name, which may hold blanks and brackets.
    const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
    parents.set(Number(name), Number(fields[1]));
    seconds.set(Number(name), (Number(fields[11]) + Number(fields[12])) / TICKS);
  }
  const ours = new Map();
  for (const pid of seconds.keys()) {
    for (let up = pid; up > 1; up = parents.get(up)) {
      if (parents.get(up) === process.pid) {
        ours.set(pid, seconds.get(pid));
        break;
      }
    }
  }
  return ours;
}
async function browserIdleShare(milliseconds) {
  const before = browserCpu();
  const start = Date.now();
  await pause(milliseconds);
  const after = browserCpu();
  let used = 0;
  for (const [pid, seconds] of after) used += seconds - (before.get(pid) ?? 0);
  return used / ((Date.now() - start) / 1000);
}
const percent = (share) => `${(share * 100).toFixed(2)} %`;

// The replay of the native benchmark (bench/replay_bench.cpp): the set-up answers, then back and
// forth along a row in drawing mode.
const REPLAY_SETUP = '300\n100\n4\n1\n0\nn\n';
const REPLAY_UNIT = '66664444';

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

  // The whole browser, every process of it, while the page waits after keys and after a tone
  // (once the tone's rest is over), and with a blank page alone.
  const afterKeys = await browserIdleShare(5000);
  // The quit question takes 255 characters and refuses the next one with a beep.
  await page.evaluate(() => window.kavrun2.type(`q${'n'.repeat(256)}`));
  await page.evaluate(() => window.kavrun2.waiting());
  await pause(1500);
  const afterTone = await browserIdleShare(5000);
  await context.close();

  const replayContext = await browser.newContext();
  const replayPage = await replayContext.newPage();
  await replayPage.goto(server.url);
  await replayPage.evaluate(() => window.kavrun2.waiting());
  const pageSeconds = [];
  for (let run = 0; run < 3; run++) {
    pageSeconds.push(await replayPage.evaluate(async ({ setup, unit, keys }) => {
      const script = (setup || '') + unit.repeat(keys / unit.length);
      const start = performance.now();
      await window.kavrun2.type(script);
      await window.kavrun2.waiting();
      return (performance.now() - start) / 1000;
    }, { setup: run === 0 ? REPLAY_SETUP : '', unit: REPLAY_UNIT, keys: replayKeys }));
  }
  await replayContext.close();

  const blankContext = await browser.newContext();
  const blank = await blankContext.newPage();
  await blank.goto('about:blank');
  const blankShare = await browserIdleShare(5000);
  await blankContext.close();
  console.log(`whole browser idle: ${percent(afterKeys)} of a core after keys, ${percent(afterTone)} after a tone, ${percent(blankShare)} with a blank page, over 5 s each [aim: as a blank page]`);

  // The native host on the same keys, as whole processes, less one that types the set-up alone.
  const folder = mkdtempSync(join(tmpdir(), 'kavrun2-replay-'));
  const long = join(folder, 'long.replay');
  const setupOnly = join(folder, 'setup.replay');
  writeFileSync(long, REPLAY_SETUP + REPLAY_UNIT.repeat(replayKeys / REPLAY_UNIT.length));
  writeFileSync(setupOnly, REPLAY_SETUP);
  const processSeconds = (script) => {
    const start = process.hrtime.bigint();
    const run = spawnSync(NATIVE, ['--headless', '--replay', script], { cwd: folder });
    if (run.status !== 0) throw new Error(`${NATIVE} failed on ${script}`);
    return Number(process.hrtime.bigint() - start) / 1e9;
  };
  const nativeSeconds = [];
  for (let run = 0; run < 3; run++) nativeSeconds.push(processSeconds(long) - processSeconds(setupOnly));
  const rate = (seconds) => `${(replayKeys / seconds / 1e6).toFixed(2)} M keys/s`;
  console.log(`replay: ${rate(median(pageSeconds))} in the page (type() to waiting()), ${rate(median(nativeSeconds))} in the headless host, ${replayKeys} keys, median of 3 [aim: page >= 5 M keys/s]`);
} finally {
  await browser.close();
  server.close();
}
