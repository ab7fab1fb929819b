// Share: a link whose fragment carries the session, opened in a fresh browser profile, plays it
// again pixel for pixel, in a folder of its own, at the pace the viewer sets; a link that is
// damaged, too long or hostile is refused with the reason, and runs and keeps nothing.
import assert from 'node:assert/strict';
import { randomBytes } from 'node:crypto';
import { readFileSync, readdirSync } from 'node:fs';
import { join } from 'node:path';
import { deflateSync } from 'node:zlib';
import { describe, test } from 'node:test';

import {
  ROOT, canvasColours, firstDifference, headless, openPage, siteAndBrowser, transcript, waiting,
} from './harness.js';
import { SESSION } from './session.js';

const site = siteAndBrowser();

const FIRST_PICTURE = readFileSync(join(ROOT, 'docs/screenshots/first-picture.replay'), 'latin1');
// The first picture drawn over a full-screen set loaded at the start.
const WITH_SET = FIRST_PICTURE.replace('1\nn\n', '1\ny\nfpicture\n');
const SET = ['picture.plt', 'picture.0', 'picture.1', 'picture.2', 'picture.3'];

// The set as the headless host saves it, after the first steps of the whole session, and the
// folder it is in.
function savedSet() {
  const upTo = SESSION.findIndex(([name]) => name === 'full-screen save and restart');
  const { folder } = headless(`${SESSION.slice(0, upTo + 1).map(([, keys]) => keys).join('')}qy\n`);
  return {
    folder,
    set: new Map(readdirSync(folder).filter((name) => SET.includes(name))
      .map((name) => [name, readFileSync(join(folder, name))])),
  };
}

const type = async (page, script) => {
  await page.evaluate((s) => window.kavrun2.type(s), script);
  await waiting(page);
};
const writeFile = (page, name, bytes) => page.evaluate(
  ([n, b]) => window.kavrun2.writeFile(n, new Uint8Array(b)), [name, [...bytes]]);
const share = (page) => page.evaluate(() => window.kavrun2.share());

// What the browser's storage holds of the viewer's own folder, read past the page.
const storedFolder = (page) => page.evaluate(() => new Promise((resolve, reject) => {
  const request = indexedDB.open('kavrun2', 1);
  request.onupgradeneeded = () => request.result.createObjectStore('files');
  request.onerror = () => reject(request.error);
  request.onsuccess = () => {
    const transaction = request.result.transaction('files', 'readonly');
    const keys = transaction.objectStore('files').getAllKeys();
    const values = transaction.objectStore('files').getAll();
    transaction.oncomplete = () => {
      request.result.close();
      resolve(Object.fromEntries(keys.result.map((name, i) => [name, [...values.result[i].bytes]])));
    };
  };
}));

// The keys of the run that the page keeps for a Continue.
const keptKeys = (page) => page.evaluate(() => new Promise((resolve) => {
  const request = indexedDB.open('kavrun2-session');
  request.onsuccess = () => {
    const database = request.result;
    if (!database.objectStoreNames.contains('chunks')) {
      database.close();
      resolve(0);
      return;
    }
    const transaction = database.transaction('chunks', 'readonly');
    const chunks = transaction.objectStore('chunks').getAll();
    transaction.oncomplete = () => {
      database.close();
      resolve(chunks.result.at(-1)?.keys ?? 0);
    };
  };
}));
const playedKeys = (page) => page.evaluate(
  () => Number(document.getElementById('playback-keys').dataset.keys));
const pressed = (page) => page.evaluate(() => [...document.querySelectorAll('#playback button')]
  .filter((button) => button.getAttribute('aria-pressed') === 'true').map((button) => button.id));

async function sameAs(page, original, what) {
  assert.equal(firstDifference(await canvasColours(page), original.colours), null,
               `${what}: the canvas differs`);
  assert.equal(await transcript(page), original.transcript, `${what}: the transcript differs`);
}

// A session drawn in a profile of its own: its link, canvas and transcript.
async function drawnSession(script, files = new Map()) {
  const context = await site.browser.newContext();
  try {
    const page = await openPage(context, site.url);
    for (const [name, bytes] of files) await writeFile(page, name, bytes);
    await type(page, script);
    return { link: await share(page), colours: await canvasColours(page),
             transcript: await transcript(page) };
  } finally {
    await context.close();
  }
}

test('a shared drawing plays again in a fresh profile, in its own folder', async () => {
  const { folder, set } = savedSet();
  const original = await drawnSession(WITH_SET, set);
  assert.ok(original.link.startsWith(`${site.url}#session=`), original.link.slice(0, 80));
  assert.match(original.link.slice(site.url.length + 9), /^[A-Za-z0-9_-]+$/, 'base64url, unpadded');
  assert.equal(firstDifference(original.colours, headless(WITH_SET, { folder }).colours), null,
               'the session loaded the set');
  assert.notEqual(firstDifference(original.colours, headless(FIRST_PICTURE).colours), null,
                  'the set shows under the first picture');

  const viewer = await site.browser.newContext();
  try {
    // The viewer's own: a picture, and a run not ended, which a Continue would offer.
    const own = await openPage(viewer, site.url);
    const mine = randomBytes(300);
    await writeFile(own, 'mine.spn', mine);
    await type(own, '300\n');
    while (await keptKeys(own) !== 4) await new Promise((resolve) => setTimeout(resolve, 100));
    await own.close();

    const page = await openPage(viewer, original.link);
    assert.equal(await page.locator('#resume').isVisible(), false, 'no Continue offered');
    await page.click('#play-end');
    await waiting(page);
    await sameAs(page, original, 'played to the end');
    assert.deepEqual((await page.evaluate(() => window.kavrun2.files())).sort(), [...SET].sort(),
                     'the link\'s folder holds the set it loaded');
    assert.equal(await page.locator('#playback').isVisible(), false, 'the keyboard is handed over');
    assert.deepEqual(await storedFolder(page), { 'mine.spn': [...mine] },
                     'the viewer\'s own folder is as it was');

    // A picture leaves the link's folder only when asked, as an upload would come.
    const setRow = page.locator('#file-list li[data-set="picture"]');
    await setRow.getByRole('button', { name: 'Copy picture to my pictures' }).click();
    await page.waitForFunction(() => document.querySelectorAll('#own-file-list li').length > 5);
    const copied = await storedFolder(page);
    assert.deepEqual(Object.keys(copied).sort(), ['mine.spn', ...SET].sort());
    for (const name of SET) assert.deepEqual(copied[name], [...set.get(name)], name);
    await setRow.getByRole('button', { name: 'Copy picture to my pictures' }).click();
    await page.locator('#own-files .files-question').getByRole('button', { name: 'Skip all' })
      .click();
    await page.waitForFunction(() => document.getElementById('status').textContent.includes('Skipped'));
    assert.deepEqual(await storedFolder(page), copied, 'Skip leaves the viewer\'s files');
    assert.deepEqual(page.problems, []);
    await page.close();

    const again = await viewer.newPage();
    await again.goto(site.url);
    await again.locator('#resume').waitFor();
    assert.match(await again.locator('#resume-text').textContent(), /did not end: 4 keys/,
                 'the viewer\'s unfinished run is kept as it was');
  } finally {
    await viewer.close();
  }
});

test('the pace: paused, the keys stand still; at a rate they go on; the viewer\'s keys wait', async () => {
  const script = `300\n150\n15\n9\n0\nn\n${'6'.repeat(300)}${'2'.repeat(300)}`;
  const original = await drawnSession(script);
  const context = await site.browser.newContext();
  try {
    const page = await openPage(context, original.link);
    assert.deepEqual(await pressed(page), ['play-100'], 'it starts at 100 keys a second');
    await page.click('#play-pause');
    assert.deepEqual(await pressed(page), ['play-pause']);
    await page.waitForFunction(() => document.getElementById('playback').dataset.waiting === 'true');
    const held = await playedKeys(page);
    assert.ok(held < 600, `the record is not over: ${held}`);
    await page.keyboard.press('c');  // the viewer's, during the playback: it goes nowhere
    await new Promise((resolve) => setTimeout(resolve, 300));
    assert.equal(await playedKeys(page), held, 'paused, no key goes');

    await page.click('#play-1000');
    assert.deepEqual(await pressed(page), ['play-1000']);
    await page.waitForFunction((before) => Number(
      document.getElementById('playback-keys').dataset.keys) > before, held);
    await page.click('#play-end');
    await waiting(page);
    await sameAs(page, original, 'played on after the pause');
  } finally {
    await context.close();
  }
});

// Links made by hand: the container of the page's Share.
function container({ magic = 'KVRS', version = 1, record = '', files = [] } = {}) {
  const number = (value) => {
    const field = Buffer.alloc(4);
    field.writeUInt32LE(value);
    return field;
  };
  const parts = [Buffer.from(magic, 'latin1'), Buffer.from([version]),
                 number(Buffer.byteLength(record)), Buffer.from(record), number(files.length)];
  for (const { name, bytes } of files) {
    parts.push(number(Buffer.byteLength(name)), Buffer.from(name), number(bytes.length), bytes);
  }
  return Buffer.concat(parts);
}
const linkOf = (bytes) => deflateSync(bytes).toString('base64url');

describe('a link is refused, saying why, and runs and keeps nothing', () => {
  const good = container({ record: '300\n', files: [{ name: 'a.spn', bytes: Buffer.from('x') }] });
  const cases = [
    ['not base64url', '@@not*base64', /not base64url text/],
    ['not deflated', randomBytes(64).toString('base64url'), /does not inflate/],
    ['cut short inside its deflate', linkOf(good).slice(0, 12), /does not inflate/],
    ['another container', linkOf(container({ magic: 'ABCD' })), /no KAVRUN2 session/],
    ['a later version', linkOf(container({ version: 2 })), /version is 2/],
    ['a deflate bomb', linkOf(Buffer.alloc(40 << 20)), /more than 32 MiB/],
    ['fields cut short', linkOf(good.subarray(0, good.length - 1)), /cut short/],
    ['more after its files', linkOf(Buffer.concat([good, Buffer.from([0])])), /goes on after/],
    ['a folder in a name', linkOf(container({ files: [{ name: '../x.spn', bytes: Buffer.from('x') }] })),
     /\u201c\.\.\/x\.spn\u201d has a folder separator/],
    ['a name of the disk\'s own', linkOf(container({
      files: [{ name: '.kavrun2-journal', bytes: Buffer.from('x') }] })), /KAVRUN2 keeps for its own/],
    ['a name twice', linkOf(container({ files: [{ name: 'a.spn', bytes: Buffer.from('x') },
                                                 { name: 'A.SPN', bytes: Buffer.from('y') }] })),
     /twice/],
    ['a record that is not text', linkOf(container({ record: '\u00ff' }).fill(0xff, 9, 11)),
     /record is not UTF-8/],
    ['over 1 MiB', 'A'.repeat((1 << 20) + 1), /1,048,577 characters long/],
  ];
  for (const [what, data, reason] of cases) {
    test(what, async () => {
      const context = await site.browser.newContext();
      try {
        const page = await context.newPage();
        await page.goto(`${site.url}#session=${data}`);
        const notice = page.locator('#notice-text');
        await notice.waitFor();
        assert.match(await notice.textContent(), reason);
        assert.match(await notice.textContent(), /^This link cannot be opened: .*Nothing in it was run or kept\.$/);
        assert.equal(await page.evaluate(() => window.kavrun2), undefined, 'no program runs');
        assert.deepEqual(await page.evaluate(async () => (await indexedDB.databases()).map(
          (database) => database.name)), [], 'nothing is kept');
      } finally {
        await context.close();
      }
    });
  }

  test('a record that is no replay script is the host\'s to refuse before the program runs', async () => {
    const context = await site.browser.newContext();
    try {
      const page = await context.newPage();
      await page.goto(`${site.url}#session=${linkOf(container({ record: '300\n{Nope}' }))}`);
      await page.waitForFunction(() => window.kavrun2);
      const status = await page.evaluate(() => window.kavrun2.exited);
      assert.equal(status, 2);
      assert.match(await page.locator('#status').textContent(), /^replay:2: unknown key name/);
      assert.equal(await transcript(page), '', 'the program did not start');
    } finally {
      await context.close();
    }
  });

  test('a drawing whose link would pass 1 MiB gets none, and the page says how long', async () => {
    const context = await site.browser.newContext();
    try {
      const page = await openPage(context, site.url);
      await writeFile(page, 'noise.spn', randomBytes(900_000));
      await type(page, '300\n150\n14\n15\n1\ny\npnoise\n30\n20\n');
      await assert.rejects(share(page), /No link: it would be 1,[0-9]{3},[0-9]{3} characters long, more than the 1,048,576/);
      await page.click('#share');
      await page.waitForFunction(() => document.getElementById('status').textContent.startsWith('No link'));
      assert.equal(await page.locator('#share-link').isVisible(), false);
    } finally {
      await context.close();
    }
  });
});

// A record may type a name that climbs out of the link's folder to the viewer's own, beside it.
test('a link\'s program reaches no file outside its own folder', async () => {
  const picture = readFileSync(join(headless('300\n150\n14\n15\n1\nn\nsn3333mba\n').folder, 'a.spn'));
  const record = '300\n150\n14\n15\n1\ny\np..\\kavrun2\\mine\nx\nsn3333mb..\\kavrun2\\mine\n';
  const link = `${site.url}#session=${linkOf(container({
    record, files: [{ name: 'a.spn', bytes: picture }] }))}`;
  const context = await site.browser.newContext();
  try {
    const own = await openPage(context, site.url);
    const mine = randomBytes(300);
    await writeFile(own, 'mine.spn', mine);
    await own.close();

    const page = await openPage(context, link);
    await page.click('#play-end');
    await waiting(page);
    const text = await transcript(page);
    assert.match(text, /\? \.\.\\kavrun2\\mine\nAn error has occured\./, 'the load found nothing');
    assert.match(text, /Picture name or X to exit\? \.\.\\kavrun2\\mine\nPath\/File access error/,
                 'the save was refused');
    // Copying stores the viewer's folder as memory holds it: nothing of the link's is in it.
    await page.locator('#file-list li').filter({ hasText: 'a.spn' })
      .getByRole('button', { name: /Copy/ }).click();
    await page.waitForFunction(() => document.querySelectorAll('#own-file-list li').length === 2);
    assert.deepEqual(await storedFolder(page), { 'a.spn': [...picture], 'mine.spn': [...mine] });
  } finally {
    await context.close();
  }
});
