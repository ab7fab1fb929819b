// The page's keys in a real browser (Debian's headless Chromium): the keys help that follows the
// program, where keys typed on the page go, which ones the browser keeps, the on-screen keys of a
// phone (held, composed, laid out) and the shown picture at the sizes people use. Run as
// page.test.js is.
import assert from 'node:assert/strict';
import { readFileSync, readdirSync } from 'node:fs';
import { join } from 'node:path';
import { describe, test } from 'node:test';

import {
  ROOT, SITE, expectSameAsHeadless, headless, openPage, siteAndBrowser, transcript, waiting
} from './harness.js';
import { SESSION } from './session.js';

const site = siteAndBrowser();

const setUp = '300\n150\n15\n9\n0\nn\n';
const type = async (page, script) => {
  await page.evaluate((s) => window.kavrun2.type(s), script);
  await waiting(page);
};
const record = (page) => page.evaluate(() => window.kavrun2.record());
const withoutClock = (script) => script.replace(/\{Clock:[^}]*\}/g, '');
const help = (page) => page.evaluate(() => ({
  title: document.getElementById('help-title').textContent,
  text: document.getElementById('help-body').innerText,
}));

describe('the keys help', () => {
  test('says what the question, the mode and the line the program waits under want', async () => {
    const { PROMPTS } = await import(join(SITE, 'help.js'));
    const context = await site.browser.newContext();
    const page = await openPage(context, site.url);
    await waiting(page);
    let shown = await help(page);
    assert.equal(shown.title, 'The program asks');
    assert.ok(shown.text.includes('Enter X Coordinate:?'), shown.text);
    assert.ok(shown.text.includes(PROMPTS['Enter X Coordinate:']), shown.text);
    assert.match(shown.text, /press Enter/);

    await type(page, setUp);
    shown = await help(page);
    assert.equal(shown.title, 'Drawing mode');
    const keypad = await page.locator('#help .help-keypad span').allTextContents();
    assert.deepEqual(keypad.map((cell) => cell[0]), ['7', '8', '9', '4', '5', '6', '1', '2', '3']);
    for (const key of ['c', 's', 'q']) {
      assert.ok(await page.locator('#help dt', { hasText: new RegExp(`^${key}$`) }).count(), key);
    }

    // The colour chooser, typed on the page: its keys, until y takes the colour.
    await page.locator('#screen').click();
    await page.keyboard.press('c');
    await waiting(page);
    assert.equal((await help(page)).title, 'Choosing the pen colour');
    for (const key of ['n', 'Enter']) await page.keyboard.press(key);
    await waiting(page);
    assert.equal((await help(page)).title, 'Choosing the pen colour');
    await page.keyboard.press('y');
    await waiting(page);
    assert.equal((await help(page)).title, 'Drawing mode');

    await type(page, 's');
    shown = await help(page);
    assert.equal(shown.title, 'Special Menu');
    const letters = await page.locator('#help dt').allTextContents();
    assert.deepEqual(letters, ['c', 'p', 'l', 'k', 'u', 's', 'y', 'n', 'm', 'b', 'f', 'q']);

    await type(page, 'c');
    assert.ok((await help(page)).text.includes('Circle Color or 999 to exit?'));
    await type(page, '999\n');
    assert.equal((await help(page)).title, 'Special Menu');
    await type(page, 'qq');
    assert.ok((await help(page)).text.includes('Are you sure?'));
    assert.deepEqual(page.problems, []);
    await context.close();
  });

  test('says what the warning after 180 mode changes wants, until its two keys are typed', async () => {
    const context = await site.browser.newContext();
    const page = await openPage(context, site.url);
    await type(page, setUp + 'sq'.repeat(90));
    assert.equal((await help(page)).title, 'Time to save');
    await page.locator('#screen').click();
    await page.keyboard.press('x');
    await waiting(page);
    assert.equal((await help(page)).title, 'Time to save');
    await page.keyboard.press('x');
    await waiting(page);
    assert.equal((await help(page)).title, 'Drawing mode');
    await context.close();
  });

  test('knows each question and line by a text the program prints, and every question of a session', async () => {
    const { KEY_LINES, PROMPTS } = await import(join(SITE, 'help.js'));
    const sources = [];
    const gather = (folder) => {
      for (const entry of readdirSync(folder, { withFileTypes: true })) {
        const path = join(folder, entry.name);
        if (entry.isDirectory()) gather(path);
        else if (entry.name.endsWith('.cpp')) sources.push(readFileSync(path, 'utf8'));
      }
    };
    gather(join(ROOT, 'src'));
    const literal = (text) => `"${text.replace(/[\\"]/g, '\\$&')}"`;
    for (const text of [...Object.keys(PROMPTS), ...Object.keys(KEY_LINES)]) {
      assert.ok(sources.some((source) => source.includes(literal(text))), `the program prints ${text}`);
    }
    const asked = headless(SESSION.map(([, script]) => script).join('')).transcript
      .split('\n').filter((line) => line.includes('? ')).map((line) => line.slice(0, line.indexOf('? ')))
      .map((line) => line.trimStart());
    assert.ok(asked.length > 20);
    for (const question of asked) assert.ok(Object.hasOwn(PROMPTS, question), question);
  });
});

describe('keys on the page', () => {
  test('reach the program from anywhere but a field or a button, which the cue then says', async () => {
    const context = await site.browser.newContext();
    const page = await openPage(context, site.url);
    await type(page, setUp);
    const cueShown = () => page.locator('#cue').isVisible();

    // Focus on the page itself: a click beside the picture.
    await page.evaluate(() => document.activeElement.blur());
    assert.equal(await page.evaluate(() => document.activeElement === document.body), true);
    for (const key of ['6', '6', '3']) await page.keyboard.press(key);
    await waiting(page);
    assert.ok(withoutClock(await record(page)).endsWith(`${setUp}663`));
    assert.equal(await cueShown(), false);

    // In the files panel the keys are the panel's: the cue says where they go instead.
    await page.locator('#upload').focus();
    assert.equal(await cueShown(), true);
    assert.equal(await page.locator('#cue').textContent(), 'Click the picture to type');
    await page.keyboard.press('6');
    await page.locator('#screen').click();
    assert.equal(await cueShown(), false);
    await page.keyboard.press('2');
    await waiting(page);
    assert.ok(withoutClock(await record(page)).endsWith(`${setUp}6632`));

    // The focus ring stands out from the black around it.
    const ring = await page.evaluate(() => {
      const style = getComputedStyle(document.getElementById('picture'));
      return { width: parseFloat(style.outlineWidth), colour: style.outlineColor };
    });
    assert.ok(ring.width >= 2, `${ring.width} px`);
    const [r, g, b] = ring.colour.match(/\d+/g).map(Number);
    const linear = (c) => ((c / 255) <= 0.03928 ? c / 255 / 12.92 : (((c / 255) + 0.055) / 1.055) ** 2.4);
    const luminance = 0.2126 * linear(r) + 0.7152 * linear(g) + 0.0722 * linear(b);
    assert.ok((luminance + 0.05) / 0.05 >= 3, ring.colour);

    // Links open beside the page, not instead of it.
    for (const link of await page.locator('header a, #help a').all()) {
      assert.equal(await link.getAttribute('target'), '_blank');
      assert.match(await link.getAttribute('rel'), /noopener/);
    }
    assert.deepEqual(page.problems, []);
    await context.close();
  });

  test('the browser keeps its shortcuts; the keys the program reads do nothing else', async () => {
    const context = await site.browser.newContext();
    const page = await openPage(context, site.url);
    await type(page, setUp);
    await page.locator('#screen').click();
    // Heard after the page's own listener, as the browser would act on it.
    await page.evaluate(() => {
      window.fullscreens = 0;
      Element.prototype.requestFullscreen = () => {
        window.fullscreens += 1;
        return Promise.resolve();
      };
      window.prevented = [];
      window.addEventListener('keydown', (event) => {
        if (!['Control', 'Shift', 'Meta', 'Alt'].includes(event.key)) {
          window.prevented.push(event.defaultPrevented);
        }
      });
    });
    // key, whether the page keeps the browser from it, and what the program takes of it
    const keys = [
      ['Control+r', false, ''], ['Control+Shift+R', false, ''], ['F5', false, '{F5}'],
      ['Control++', false, ''], ['Control+-', false, ''], ['Control+0', false, ''],
      ['Control+f', false, ''], ['F11', false, '{F11}'], ['Control+w', false, ''],
      ['Control+t', false, ''], ['Control+l', false, ''], ['Control+Tab', false, ''],
      ['Meta+c', false, ''], ['F1', false, '{F1}'], ['ArrowUp', false, '{Up}'],
      ['Backspace', true, '{Backspace}'], ['Tab', true, '{Tab}'], ['Enter', true, '\n'],
      ['Escape', true, '{Esc}'], ['Space', true, ' '], ['5', true, '5'], ['Numpad5', true, '5'],
      ['/', true, '/'], ["'", true, "'"], ['x', true, 'x'], ['Alt+Enter', true, ''],
    ];
    const before = page.url();
    for (const [key] of keys) {
      await page.keyboard.press(key);
      await waiting(page);
    }
    const prevented = await page.evaluate(() => window.prevented);
    assert.deepEqual(keys.map(([key]) => [key, prevented.shift()]),
                     keys.map(([key, kept]) => [key, kept]));
    assert.equal(withoutClock(await record(page)), setUp + keys.map(([, , taken]) => taken).join(''));
    assert.equal(page.url(), before);
    assert.equal(await page.evaluate(() => window.fullscreens), 1, 'Alt+Enter: full screen');
    assert.equal(await page.evaluate(() => document.activeElement.id), 'screen');
    await page.keyboard.press('Shift+Tab');
    assert.notEqual(await page.evaluate(() => document.activeElement.id), 'screen');
    assert.deepEqual(page.problems, []);
    await context.close();
  });
});

describe('the on-screen keys', () => {
  test('a held key repeats as a keyboard\'s does; a tap is one key', async () => {
    const context = await site.browser.newContext({ hasTouch: true });
    const page = await openPage(context, site.url);
    await type(page, setUp);
    const sixes = async () => (withoutClock(await record(page)).slice(setUp.length).match(/6/g) || []).length;

    await page.clock.install();
    const key = await page.locator('#pad button[data-key="6"]').boundingBox();
    await page.mouse.move(key.x + key.width / 2, key.y + key.height / 2);
    await page.mouse.down();
    await page.clock.runFor(1500);
    await page.mouse.up();
    await page.clock.runFor(1000);  // none comes after the key is let go
    await page.clock.resume();
    await waiting(page);
    const held = await sixes();
    assert.ok(held >= 25 && held <= 35, `1.5 s held gave ${held} keys`);

    await page.locator('#pad button[data-key="6"]').click();
    await page.locator('#pad button[data-key="3"]').tap();
    await waiting(page);
    assert.equal(await sixes(), held + 1);
    assert.ok(withoutClock(await record(page)).endsWith('63'));
    assert.deepEqual(page.problems, []);
    await context.close();
  });

  test('0, the full stop and the minus type numbers; the phone\'s composed text goes whole', async () => {
    const context = await site.browser.newContext({ hasTouch: true });
    const page = await openPage(context, site.url);
    await waiting(page);
    for (const key of ['-', '1', '0', 'Enter', '3', '0', '0', '.', '5', 'Enter']) {
      await page.click(`#pad button[data-key="${key}"]`);
    }
    // Composed by an input method: committed, then Enter; and still composing when Enter comes.
    await page.locator('#typing').focus();
    const session = await context.newCDPSession(page);
    for (const text of ['1', '15', '150']) {
      await session.send('Input.imeSetComposition', {
        text, selectionStart: text.length, selectionEnd: text.length,
      });
    }
    await session.send('Input.insertText', { text: '150' });
    await page.keyboard.press('Enter');
    await session.send('Input.imeSetComposition', { text: '15', selectionStart: 2, selectionEnd: 2 });
    await page.keyboard.press('Enter');
    await waiting(page);
    const typed = '-10\n300.5\n150\n15\n';
    assert.ok((await transcript(page)).endsWith('Give Border Color:? '), await transcript(page));
    await type(page, '9\n0\nn\n');
    await expectSameAsHeadless(page, `${typed}9\n0\nn\n`, 'numbers from the pad and the phone');
    assert.deepEqual(page.problems, []);
    await context.close();
  });
});

describe('the layout', () => {
  const inside = (box, viewport, what) => {
    assert.ok(box.top >= 0 && box.left >= 0 && box.bottom <= viewport.height + 0.5 &&
              box.right <= viewport.width + 0.5, `${what} ${JSON.stringify(box)} is on screen`);
  };
  // What the page shows of the picture: the screen's canvas scaled by whole device pixels, or a
  // display canvas in which no column of the screen is lost.
  const shownPicture = (page) => page.evaluate(() => {
    const screen = document.getElementById('screen');
    const shown = document.getElementById('shown');
    const rect = document.getElementById('picture').getBoundingClientRect();
    const lit = (data, width, height, x, top, bottom) => {
      for (let y = top; y < bottom; y++) {
        const at = 4 * (y * width + x);
        if (data[at] + data[at + 1] + data[at + 2] > 0) return true;
      }
      return false;
    };
    const source = screen.getContext('2d').getImageData(0, 0, 640, 350).data;
    // The prompt's text row, 22 to 23 of the rows of 14 pixels.
    const columns = [];
    for (let x = 0; x < 640; x++) if (lit(source, 640, 350, x, 308, 322)) columns.push(x);
    let lost = null;
    if (!shown.hidden) {
      const { width, height } = shown;
      const data = shown.getContext('2d').getImageData(0, 0, width, height).data;
      const top = Math.floor((308 * height) / 350);
      const bottom = Math.ceil((322 * height) / 350);
      lost = columns.filter((x) => {
        const from = Math.floor((x * width) / 640);
        const to = Math.max(from + 1, Math.floor(((x + 1) * width) / 640));
        for (let column = from; column < to; column++) {
          if (lit(data, width, height, column, top, bottom)) return false;
        }
        return true;
      });
    }
    return {
      display: !shown.hidden, width: rect.width * devicePixelRatio, shownWidth: shown.width,
      columns: columns.length, lost,
    };
  });
  const box = (page, selector) => page.locator(selector).evaluate((element) => {
    const { top, left, bottom, right } = element.getBoundingClientRect();
    return { top, left, bottom, right };
  });

  const sizes = [
    [1280, 720, 1, false], [1366, 768, 1, false], [1920, 1080, 1, false],
    [390, 844, 3, true], [844, 390, 3, true], [390, 844, 1, true], [844, 390, 1, true],
  ];
  test('the picture and the keys fit the screen; no column of the picture is lost', async () => {
    for (const [width, height, dpr, phone] of sizes) {
      const what = `${width}\u00d7${height} at ${dpr}`;
      const context = await site.browser.newContext({
        viewport: { width, height }, deviceScaleFactor: dpr, isMobile: phone, hasTouch: phone,
      });
      const page = await openPage(context, site.url);
      await waiting(page);
      const viewport = { width, height };
      const picture = await box(page, '#picture');
      inside(picture, viewport, `${what}: the picture`);
      inside(await box(page, '#pad'), viewport, `${what}: the keys`);
      if (!phone) inside(await box(page, '#help'), viewport, `${what}: the help`);
      if (phone && width > height) {
        assert.ok((await box(page, '#pad')).left >= picture.right, `${what}: the keys beside the picture`);
      }
      const shown = await shownPicture(page);
      assert.ok(shown.columns > 50, `${what}: the prompt is on the screen`);
      if (shown.display) {
        assert.ok(Math.abs(shown.shownWidth - shown.width) < 1, `${what}: ${JSON.stringify(shown)}`);
        assert.deepEqual(shown.lost, [], `${what}: every column is shown`);
      } else {
        const perColumn = shown.width / 640;
        assert.ok(Math.abs(perColumn - Math.round(perColumn)) < 0.01 && perColumn >= 1,
                  `${what}: ${perColumn} device pixels per column`);
      }
      assert.deepEqual(page.problems, []);
      await context.close();
    }
  });
});
