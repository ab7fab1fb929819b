// Measures what keeping and sharing a run cost in the web page, in Debian's headless Chromium:
// the keys a second of a replay typed in a page that keeps its run beside a #replay= page that
// keeps none, the browser's storage that the kept record takes per 10,000 keys, and the length of
// a shared link for the README's first picture (alone, and over a full-screen set it loads) and
// for a drawn session of 20,000 keys. Run after scripts/web.sh --no-serve, a native build and
// (cd tests/web && npm ci):
//   node bench/share_measure.mjs [--replay-keys N] [--runs N]
import { randomBytes } from 'node:crypto';
import { readFileSync, readdirSync } from 'node:fs';
import { join } from 'node:path';

import { ROOT, headless, launch, serveSite } from '../tests/web/harness.js';
import { SESSION } from '../tests/web/session.js';

const argument = (name, otherwise) => {
  const at = process.argv.indexOf(name);
  return at >= 0 ? Number(process.argv[at + 1]) : otherwise;
};
const replayKeys = argument('--replay-keys', 2_000_000);
const runs = argument('--runs', 5);
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const count = (number) => new Intl.NumberFormat('en').format(number);

const SETUP = '300\n100\n4\n1\n0\nn\n';
const UNIT = '66664444';
const FIRST_PICTURE = readFileSync(join(ROOT, 'docs/screenshots/first-picture.replay'), 'latin1');
const SET = ['picture.plt', 'picture.0', 'picture.1', 'picture.2', 'picture.3'];

// Drawing keys as a hand types them: a direction held for a while, now and then a new colour.
function drawnKeys(keys, seed = 1) {
  let state = seed;
  const next = (n) => {
    state = (state * 1103515245 + 12345) % 2147483648;
    return Math.floor((state / 2147483648) * n);
  };
  let text = '';
  let taken = 0;
  while (taken < keys) {
    if (next(20) === 0) {
      const presses = next(16);
      text += `c${'n'.repeat(presses)}y`;
      taken += presses + 2;
      continue;
    }
    const digit = '12346789'[next(8)];
    const run = Math.min(keys - taken, 3 + next(30));
    text += digit.repeat(run);
    taken += run;
  }
  return text;
}

// Every key a direction of its own, drawn at random: what deflate can shrink least.
function randomKeys(keys) {
  const bytes = randomBytes(keys);
  return Array.from(bytes, (byte) => '12346789'[byte & 7]).join('');
}

const server = await serveSite();
const browser = await launch();
try {
  // A replay's keys a second, typed after the set-up, with the run kept and without.
  for (const [what, address] of [['kept', server.url], ['#replay= (none kept)', `${server.url}#replay=`]]) {
    const context = await browser.newContext();
    const page = await context.newPage();
    await page.goto(address);
    await page.evaluate(() => window.kavrun2.ready);
    await page.evaluate((setup) => window.kavrun2.type(setup).then(() => window.kavrun2.waiting()),
                        SETUP);
    const seconds = [];
    for (let run = 0; run < runs; run++) {
      seconds.push(await page.evaluate(async ({ unit, keys }) => {
        const script = unit.repeat(keys / unit.length);
        const start = performance.now();
        await window.kavrun2.type(script);
        await window.kavrun2.waiting();
        return (performance.now() - start) / 1000;
      }, { unit: UNIT, keys: replayKeys }));
    }
    console.log(`replay, ${what}: ${(replayKeys / median(seconds) / 1e6).toFixed(2)} M keys/s ` +
                `(${count(replayKeys)} keys, median of ${runs})`);
    await context.close();
  }

  // The kept record's storage: 10,000 keys typed in 20 pieces, each kept before the next comes,
  // as a run typed by hand is kept, a chunk a second.
  {
    const context = await browser.newContext();
    const page = await context.newPage();
    await page.goto(server.url);
    await page.evaluate(() => window.kavrun2.ready);
    await page.evaluate((setup) => window.kavrun2.type(setup).then(() => window.kavrun2.waiting()),
                        SETUP);
    await pause(1500);
    const estimate = () => page.evaluate(async () => (await navigator.storage.estimate()).usage);
    const kept = () => page.evaluate(() => new Promise((resolve) => {
      const request = indexedDB.open('kavrun2-session');
      request.onsuccess = () => {
        const transaction = request.result.transaction('chunks', 'readonly');
        const chunks = transaction.objectStore('chunks').getAll();
        transaction.oncomplete = () => {
          request.result.close();
          resolve({ chunks: chunks.result.length,
                    units: chunks.result.reduce((sum, chunk) => sum + chunk.text.length, 0),
                    json: chunks.result.reduce((sum, chunk) => sum + JSON.stringify(chunk).length, 0) });
        };
      };
    }));
    const before = await estimate();
    const keptBefore = await kept();
    const keys = drawnKeys(10_000, 7);
    for (let piece = 0; piece < 20; piece++) {
      await page.evaluate((script) => window.kavrun2.type(script).then(() => window.kavrun2.waiting()),
                          keys.slice(piece * 500, (piece + 1) * 500));
      await pause(1200);
    }
    const after = await estimate();
    const keptAfter = await kept();
    console.log(`kept record per 10,000 keys: ${count(after - before)} bytes by ` +
                `navigator.storage.estimate(); the chunks hold ${count(keptAfter.units - keptBefore.units)} ` +
                `characters of record in ${keptAfter.chunks} chunks (${count(keptAfter.json - keptBefore.json)} ` +
                'bytes as JSON)');
    await context.close();
  }

  // Links.
  const upTo = SESSION.findIndex(([name]) => name === 'full-screen save and restart');
  const { folder } = headless(`${SESSION.slice(0, upTo + 1).map(([, keys]) => keys).join('')}qy\n`);
  const set = readdirSync(folder).filter((name) => SET.includes(name))
    .map((name) => [name, [...readFileSync(join(folder, name))]]);
  const sessions = [
    ['the README\'s first picture', FIRST_PICTURE, []],
    ['the first picture over a full-screen set it loads', FIRST_PICTURE.replace('1\nn\n', '1\ny\nfpicture\n'), set],
    ['a drawn session of 20,000 keys', `${SETUP}${drawnKeys(20_000 - 6)}`, []],
    ['20,000 keys at random (the worst a hand can do)', `${SETUP}${randomKeys(20_000 - 6)}`, []],
  ];
  for (const [what, script, files] of sessions) {
    const context = await browser.newContext();
    const page = await context.newPage();
    await page.goto(server.url);
    await page.evaluate(() => window.kavrun2.ready);
    for (const [name, bytes] of files) {
      await page.evaluate(([n, b]) => window.kavrun2.writeFile(n, new Uint8Array(b)), [name, bytes]);
    }
    await page.evaluate((s) => window.kavrun2.type(s).then(() => window.kavrun2.waiting()), script);
    const { link, record } = await page.evaluate(async () => ({
      link: await window.kavrun2.share(), record: window.kavrun2.record(),
    }));
    const data = link.length - link.indexOf('#session=') - 9;
    console.log(`link, ${what}: ${count(link.length)} characters (${count(data)} of them the ` +
                `session; the record is ${count(record.length)} characters)`);
    await context.close();
  }
} finally {
  await browser.close();
  server.close();
}
