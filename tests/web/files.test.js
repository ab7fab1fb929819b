// The files panel: Delete can be undone for a while, an added file asks before it replaces one of
// the same name, and a full-screen set downloads as one zip. The Undo's time runs on the test's
// clock (Playwright's), not by waiting. Run as page.test.js is.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { describe, test } from 'node:test';

import { openPage, readZip, siteAndBrowser } from './harness.js';

const site = siteAndBrowser();

const files = async (page) => [...await page.evaluate(() => window.kavrun2.files())].sort();
const readFile = async (page, name) => Buffer.from(
  await page.evaluate((n) => Array.from(window.kavrun2.readFile(n)), name));
const writeFile = (page, name, bytes) => page.evaluate(
  ([n, b]) => window.kavrun2.writeFile(n, new Uint8Array(b)), [name, [...bytes]]);
const focused = (page) => page.evaluate(() => document.activeElement.textContent ||
                                              document.activeElement.id);

// A full-screen set by its names, with bytes of its own in each file.
const SET = ['picture.plt', 'picture.0', 'picture.1', 'picture.2', 'picture.3'];
async function writeSet(page, names) {
  for (const [index, name] of names.entries()) {
    await writeFile(page, name, Buffer.from(`${name}: ${'x'.repeat(100 * index)}`));
  }
}

// The page on the test's clock, paused, so that nothing of the page's own times runs by itself.
async function pageOnClock(time) {
  const context = await site.browser.newContext({ timezoneId: 'UTC', acceptDownloads: true });
  await context.clock.install({ time: time - 60000 });
  const page = await openPage(context, site.url);
  await page.evaluate(() => window.kavrun2.waiting());
  await page.clock.pauseAt(time);
  return { context, page };
}

describe('the files panel', () => {
  test('Delete offers Undo for eight seconds: undone the files stay, else they go', async () => {
    const { context, page } = await pageOnClock(Date.UTC(2024, 4, 17, 13, 45, 0));
    await writeSet(page, SET);
    await writeFile(page, 'single.spn', [1, 2, 3]);
    const note = page.locator('#files .files-note');
    const setRow = page.locator('#file-list li[data-set="picture"]');

    // By the keyboard: the set leaves the list at once, and the keys are at Undo.
    await setRow.getByRole('button', { name: 'Delete' }).focus();
    await page.keyboard.press('Enter');
    assert.equal(await setRow.count(), 0);
    assert.equal(await note.locator('span').textContent(),
                 'Deleted the full-screen picture \u201cpicture\u201d (5 files).');
    assert.equal(await focused(page), 'Undo');
    await page.clock.runFor(7000);
    await page.keyboard.press('Enter');
    assert.equal(await setRow.count(), 1);
    assert.equal(await note.textContent(), 'Kept the full-screen picture \u201cpicture\u201d (5 files).');
    await page.clock.runFor(20000);
    assert.deepEqual(await files(page), [...SET, 'single.spn'].sort());

    // By the pointer: the keys go back to the program; the file goes when Undo's time is up.
    await page.locator('#file-list li', { hasText: 'single.spn' })
      .getByRole('button', { name: 'Delete' }).click();
    assert.equal(await focused(page), 'screen');
    assert.equal(await page.locator('#file-list li', { hasText: 'single.spn' }).count(), 0);
    await page.clock.runFor(7900);
    assert.ok((await files(page)).includes('single.spn'), 'kept until the time is up');
    await page.clock.runFor(200);
    await page.waitForFunction(() => !window.kavrun2.files().includes('single.spn'));
    assert.equal(await note.getByRole('button').count(), 0);

    // A second Delete ends the first one's Undo: the first set goes at once.
    await writeSet(page, ['other.plt', 'other.0', 'other.1', 'other.2', 'other.3']);
    await setRow.getByRole('button', { name: 'Delete' }).click();
    await page.locator('#file-list li[data-set="other"]').getByRole('button', { name: 'Delete' })
      .click();
    await page.waitForFunction(() => !window.kavrun2.files().includes('picture.plt'));
    await note.getByRole('button', { name: 'Undo' }).click();

    // What was kept is in the storage: a reload has it.
    await page.clock.resume();
    await page.reload();
    await page.evaluate(() => window.kavrun2.ready);
    assert.deepEqual(await files(page), ['other.0', 'other.1', 'other.2', 'other.3', 'other.plt']);
    assert.deepEqual(page.problems, []);
    await context.close();
  });

  test('an added file of a name that is there asks first: Skip keeps it, Replace takes the new', async () => {
    const context = await site.browser.newContext();
    const page = await openPage(context, site.url);
    await page.evaluate(() => window.kavrun2.waiting());
    await writeFile(page, 'flower.spn', [1, 2, 3]);
    await writeFile(page, 'other.spn', [4, 5, 6]);
    const question = page.locator('#files .files-question');
    const upload = (batch) => page.setInputFiles('#upload', batch.map(([name, bytes]) => (
      { name, mimeType: 'application/octet-stream', buffer: Buffer.from(bytes) })));
    const status = () => page.locator('#status').textContent();

    // Names compare as the folder finds them, whatever their case; one question a file.
    await upload([['FLOWER.SPN', [9, 9]], ['new.spn', [8]], ['other.spn', [7, 7]]]);
    await question.waitFor();
    assert.equal(await question.locator('p').textContent(),
                 '\u201cflower.spn\u201d is in your pictures already. Replace it with the ' +
                 '\u201cFLOWER.SPN\u201d you are adding? One more of the files you are adding ' +
                 'is there too.');
    assert.deepEqual(await question.getByRole('button').allTextContents(),
                     ['Replace', 'Skip', 'Replace all', 'Skip all']);
    assert.equal(await focused(page), 'Skip');
    await page.keyboard.press('Enter');
    await question.getByText('\u201cother.spn\u201d is in your pictures already').waitFor();
    assert.deepEqual(await question.getByRole('button').allTextContents(), ['Replace', 'Skip']);
    await question.getByRole('button', { name: 'Replace', exact: true }).click();
    await page.waitForFunction(() => /^Added/.test(document.getElementById('status').textContent));
    assert.equal(await status(), 'Added 2 files. Replaced \u201cother.spn\u201d. Skipped 1, as ' +
                 'you asked: \u201cFLOWER.SPN\u201d.');
    assert.equal(await question.isHidden(), true);
    assert.deepEqual(await files(page), ['flower.spn', 'new.spn', 'other.spn']);
    assert.deepEqual(await readFile(page, 'flower.spn'), Buffer.from([1, 2, 3]));
    assert.deepEqual(await readFile(page, 'other.spn'), Buffer.from([7, 7]));

    // Replace all: the files added take the place of the old ones, under their own names. The
    // status of the upload before says "Added" too: it goes first.
    await page.evaluate(() => { document.getElementById('status').textContent = ''; });
    await upload([['FLOWER.SPN', [9, 9]], ['Other.Spn', [6]]]);
    await question.getByRole('button', { name: 'Replace all' }).click();
    await page.waitForFunction(() => /^Added/.test(document.getElementById('status').textContent));
    assert.deepEqual(await files(page), ['FLOWER.SPN', 'Other.Spn', 'new.spn']);
    assert.deepEqual(await readFile(page, 'FLOWER.SPN'), Buffer.from([9, 9]));
    await page.reload();
    await page.evaluate(() => window.kavrun2.ready);
    assert.deepEqual(await files(page), ['FLOWER.SPN', 'Other.Spn', 'new.spn']);
    assert.deepEqual(page.problems, []);
    await context.close();
  });

  test('a full-screen set downloads as one zip of its files as they are', async () => {
    const when = Date.UTC(2031, 11, 30, 23, 58, 47);
    const { context, page } = await pageOnClock(when);
    const names = ['Blume \u00e4.PLT', 'Blume \u00e4.0', 'blume \u00e4.1', 'Blume \u00e4.2',
                   'Blume \u00e4.3'];
    await writeSet(page, names);
    // A plane file's size, with every byte value in it.
    await writeFile(page, names[1], Buffer.from({ length: 28007 }, (_, i) => (i * 7) & 0xff));
    const [download] = await Promise.all([
      page.waitForEvent('download'),
      page.locator('#file-list li[data-set="Blume \u00e4"]').getByRole('button', { name: '.zip' })
        .click(),
    ]);
    assert.equal(download.suggestedFilename(), 'Blume \u00e4.zip');
    const members = readZip(readFileSync(await download.path()));
    assert.deepEqual(members.map((m) => m.name).sort(), [...names].sort());
    for (const member of members) {
      assert.deepEqual(Buffer.from(member.bytes), await readFile(page, member.name), member.name);
      // MS-DOS's local time of the download, in two-second steps.
      assert.equal(member.date, ((2031 - 1980) << 9) | (12 << 5) | 30);
      assert.equal(member.time, (23 << 11) | (58 << 5) | (47 >> 1));
    }
    assert.deepEqual(page.problems, []);
    await context.close();
  });
});
