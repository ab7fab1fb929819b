// What the page trusts of what comes from elsewhere: uploaded and dropped files, a journal planted
// in the folder, a second tab in a browser without Web Locks, and anything the site did not serve
// itself (its Content-Security-Policy). Run as page.test.js is.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, test } from 'node:test';

import {
  ROOT, SITE, expectSameAsHeadless, headless, openPage, serveSite, siteAndBrowser, transcript,
  waiting
} from './harness.js';
import { SESSION } from './session.js';

const site = siteAndBrowser();

const setUp = '300\n150\n15\n9\n0\nn\n';
const files = (page) => page.evaluate(() => window.kavrun2.files());
const readFile = async (page, name) => Buffer.from(
  await page.evaluate((n) => Array.from(window.kavrun2.readFile(n)), name));
const writeFile = (page, name, bytes) => page.evaluate(
  ([n, b]) => window.kavrun2.writeFile(n, new Uint8Array(b)), [name, [...bytes]]);
const statusText = (page) => page.locator('#status').textContent();

// Whether a promise of the page has settled by now.
const settled = (page, what) => page.evaluate((w) => Promise.race(
  [window.kavrun2[w].then(() => true), new Promise((resolve) => setTimeout(() => resolve(false)))]),
  what);

// The longest name the program can type at a prompt.
const LONGEST = 'n'.repeat(255);

describe('uploads', () => {
  const NOT_A_NAME = 'is not a file name';
  const SEPARATOR = 'has a folder separator (/ or \\) in its name';
  const CONTROL = 'has a control character in its name';
  const BIDI = 'has a text-direction control in its name';
  const OWN = 'has a name that KAVRUN2 keeps for its own files';
  const LONG = 'has a longer name than KAVRUN2 can type (255 characters and an extension)';
  const quoted = (text) => `\u201c${text}\u201d`;
  const cut = (length) => `${quoted(`${'n'.repeat(40)}\u2026`)} (${length} characters)`;
  // name, as the status shows it (when not as it is, in quotes), and the reason given
  const refused = [
    ['.', null, NOT_A_NAME],
    ['..', null, NOT_A_NAME],
    ['x/', null, SEPARATOR],
    ['a/b.spn', null, SEPARATOR],
    ['a\\b.spn', null, SEPARATOR],
    ['/etc.spn', null, SEPARATOR],
    ['tab\there.spn', quoted('tab<U+0009>here.spn'), CONTROL],
    ['new\nline.spn', quoted('new<U+000A>line.spn'), CONTROL],
    ['esc\u001b.spn', quoted('esc<U+001B>.spn'), CONTROL],
    ['del\u007f.spn', quoted('del<U+007F>.spn'), CONTROL],
    ['nel\u0085.spn', quoted('nel<U+0085>.spn'), CONTROL],
    ['csi\u009b.spn', quoted('csi<U+009B>.spn'), CONTROL],
    ['evil\u202egnp.spn', quoted('evil<U+202E>gnp.spn'), BIDI],
    ['lre\u202a.spn', quoted('lre<U+202A>.spn'), BIDI],
    ['lri\u2066.spn', quoted('lri<U+2066>.spn'), BIDI],
    ['pdi\u2069.spn', quoted('pdi<U+2069>.spn'), BIDI],
    ['lrm\u200e.spn', quoted('lrm<U+200E>.spn'), BIDI],
    ['rlm\u200f.spn', quoted('rlm<U+200F>.spn'), BIDI],
    ['alm\u061c.spn', quoted('alm<U+061C>.spn'), BIDI],
    ['.kavrun2-0badc0de.tmp', null, OWN],
    ['.kavrun2-0badc0de.old', null, OWN],
    ['.pic.kavrun2-journal', null, OWN],
    ['.PIC.KAVRUN2-JOURNAL', null, OWN],
    ['pic.kavrun2-journal', null, OWN],
    [`${LONGEST}n`, cut(256), LONG],
    [`${LONGEST}n.spn`, cut(260), LONG],
    [`${LONGEST}.spnx`, cut(260), LONG],
  ];
  // Names that come close to a refused one and are pictures all the same.
  const added = ['good.spn', 'Blume \u00e4\u00f6\u00fc.spn', 'with spaces.spn', '.hidden',
                 'pic.kavrun2-journal.spn', 'kavrun2-0badc0de.tmp', `${LONGEST}.spn`,
                 `${LONGEST}.plt`, `${LONGEST}.3`, LONGEST];

  test('a mixed batch: the good ones are added, each bad one is named with its reason', async () => {
    const context = await site.browser.newContext();
    const page = await openPage(context, site.url);

    // The longest name the program can type: of 256 letters typed at the region save's prompt it
    // keeps 255, and saves under them with its extension.
    await page.evaluate((s) => window.kavrun2.type(s), `${setUp}s1n33333mb${LONGEST}n\n`);
    await waiting(page);
    assert.deepEqual(await files(page), [`${LONGEST}.spn`]);

    const bytesOf = (index) => Buffer.from([index, 0x55, index ^ 0xff]);
    const batch = [...added, ...refused.map(([name]) => name)]
      .map((name, index) => ({ name, index }))
      .sort((a, b) => (a.index * 7) % 37 - (b.index * 7) % 37)  // the bad ones among the good
      .map(({ name, index }) => ({ name, mimeType: 'application/octet-stream',
                                   buffer: bytesOf(index) }));
    // The saved one is there already: the panel asks before it is replaced.
    await page.setInputFiles('#upload', batch);
    await page.locator('#files .files-question').getByRole('button', { name: 'Replace', exact: true })
      .click();
    await page.waitForFunction(() => /^Added/.test(document.getElementById('status').textContent));

    assert.deepEqual([...await files(page)].sort(), [...added].sort());
    for (const [index, name] of added.entries()) {
      assert.deepEqual(await readFile(page, name), bytesOf(index), name);
    }
    const status = await statusText(page);
    assert.ok(status.startsWith(`Added ${added.length} files. Replaced ${cut(259)}. ` +
                                `Refused ${refused.length}: `), status);
    for (const [name, shown, reason] of refused) {
      assert.ok(status.includes(`${shown ?? quoted(name)} ${reason}`),
                `the status names ${JSON.stringify(name)}: ${status}`);
    }
    assert.doesNotMatch(status, /[\p{Cc}\u061c\u200e\u200f\u202a-\u202e\u2066-\u2069]/u);

    // What was added is kept, and nothing else. The run that saved is offered to continue.
    await page.reload();
    await page.click('#start-afresh');
    await page.evaluate(() => window.kavrun2.ready);
    assert.deepEqual([...await files(page)].sort(), [...added].sort());
    assert.deepEqual(page.problems, []);
    await context.close();
  });

  test('a dropped file that cannot be read is named, and the rest are added', async () => {
    const context = await site.browser.newContext();
    const page = await openPage(context, site.url);
    await page.evaluate(() => {
      const file = (name) => new File([new Uint8Array([1, 2, 3])], name);
      const broken = file('broken.spn');
      broken.arrayBuffer = () => Promise.reject(new DOMException('gone', 'NotReadableError'));
      const drop = new Event('drop', { bubbles: true, cancelable: true });
      Object.defineProperty(drop, 'dataTransfer', {
        value: { files: [file('first.spn'), broken, file('..'), file('last.spn')] },
      });
      document.body.dispatchEvent(drop);
    });
    await page.waitForFunction(() => /^Added/.test(document.getElementById('status').textContent));
    assert.equal(await statusText(page), 'Added 2 files. Refused 2: \u201cbroken.spn\u201d could ' +
                 'not be read; \u201c..\u201d is not a file name.');
    assert.deepEqual([...await files(page)].sort(), ['first.spn', 'last.spn']);
    assert.deepEqual(page.problems, []);
    await context.close();
  });
});

describe('a planted journal', () => {
  // A journal of the set "pic" as an old program wrote them, unsigned, naming the folder's
  // pictures and the page's own program file (by its path and by a way out of the folder) as
  // the files to remove, or to put in place, when the set is next saved.
  const journals = [
    ['prepared', [
      'kavrun2 journal 1',
      'file\tflower.spn\tpic.0\tpicture.0\told',
      'file\t/program/kavrun2.exe\tpic.1\tpicture.plt\told',
      'file\t../program/kavrun2.exe\tpic.2\t/kavrun2/picture.1\tnew',
      'prepared',
    ]],
    ['committed', [
      'kavrun2 journal 1',
      'file\tflower.spn\tpicture.0\tpicture.1\told',
      'file\tpicture.2\t/program/kavrun2.exe\tpicture.plt\told',
      'file\tpicture.3\t../program/kavrun2.exe\t/kavrun2/picture.0\tnew',
      'prepared',
      'commit',
    ]],
  ];
  const pictures = ['flower.spn', 'picture.0', 'picture.1', 'picture.2', 'picture.3',
                    'picture.plt'];
  const save = `${setUp}3333sfpic\n`;

  for (const [state, lines] of journals) {
    test(`a ${state} one touches no file when the set is saved`, async () => {
      const made = headless(SESSION.slice(0, 10).map(([, script]) => script).join('')).folder;
      const context = await site.browser.newContext();
      const page = await openPage(context, site.url);
      for (const name of pictures) await writeFile(page, name, readFileSync(join(made, name)));
      await writeFile(page, '.pic.kavrun2-journal', Buffer.from(`${lines.join('\n')}\n`));

      // The save goes on as if the journal were not there, and the restart finds the program.
      await page.evaluate((s) => window.kavrun2.type(s), save);
      await waiting(page);
      assert.equal(await settled(page, 'exited'), false, 'the program runs on after its restart');
      const expected = await expectSameAsHeadless(page, save, `the save beside a ${state} journal`);
      for (const name of ['pic.0', 'pic.1', 'pic.2', 'pic.3', 'pic.plt']) {
        assert.deepEqual(await readFile(page, name), readFileSync(join(expected.folder, name)), name);
      }
      const check = async (when) => {
        const names = await files(page);
        for (const name of pictures) {
          assert.ok(names.includes(name), `${name} is still there ${when}`);
          assert.deepEqual(await readFile(page, name), readFileSync(join(made, name)),
                           `${name} is unchanged ${when}`);
        }
      };
      await check('after the save');
      await page.reload();
      await page.evaluate(() => window.kavrun2.ready);
      await check('in the storage');

      // The program file too: the next restart needs it.
      await page.evaluate((s) => window.kavrun2.type(s), save);
      await waiting(page);
      assert.equal(await settled(page, 'exited'), false, 'the program runs on after a second restart');
      assert.deepEqual(page.problems, []);
      await context.close();
    });
  }
});

describe('the disk\'s key', () => {
  // The key the page keeps for the disk, and every value of the folder's own storage.
  const stored = (page) => page.evaluate(async () => {
    const open = (name) => new Promise((resolve, reject) => {
      const request = indexedDB.open(name);
      request.onsuccess = () => resolve(request.result);
      request.onerror = () => reject(request.error);
    });
    const all = (database, store) => new Promise((resolve) => {
      const transaction = database.transaction(store);
      const keys = transaction.objectStore(store).getAllKeys();
      const values = transaction.objectStore(store).getAll();
      transaction.oncomplete = () => resolve(keys.result.map((name, i) => [name, values.result[i]]));
    });
    const keys = await all(await open('kavrun2-keys'), 'keys');
    const folder = await all(await open('kavrun2'), 'files');
    return {
      keys: keys.map(([name, value]) => [name, Array.from(value)]),
      folder: folder.map(([name, value]) => [name, Array.from(value.bytes)]),
    };
  });

  test('is made once, kept apart from the folder, and stays over a reload', async () => {
    const context = await site.browser.newContext();
    const page = await openPage(context, site.url);
    const made = await stored(page);
    assert.equal(made.keys.length, 1);
    const [[, key]] = made.keys;
    assert.equal(key.length, 32);

    // Nothing written to the folder reaches it, under any name.
    await writeFile(page, 'disk', [1, 2, 3]);
    await writeFile(page, 'keys', [1, 2, 3]);
    await page.setInputFiles('#upload', [{ name: 'kavrun2-keys', mimeType: 'text/plain',
                                           buffer: Buffer.from([4, 5, 6]) }]);
    await page.waitForFunction(() => window.kavrun2.files().includes('kavrun2-keys'));
    await page.reload();
    await page.evaluate(() => window.kavrun2.ready);
    const later = await stored(page);
    assert.deepEqual(later.keys, made.keys);
    assert.deepEqual(later.folder.map(([name]) => name).sort(), ['disk', 'kavrun2-keys', 'keys']);
    const text = (bytes) => Buffer.from(bytes).toString('hex');
    for (const [name, bytes] of later.folder) {
      assert.ok(!text(bytes).includes(text(key)), `${name} holds no key`);
    }

    // Another browser's key is its own.
    const elsewhere = await site.browser.newContext();
    const other = await openPage(elsewhere, site.url);
    const [[, otherKey]] = (await stored(other)).keys;
    assert.notDeepEqual(otherKey, key);
    await elsewhere.close();
    await context.close();
  });
});

describe('one tab without Web Locks', () => {
  const noLocks = () => { delete Navigator.prototype.locks; };

  test('holds the folder by a lease; a second tab says so, and may take it over', async () => {
    const context = await site.browser.newContext();
    await context.addInitScript(noLocks);
    const first = await openPage(context, site.url);
    assert.equal(await first.evaluate(() => 'locks' in navigator), false);
    await writeFile(first, 'first.spn', [1, 1, 1]);

    // Later than a lease lasts: the first tab has kept it all the while.
    await new Promise((resolve) => setTimeout(resolve, 6000));
    const second = await context.newPage();
    await second.goto(site.url);
    await second.waitForSelector('#notice:not([hidden])');
    assert.equal(await settled(second, 'ready'), false, 'the program does not run in the second tab');
    assert.equal(await transcript(second), '');
    assert.deepEqual(await files(second), []);
    assert.deepEqual(await files(first), ['first.spn']);

    await second.click('#notice-button');
    await second.evaluate(() => window.kavrun2.ready);
    await waiting(second);
    assert.deepEqual(await files(second), ['first.spn']);
    await first.waitForSelector('#notice:not([hidden])');
    assert.deepEqual(await files(first), []);
    await assert.rejects(writeFile(first, 'first.spn', [9, 9, 9]));
    await writeFile(second, 'second.spn', [2, 2, 2]);
    assert.deepEqual(await readFile(second, 'first.spn'), Buffer.from([1, 1, 1]));

    // A reload gives the folder back and takes it again, with what the storage kept.
    await second.reload();
    await second.evaluate(() => window.kavrun2.ready);
    assert.deepEqual([...await files(second)].sort(), ['first.spn', 'second.spn']);
    await context.close();
  });

  test('a tab that missed the take-over writes nothing over the new owner\'s files', async () => {
    const context = await site.browser.newContext();
    await context.addInitScript(noLocks);
    // The first tab hears of no other tab's change, as one that the browser froze for a while.
    const first = await openPage(context, site.url, () => {
      window.addEventListener('storage', (event) => event.stopImmediatePropagation(),
                              { capture: true });
    });
    await writeFile(first, 'shared.spn', [1, 1, 1]);
    const second = await context.newPage();
    await second.goto(site.url);
    await second.click('#notice-button');
    await second.evaluate(() => window.kavrun2.ready);
    await writeFile(second, 'shared.spn', [2, 2, 2]);

    await assert.rejects(writeFile(first, 'shared.spn', [3, 3, 3]));
    await first.waitForSelector('#notice:not([hidden])');
    const kept = await second.evaluate(() => new Promise((resolve, reject) => {
      const request = indexedDB.open('kavrun2');
      request.onerror = () => reject(request.error);
      request.onsuccess = () => {
        const get = request.result.transaction('files').objectStore('files').get('shared.spn');
        get.onsuccess = () => resolve(Array.from(get.result.bytes));
      };
    }));
    assert.deepEqual(kept, [2, 2, 2]);
    await context.close();
  });
});

describe('the Content-Security-Policy', () => {
  const README = readFileSync(join(ROOT, 'README.md'), 'utf8');
  const header = (name) => {
    const line = README.split('\n').find((text) => text.startsWith(`    ${name}: `));
    assert.ok(line, `the README's publishing notes give ${name}`);
    return line.slice(`    ${name}: `.length);
  };
  const metaPolicy = (file) => {
    const found = /<meta http-equiv="Content-Security-Policy"\s+content="([^"]*)">/.exec(
      readFileSync(join(SITE, file), 'utf8'));
    assert.ok(found, `${file} has a Content-Security-Policy`);
    return found[1];
  };
  const recordViolations = () => {
    window.violations = [];
    document.addEventListener('securitypolicyviolation', (event) => {
      window.violations.push(`${event.violatedDirective}: ${event.blockedURI}`);
    });
  };

  test('the page and the manual keep to it, served as the README says, and it holds', async () => {
    const policy = header('Content-Security-Policy');
    assert.equal(metaPolicy('index.html'), policy);
    assert.equal(metaPolicy('manual.html'), policy);
    for (const directive of ["default-src 'self'", "object-src 'none'", "base-uri 'none'",
                             "'wasm-unsafe-eval'"]) {
      assert.ok(policy.includes(directive), `the policy has ${directive}`);
    }
    assert.equal(header('X-Content-Type-Options'), 'nosniff');
    const served = await serveSite(SITE, {
      'content-security-policy': policy, 'x-content-type-options': 'nosniff',
    });
    try {
      const context = await site.browser.newContext({ acceptDownloads: true });
      await context.addInitScript(recordViolations);
      const page = await openPage(context, served.url);
      await page.evaluate((s) => window.kavrun2.type(s), `${setUp}s1n33333mbshown\n{Esc}`);
      await waiting(page);
      await Promise.all([page.waitForEvent('download'), page.click('#screenshot')]);
      await Promise.all([page.waitForEvent('download'),
                         page.locator('#file-list a', { hasText: 'shown.spn' }).click()]);
      const manual = await context.newPage();
      await manual.goto(`${served.url}manual.html`);
      const shown = await manual.evaluate(() => ({
        pictures: [...document.images].map((image) => image.complete && image.naturalWidth > 0),
        styled: getComputedStyle(document.body).fontFamily,
      }));
      assert.ok(shown.pictures.length > 0 && shown.pictures.every(Boolean), 'the manual shows its pictures');
      assert.equal(shown.styled, 'sans-serif', 'the manual has its style');
      assert.deepEqual(await page.evaluate(() => window.violations), []);
      assert.deepEqual(await manual.evaluate(() => window.violations), []);
      assert.deepEqual(page.problems, []);

      // What the site did not serve does not run: an inline script and a plug-in are refused.
      await page.evaluate(() => {
        const script = document.createElement('script');
        script.textContent = 'window.injected = true;';
        document.head.append(script);
        const plugin = document.createElement('object');
        plugin.data = 'data:application/x-shockwave-flash,';
        document.body.append(plugin);
      });
      await page.waitForFunction(() => window.violations.length >= 2);
      assert.equal(await page.evaluate(() => window.injected), undefined);
      const violated = await page.evaluate(() => window.violations.map((v) => v.split(':')[0]));
      assert.ok(violated.includes('script-src-elem'), violated.join(', '));
      assert.ok(violated.includes('object-src'), violated.join(', '));
      await context.close();
    } finally {
      served.close();
    }
  });
});
