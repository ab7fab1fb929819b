// The web page in a real browser (Debian's headless Chromium), checked against the headless host:
// the same keys must give the same pictures, the same transcript and the same files.
// Run after scripts/web.sh --no-serve and a native build: node --test tests/web/
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { mkdtempSync, readFileSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { describe, test } from 'node:test';

import {
  KVPIC, canvasColours, exitStatus, expectSameAsHeadless, firstDifference, headless, openPage,
  readIndexedPng, readZip, siteAndBrowser, transcript, waiting
} from './harness.js';
import { SESSION, scriptItems } from './session.js';

const site = siteAndBrowser();

const NAMED = { '{Enter}': 'Enter', '{Backspace}': 'Backspace', '{Esc}': 'Escape', '\n': 'Enter' };
let digitOnKeypad = false;

// Types a script with real key events; digits go alternately by the digit row and the keypad.
async function pressKeys(page, script) {
  for (const item of scriptItems(script)) {
    if (item.startsWith('{Clock:')) {
      await page.evaluate((reading) => { window.kavrun2.type(reading); }, item);
    } else if (item in NAMED) {
      await page.keyboard.press(NAMED[item]);
    } else if (/^[0-9]$/.test(item)) {
      digitOnKeypad = !digitOnKeypad;
      await page.keyboard.press(digitOnKeypad ? `Numpad${item}` : `Digit${item}`);
    } else if (item === ' ') {
      await page.keyboard.press('Space');
    } else {
      await page.keyboard.press(item);
    }
  }
}

// Goes through the whole session, comparing after each step; returns the last headless run.
async function runSession(page, typeStep) {
  let typed = '';
  let last = null;
  for (const [index, [name, script]] of SESSION.entries()) {
    if (process.env.KAVRUN2_WEB_TRACE) console.error(`step: ${name}`);
    await typeStep(script, index);
    typed += script;
    if (index === SESSION.length - 1) {
      assert.equal(await exitStatus(page), 0, 'the quit ends with 0');
    } else {
      await waiting(page);
      // The restart after a full-screen save goes on in the same page: the run has not ended.
      const state = await page.evaluate(() => Promise.race(
        [window.kavrun2.exited.then(() => 'ended'), Promise.resolve('running')]));
      assert.equal(state, 'running', `${name}: the run goes on`);
    }
    last = await expectSameAsHeadless(page, typed, name);
  }
  return last;
}

// The run's record so far, as --record writes it.
const record = (page) => page.evaluate(() => window.kavrun2.record());
const withoutClock = (script) => script.replace(/\{Clock:[^}]*\}/g, '');

// The passes run side by side: each has its own browser profile, and pauses take real time.
describe('a whole session', { concurrency: true }, () => {
  test('typed by key events, as the headless host gives it', async () => {
    const context = await site.browser.newContext();
    const page = await openPage(context, site.url);
    let restarted = false;
    page.evaluate(() => window.kavrun2.exited).then(() => {}, () => {});
    await runSession(page, async (script) => {
      await page.locator('#screen').click();
      await pressKeys(page, script);
    });
    restarted = await page.evaluate(() => document.getElementById('again').hidden === false);
    assert.ok(restarted, 'Run again is offered after the quit');
    assert.deepEqual(page.problems, []);
    await context.close();
  });

  test('typed by ?replay= and type(), kept over a reload, downloaded byte for byte', async () => {
    const context = await site.browser.newContext({ acceptDownloads: true });
    const [first, ...rest] = SESSION;
    const page = await openPage(context, `${site.url}?replay=${encodeURIComponent(first[1])}`);
    const last = await runSession(page, async (script, index) => {
      if (index > 0) await page.evaluate((s) => window.kavrun2.type(s), script);
    });
    assert.ok(rest.length > 0);

    // Every file the program saved, also after a reload, equal to the headless host's.
    await page.reload();
    await page.evaluate(() => window.kavrun2.ready);
    await waiting(page);
    const names = await page.evaluate(() => window.kavrun2.files());
    const saved = ['flower.spn', 'picture.0', 'picture.1', 'picture.2', 'picture.3', 'picture.plt'];
    assert.deepEqual([...names].sort(), saved);
    for (const name of saved) {
      const bytes = await page.evaluate((n) => Array.from(window.kavrun2.readFile(n)), name);
      assert.deepEqual(Buffer.from(bytes), readFileSync(join(last.folder, name)), name);
    }

    // The panel's link downloads the file as saved; the set's button downloads its five files
    // as one zip.
    const [download] = await Promise.all([
      page.waitForEvent('download'),
      page.locator('#file-list a', { hasText: 'flower.spn' }).click(),
    ]);
    assert.equal(download.suggestedFilename(), 'flower.spn');
    assert.deepEqual(readFileSync(await download.path()), readFileSync(join(last.folder, 'flower.spn')));
    const [zip] = await Promise.all([
      page.waitForEvent('download'),
      page.locator('#file-list li[data-set="picture"] button', { hasText: '.zip' }).click(),
    ]);
    assert.equal(zip.suggestedFilename(), 'picture.zip');
    const members = readZip(readFileSync(await zip.path()));
    assert.deepEqual(members.map((m) => m.name).sort(), saved.filter((n) => n.startsWith('picture')));
    for (const member of members) {
      assert.deepEqual(Buffer.from(member.bytes), readFileSync(join(last.folder, member.name)));
    }

    // The page's screenshot is the shown page as the headless host writes it; the one for
    // sharing is what kvpic png --4x3 makes of the same screen.
    const [shot] = await Promise.all([page.waitForEvent('download'), page.click('#screenshot')]);
    const png = readIndexedPng(readFileSync(await shot.path()));
    assert.equal(firstDifference(png.pixels, await canvasColours(page)), null);
    assert.deepEqual([...png.chunks.pHYs], [0, 0, 0, 48, 0, 0, 0, 35, 0]);
    const [wideShot] = await Promise.all([page.waitForEvent('download'), page.click('#screenshot-4x3')]);
    const wide = readIndexedPng(readFileSync(await wideShot.path()));
    assert.deepEqual([wide.width, wide.height], [1280, 960]);
    assert.deepEqual([...wide.chunks.pHYs], [0, 0, 0, 1, 0, 0, 0, 1, 0]);
    assert.deepEqual(wide.chunks.PLTE, png.chunks.PLTE);
    assert.deepEqual(wide.pixels, fourByThree(png.pixels));
    assert.deepEqual(wide.pixels, kvpicFourByThree(readFileSync(await shot.path())));
    assert.deepEqual(page.problems, []);
    await context.close();
  });

  test('typed by key events on the real clock: its record replays in the headless host as it ran', async () => {
    const context = await site.browser.newContext();
    const page = await openPage(context, site.url);
    page.evaluate(() => window.kavrun2.exited).then(() => {}, () => {});
    await page.locator('#screen').click();
    for (const [index, [name, script]] of SESSION.entries()) {
      // No clock readings given: the spray's dots come from the clock, and the record keeps them.
      await pressKeys(page, withoutClock(script));
      if (index === SESSION.length - 1) {
        assert.equal(await exitStatus(page), 0, 'the quit ends with 0');
      } else {
        await waiting(page);
      }
      const kept = await record(page);
      const replayed = await expectSameAsHeadless(page, kept, `${name}, replayed from the record`);
      if (index === SESSION.length - 1) assert.equal(replayed.status, 0);
    }
    assert.match(await record(page), /\{Clock:[0-9.]+\}/, 'the spray\'s clock readings are kept');
    assert.deepEqual(page.problems, []);
    await context.close();
  });
});

// The 4 : 3 picture of a screen: each pixel two wide, row y showing screen row
// floor((2y + 1) * 350 / 1920), the one nearest its middle, as the window stretches the screen.
function fourByThree(colours) {
  const out = new Uint8Array(1280 * 960);
  for (let y = 0; y < 960; y++) {
    const source = Math.floor(((2 * y + 1) * 350) / 1920);
    for (let x = 0; x < 1280; x++) out[y * 1280 + x] = colours[source * 640 + (x >> 1)];
  }
  return out;
}

// kvpic's 4 : 3 picture of a screenshot: the screenshot made a full-screen set, then png --4x3.
function kvpicFourByThree(screenshot) {
  const work = mkdtempSync(join(tmpdir(), 'kavrun2-web-kvpic-'));
  writeFileSync(join(work, 'shot.png'), screenshot);
  for (const args of [['full', 'shot.png', 'shot'], ['png', '--4x3', 'shot', 'wide.png']]) {
    const run = spawnSync(KVPIC, args, { cwd: work, encoding: 'utf8' });
    assert.equal(run.status, 0, `kvpic ${args.join(' ')}: ${run.error || run.stderr}`);
  }
  return readIndexedPng(readFileSync(join(work, 'wide.png'))).pixels;
}

// Files made by the headless host, for uploading.
function headlessFiles() {
  const made = headless(SESSION.slice(0, 10).map(([, script]) => script).join(''));
  return made.folder;
}

describe('the folder', () => {
  const setUp = '300\n150\n15\n9\n0\ny';

  test('an uploaded set and an uploaded partial picture load, whatever the case', async () => {
    const made = headlessFiles();
    const context = await site.browser.newContext();
    const page = await openPage(context, site.url);
    const upload = ['flower.spn', 'picture.plt', 'picture.0', 'picture.1', 'picture.2', 'picture.3']
      .map((name) => ({ name: name.toUpperCase(), mimeType: 'application/octet-stream',
                        buffer: readFileSync(join(made, name)) }));
    await page.setInputFiles('#upload', upload);
    await page.waitForFunction(() => window.kavrun2.files().length === 6);
    assert.equal(await page.locator('#file-list li[data-set="PICTURE"]').count(), 1);

    // Dropped files land in the folder too; saves' temporaries and hidden files stay out of the
    // panel; Delete removes a file from the folder and from the storage.
    const dropped = await page.evaluateHandle(() => {
      const transfer = new DataTransfer();
      transfer.items.add(new File([new Uint8Array([1, 2, 3])], 'dropped.spn'));
      return transfer;
    });
    await page.dispatchEvent('body', 'drop', { dataTransfer: dropped });
    await page.waitForFunction(() => window.kavrun2.files().includes('dropped.spn'));
    await page.evaluate(async () => {
      await window.kavrun2.writeFile('.kavrun2-0badc0de.tmp', new Uint8Array([0]));
      await window.kavrun2.writeFile('.hidden', new Uint8Array([0]));
    });
    const listed = await page.locator('#file-list a').allTextContents();
    assert.deepEqual(listed.sort(), [...upload.map((f) => f.name), 'dropped.spn'].sort());
    await page.locator('#file-list li', { hasText: 'dropped.spn' }).getByRole('button', { name: 'Delete' }).click();
    await page.waitForFunction(() => !window.kavrun2.files().includes('dropped.spn'));

    const folder = mkdtempSync(join(tmpdir(), 'kavrun2-web-upload-'));
    for (const file of upload) writeFileSync(join(folder, file.name), file.buffer);
    const partial = `${setUp}pflower\n30\n20\n`;
    await page.evaluate((s) => window.kavrun2.type(s), partial);
    await waiting(page);
    await expectSameAsHeadless(page, partial, 'partial load', { folder });

    await page.evaluate(() => window.kavrun2.type('{Ctrl+Break}'));
    await waiting(page);
    await page.evaluate(() => window.kavrun2.type(' '));
    assert.equal(await exitStatus(page), 1);
    await page.click('#again');
    await page.evaluate(() => window.kavrun2.ready);
    const full = `${setUp}fpicture\n`;
    await page.evaluate((s) => window.kavrun2.type(s), full);
    await waiting(page);
    const expected = headless(full, { folder });
    assert.equal(firstDifference(await canvasColours(page), expected.colours), null, 'full load');
    await context.close();
  });

  test('a save the browser has no room for says Disk full', async () => {
    const context = await site.browser.newContext();
    const page = await openPage(context, site.url);
    await page.evaluate(() => {
      IDBObjectStore.prototype.put = function put() {
        throw new DOMException('no room', 'QuotaExceededError');
      };
    });
    await page.evaluate((s) => window.kavrun2.type(s),
                        '300\n150\n15\n9\n0\nn\ns1n33333mbfull\n');
    await waiting(page);
    const text = await transcript(page);
    assert.match(text, /Disk full/);
    assert.doesNotMatch(text, /Done!!!/);
    await context.close();
  });

  test('one tab at a time has the folder; a second one may take it over', async () => {
    const context = await site.browser.newContext();
    const first = await openPage(context, site.url);
    const second = await context.newPage();
    await second.goto(site.url);
    await second.waitForSelector('#notice:not([hidden])');
    await second.click('#notice-button');
    await second.evaluate(() => window.kavrun2.ready);
    await first.waitForSelector('#notice:not([hidden])');
    await context.close();
  });
});

describe('the page', () => {
  const setUp = '300\n150\n15\n9\n0\nn\n';

  test('the record names every key the browser types as the replay scripts name it', async () => {
    // The browser's key and what the record writes for it.
    const typed = [
      ['ArrowUp', '{Up}'], ['ArrowDown', '{Down}'], ['ArrowLeft', '{Left}'],
      ['ArrowRight', '{Right}'], ['Home', '{Home}'], ['End', '{End}'], ['PageUp', '{PgUp}'],
      ['PageDown', '{PgDn}'], ['Insert', '{Ins}'], ['Delete', '{Del}'], ['Tab', '{Tab}'],
      ['Backspace', '{Backspace}'], ['Escape', '{Esc}'], ['Enter', '\n'], ['NumpadEnter', '\n'],
      ['Numpad5', '5'], ['Digit5', '5'], ['F1', '{F1}'], ['F2', '{F2}'], ['F3', '{F3}'],
      ['F4', '{F4}'], ['F5', '{F5}'], ['F6', '{F6}'], ['F7', '{F7}'], ['F8', '{F8}'],
      ['F9', '{F9}'], ['F10', '{F10}'], ['F11', '{F11}'], ['F12', '{F12}'],
      ['Control+Pause', '{Ctrl+Break}'],
    ];
    const context = await site.browser.newContext();
    const page = await openPage(context, site.url);
    await page.evaluate((s) => window.kavrun2.type(s), setUp);
    await waiting(page);
    await page.locator('#screen').click();
    // One at a time, each taken before the next comes, so that none is thrown away unread.
    for (const [key] of typed) {
      await page.keyboard.press(key);
      await waiting(page);
    }
    assert.equal(withoutClock(await record(page)), setUp + typed.map(([, text]) => text).join(''));
    assert.deepEqual(page.problems, []);
    await context.close();
  });

  test('the on-screen keys type what the keys type', async () => {
    const context = await site.browser.newContext();
    const page = await openPage(context, site.url);
    // The answers through the phone's text field, the rest by the buttons.
    for (const answer of ['300', '150', '15', '9', '0', 'n']) {
      await page.locator('#typing').focus();
      await page.keyboard.type(answer);
      await page.keyboard.press('Enter');
    }
    const buttons = ['8', '8', '9', '6', '3', '2', '1', '4', '7', 'c', 'n', 'n', 'y', '6', '6',
                     's', '9', '9', 'l', '3', '3', '3', 'k', 'Backspace', 'b', 'Enter', '1', '2',
                     'Enter', 'q', 'q', 'Escape', 'Enter'];
    for (const key of buttons) await page.click(`#pad button[data-key="${key}"]`);
    await waiting(page);
    await expectSameAsHeadless(page, `${setUp}889632147cnny66s99l333k{Backspace}b\n12\nqq{Esc}\n`,
                               'on-screen keys');
    await context.close();
  });

  test('the canvas keeps the keys, names the mode, and idles', async () => {
    const context = await site.browser.newContext();
    const page = await openPage(context, site.url);
    await page.evaluate((s) => window.kavrun2.type(s), setUp);
    await waiting(page);
    assert.equal(await page.title(), 'KAVRUN2 \u2014 drawing');
    await page.keyboard.press('s');
    await waiting(page);
    assert.equal(await page.title(), 'KAVRUN2 \u2014 Special Menu');

    // Keys the program reads, which browsers act on elsewhere, do nothing else here (keys.test.js
    // has the ones the browser keeps); Shift+Tab leaves the canvas.
    const before = page.url();
    for (const key of ['Backspace', 'Tab', '/', "'", 'Space']) {
      await page.keyboard.press(key);
    }
    await waiting(page);
    assert.equal(page.url(), before);
    assert.equal(await page.evaluate(() => document.activeElement.id), 'screen');
    await page.keyboard.press('Shift+Tab');
    assert.notEqual(await page.evaluate(() => document.activeElement.id), 'screen');

    // Waiting for a key costs the page's main thread (almost) nothing.
    const session = await context.newCDPSession(page);
    await session.send('Performance.enable');
    const busy = async () => {
      const { metrics } = await session.send('Performance.getMetrics');
      return metrics.find((m) => m.name === 'TaskDuration').value;
    };
    const start = await busy();
    const startedAt = Date.now();
    await new Promise((resolve) => setTimeout(resolve, 3000));
    const share = (await busy() - start) / ((Date.now() - startedAt) / 1000);
    assert.ok(share < 0.01, `the idle page kept the main thread ${(share * 100).toFixed(2)} % busy`);
    await context.close();
  });
});
