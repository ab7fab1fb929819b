// Continue where you left off: the page keeps the run's record as it goes, and a page opened on a
// run that did not end offers to replay it and hand over the keyboard. Compared with the headless
// host on the kept record, which is a replay script.
import assert from 'node:assert/strict';
import { existsSync, mkdtempSync, readFileSync, readdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { chromium } from 'playwright-core';

import {
  browserPath, firstDifference, headless, launch, serveSite, transcript, waiting,
} from './harness.js';

let server;
let browser;

before(async () => {
  server = await serveSite();
  browser = await launch();
});
after(async () => {
  await browser?.close();
  server?.close();
});

const SET_UP = '300\n150\n15\n9\n0\nn\n';
const PALETTE = [0x000000, 0x0000aa, 0x00aa00, 0x00aaaa, 0xaa0000, 0xaa00aa, 0xaa5500, 0xaaaaaa,
                 0x555555, 0x5555ff, 0x55ff55, 0x55ffff, 0xff5555, 0xff55ff, 0xffff55, 0xffffff];
const record = (page) => page.evaluate(() => window.kavrun2.record());
const type = async (page, script) => {
  await page.evaluate((s) => window.kavrun2.type(s), script);
  await waiting(page);
};
const files = (page) => page.evaluate(() => window.kavrun2.files());
const readFile = async (page, name) => Buffer.from(
  await page.evaluate((n) => Array.from(window.kavrun2.readFile(n)), name));
const writeFile = (page, name, bytes) => page.evaluate(
  ([n, b]) => window.kavrun2.writeFile(n, new Uint8Array(b)), [name, [...bytes]]);
const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// The canvas and the transcript against the headless host's after the keys of a record: as
// expectSameAsHeadless, with the canvas's colour numbers worked out in the page, which is quicker
// than handing its RGBA bytes over.
async function sameAsHeadless(page, script, what, options = {}) {
  const expected = headless(script, options);
  const shown = Buffer.from(await page.evaluate((palette) => {
    const data = document.getElementById('screen').getContext('2d')
      .getImageData(0, 0, 640, 350).data;
    const index = new Map(palette.map((rgb, n) => [rgb, n]));
    let text = '';
    for (let i = 0; i < data.length; i += 4) {
      const n = index.get((data[i] << 16) | (data[i + 1] << 8) | data[i + 2]);
      text += String.fromCharCode(n === undefined ? 255 : n);
    }
    return btoa(text);
  }, PALETTE), 'base64');
  assert.equal(firstDifference(shown, expected.colours), null, `${what}: the canvas differs`);
  assert.equal(await transcript(page), expected.transcript, `${what}: the transcript differs`);
}

// Goes to the page and resolves to 'offer' when it offers to continue, or to 'ready' when the
// program starts without asking.
async function open(page, url = server.url) {
  await page.goto(url);
  return page.evaluate(() => new Promise((resolve) => {
    const offer = document.getElementById('resume');
    if (!offer.hidden) resolve('offer');
    new MutationObserver(() => { if (!offer.hidden) resolve('offer'); })
      .observe(offer, { attributes: true });
    window.kavrun2.ready.then(() => resolve('ready'));
  }));
}

// Continue, and the keyboard handed over.
async function continued(page) {
  await page.click('#continue');
  await page.evaluate(() => window.kavrun2.ready);
  await waiting(page);
}

// The folder's stored files as IndexedDB holds them: name → { bytes, mtime }.
const storedFiles = (page) => page.evaluate(() => new Promise((resolve, reject) => {
  const request = indexedDB.open('kavrun2');
  request.onerror = () => reject(request.error);
  request.onsuccess = () => {
    const transaction = request.result.transaction('files');
    const keys = transaction.objectStore('files').getAllKeys();
    const values = transaction.objectStore('files').getAll();
    transaction.oncomplete = () => resolve(Object.fromEntries(keys.result.map(
      (name, i) => [name, { bytes: Array.from(values.result[i].bytes), mtime: values.result[i].mtime }])));
  };
}));

// A small generator of the test's own, so that a failing draw can be run again: KAVRUN2_SEED.
function random(seed) {
  let state = seed >>> 0;
  return () => {
    state = (state + 0x6d2b79f5) >>> 0;
    let t = Math.imul(state ^ (state >>> 15), state | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

// The browser's own process, found by the profile folder it was started with: Debian's
// chromium-headless-shell is a shell script that starts it, with the same arguments.
function browserProcess(profile) {
  const started = new Map();
  for (const name of readdirSync('/proc')) {
    if (!/^[0-9]+$/.test(name)) continue;
    try {
      const stat = readFileSync(`/proc/${name}/stat`, 'utf8');
      const parent = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      const args = readFileSync(`/proc/${name}/cmdline`, 'utf8').split('\0');
      if (args.includes(`--user-data-dir=${profile}`)) started.set(Number(name), parent);
    } catch {
      // gone meanwhile
    }
  }
  const ours = [...started].filter(([, parent]) => parent === process.pid).map(([pid]) => pid);
  assert.equal(ours.length, 1, `one browser runs on ${profile}`);
  const [browser] = [...started].filter(([, parent]) => parent === ours[0]).map(([pid]) => pid);
  return browser ?? ours[0];
}

describe('continue where you left off', () => {
  test('after the browser is killed at any instant, Continue gives what the run had', async (t) => {
    const seed = Number(process.env.KAVRUN2_SEED) || Date.now() % 1e9;
    const draw = random(seed);
    const pick = (items) => items[Math.floor(draw() * items.length)];
    const profile = mkdtempSync(join(tmpdir(), 'kavrun2-profile-'));
    const launchInProfile = () => chromium.launchPersistentContext(profile, {
      executablePath: browserPath(), headless: true,
      args: ['--disable-background-networking', '--disable-component-update', '--disable-sync',
             '--no-first-run', '--autoplay-policy=no-user-gesture-required'],
    });
    // The keys typed in the current run since its start, where its pieces end, and its record as
    // it stood once its last save was done.
    let typed = '';
    let ends = new Set([0]);
    let atSave = '';
    let continues = 0;
    let replayed = 0;
    let stopped = 0;
    let context = null;
    try {
      for (let round = 0; round < 20; round++) {
        const what = `seed ${seed}, round ${round}`;
        context = await launchInProfile();
        const page = context.pages()[0] ?? await context.newPage();
        if (await open(page) === 'offer') {
          await continued(page);
          continues++;
          const kept = await record(page);
          replayed += kept.length;
          assert.ok(kept.startsWith(atSave), `${what}: the kept record holds every key before the last save`);
          assert.ok(typed.startsWith(kept), `${what}: the kept record holds keys that were taken`);
          // Only a save that the kill cut short stops it, there.
          if (!await page.locator('#notice').isHidden()) {
            stopped++;
            assert.match(await page.locator('#notice-text').textContent(),
                         /^\u201c(dot|heart)\.spn\u201d is not as the run saved it/, what);
            assert.match(kept, /mb(dot|heart)\n$/, what);
          }
          await sameAsHeadless(page, kept, what);
          // The piece that the kill cut short is typed to its end.
          const end = Math.min(...[...ends].filter((at) => at >= kept.length));
          typed = typed.slice(0, end);
          if (end > kept.length) await type(page, typed.slice(kept.length));
          ends = new Set([typed.length]);
        } else {
          assert.equal(atSave, '', `${what}: a run with a save done is offered`);
          typed = '';
          ends = new Set([0]);
        }

        // Drawing in pieces, each going back to where it began, and in every other round a save
        // among them (its messages take seconds); killed after a piece drawn at random, before
        // the program may have taken it all.
        const pieces = [];
        if (typed === '') pieces.push(SET_UP);
        for (let i = 0; i < 4; i++) {
          const way = Array.from({ length: 3 + Math.floor(draw() * 8) }, () => pick('12346789'));
          pieces.push([...way, ...way.reverse().map((digit) => String(10 - digit))].join(''));
        }
        const saveAt = round % 2 === 0 ? 1 + Math.floor(draw() * (pieces.length - 1)) : -1;
        if (saveAt > 0) pieces.splice(saveAt, 0, `s1n33mb${pick(['dot', 'heart'])}\nq`);
        const killAfter = Math.floor(draw() * pieces.length);
        for (let i = 0; i <= killAfter; i++) {
          typed += pieces[i];
          ends.add(typed.length);
          if (i === killAfter) {
            await page.evaluate((s) => { window.kavrun2.type(s); }, pieces[i]);
            await pause(draw() * 300);
          } else {
            await type(page, pieces[i]);
            if (i === saveAt) atSave = typed.slice(0, -1);
            await pause(draw() * 150);
          }
        }
        const pid = browserProcess(profile);
        process.kill(pid, 'SIGKILL');
        while (existsSync(`/proc/${pid}`)) await pause(20);
        context.close().catch(() => {});
        context = null;
      }
    } finally {
      await context?.close();
      rmSync(profile, { recursive: true, force: true });
    }
    t.diagnostic(`seed ${seed}: ${continues} of 20 continued, ${replayed} keys replayed, ` +
                 `${stopped} stopped at a save cut short`);
    assert.ok(continues > 0, `seed ${seed}: some round was continued`);
  });

  // A session that loads flower.spn (made by the headless host) and saves other.spn; a file is
  // then deleted or replaced before the page is opened again, or while it offers to continue.
  const made = headless(`${SET_UP}666s1n3333mbflower\n`).folder;
  const flower = readFileSync(join(made, 'flower.spn'));
  const load = '300\n150\n15\n2\n0\ny\npflower';
  const session = `${load}\n30\n20\n6666s1n33mbother\n`;
  const deleteStored = (page, name) => page.evaluate((n) => new Promise((resolve, reject) => {
    const request = indexedDB.open('kavrun2');
    request.onsuccess = () => {
      const transaction = request.result.transaction('files', 'readwrite');
      transaction.objectStore('files').delete(n);
      transaction.oncomplete = resolve;
      transaction.onerror = () => reject(transaction.error);
    };
  }), name);
  const changedLoad = '\u201cflower.spn\u201d has changed since: the run was continued up to the ' +
    'key before it was loaded.';
  const cases = [
    // what changed, how (before the page is opened again, or while it offers), where it stops
    ['the loaded file is deleted', { before: (page) => deleteStored(page, 'flower.spn') }, load,
     changedLoad],
    ['the loaded file is replaced', { meanwhile: (page) => writeFile(page, 'flower.spn', [1, 2]) },
     load, changedLoad],
    ['the saved file is replaced', { meanwhile: (page) => writeFile(page, 'other.spn', [4, 5, 6]) },
     session, '\u201cother.spn\u201d is not as the run saved it: the run was continued up to that ' +
     'save, which left the file as it is.'],
  ];
  for (const [what, { before: first, meanwhile }, upTo, notice] of cases) {
    test(`a Continue stops at the right key when ${what}, and says so`, async () => {
      const context = await browser.newContext();
      const page = await context.newPage();
      assert.equal(await open(page), 'ready');
      await writeFile(page, 'flower.spn', flower);
      // Ending on a save makes sure that the kept record holds it all.
      await type(page, session);
      if (first) await first(page);
      await page.close();

      const again = await context.newPage();
      assert.equal(await open(again), 'offer');
      if (meanwhile) await meanwhile(again);
      const stored = await storedFiles(again);
      await continued(again);
      assert.equal(await again.locator('#notice-text').textContent(), notice);
      assert.equal(await record(again), upTo);
      await sameAsHeadless(again, upTo, what, { folder: made });
      // The files are as the storage had them, and nothing was stored.
      assert.deepEqual(await storedFiles(again), stored);
      assert.deepEqual([...await files(again)].sort(), Object.keys(stored).sort());
      for (const [name, { bytes }] of Object.entries(stored)) {
        assert.deepEqual(await readFile(again, name), Buffer.from(bytes), name);
      }
      await context.close();
    });
  }

  test('a replayed save stores nothing, and the continued record goes on', async () => {
    const context = await browser.newContext();
    const page = await context.newPage();
    assert.equal(await open(page), 'ready');
    // flower.spn saved twice, the second time with other bytes.
    const first = `${SET_UP}666s1n3333mbflower\nq4444s1n33mbflower\n`;
    await type(page, first);
    const stored = await storedFiles(page);
    assert.deepEqual(Object.keys(stored), ['flower.spn']);
    await page.close();

    const again = await context.newPage();
    assert.equal(await open(again), 'offer');
    await continued(again);
    assert.equal(await again.locator('#notice').isHidden(), true);
    assert.equal(await record(again), first);
    await sameAsHeadless(again, first, 'the continued run');
    assert.deepEqual(await storedFiles(again), stored, 'the stored file is untouched');
    assert.deepEqual(await readFile(again, 'flower.spn'), Buffer.from(stored['flower.spn'].bytes));

    // Continued once more, with what the second page added.
    const more = 'q2222s1n3mbdot\n';
    await type(again, more);
    await again.close();
    const third = await context.newPage();
    assert.equal(await open(third), 'offer');
    // Keys typed as the replay begins follow it.
    await third.evaluate(() => {
      document.getElementById('continue').click();
      for (const key of '2288') {
        document.dispatchEvent(new KeyboardEvent('keydown', { key, code: `Digit${key}` }));
      }
    });
    await third.evaluate(() => window.kavrun2.ready);
    await waiting(third);
    assert.equal(await record(third), `${first}${more}2288`);
    await sameAsHeadless(third, `${first}${more}2288`, 'continued twice');
    await context.close();
  });

  test('the kept session reads back as it was kept, small pieces merged', async () => {
    const context = await browser.newContext();
    const page = await context.newPage();
    await page.goto(`${server.url}manual.html`);
    const { read, stored } = await page.evaluate(async () => {
      const { SessionStore } = await import('/session-store.js');
      const store = new SessionStore();
      await store.open();
      await store.begin();
      // Keys and a file now and then, then a piece of its own that is too long to merge.
      for (let n = 1; n <= 150; n++) {
        const files = n % 40 === 0 ? [{ key: n, at: n - 1, op: 'save', name: `${n}.spn`, digest: 'd' }]
          : [];
        await store.append(n === 100 ? '\u00e9'.repeat(1 << 20) : `${n % 10}`, files, n);
      }
      const count = await new Promise((resolve) => {
        indexedDB.open('kavrun2-session').onsuccess = (event) => {
          event.target.result.transaction('chunks').objectStore('chunks').count().onsuccess =
            (counted) => resolve(counted.target.result);
        };
      });
      const again = new SessionStore();
      await again.open();
      return { read: await again.read(), stored: count };
    });
    const expected = Array.from({ length: 150 }, (_, i) => (i + 1 === 100 ? '\u00e9'.repeat(1 << 20)
      : `${(i + 1) % 10}`)).join('');
    assert.equal(read.record, expected);
    assert.equal(read.keys, 150);
    assert.deepEqual(read.files.map((entry) => entry.name), ['40.spn', '80.spn', '120.spn']);
    // The first 64 merged; the next 64 hold the long one, and stay; 22 since.
    assert.equal(stored, 1 + 64 + 22);
    await context.close();
  });

  test('a replay in the address never offers it; Start afresh forgets the run', async () => {
    const context = await browser.newContext();
    const page = await context.newPage();
    assert.equal(await open(page), 'ready');
    const kept = `${SET_UP}666s1n33mbdot\n`;
    await type(page, kept);
    await page.close();

    for (const address of [`?replay=${encodeURIComponent(SET_UP)}`,
                           `#replay=${encodeURIComponent(SET_UP)}`]) {
      const replayed = await context.newPage();
      assert.equal(await open(replayed, server.url + address), 'ready', address);
      await waiting(replayed);
      assert.ok((await transcript(replayed)).endsWith('(Y/N)? n\n'), address);
      await replayed.close();
    }

    // The run is still there to continue; the program waits for the choice.
    const offered = await context.newPage();
    assert.equal(await open(offered), 'offer');
    assert.match(await offered.locator('#resume-text').textContent(),
                 new RegExp(`: ${[...kept].length} keys, `));
    assert.equal(await offered.evaluate(() => Promise.race([
      window.kavrun2.ready.then(() => true), new Promise((resolve) => setTimeout(resolve, 0, false)),
    ])), false, 'ready waits for the choice');
    await offered.click('#start-afresh');
    await offered.evaluate(() => window.kavrun2.ready);
    await waiting(offered);
    assert.equal(await record(offered), '');
    await sameAsHeadless(offered, '', 'a fresh run');
    await offered.close();

    const fresh = await context.newPage();
    assert.equal(await open(fresh), 'ready', 'the old run is gone');
    await context.close();
  });
});
