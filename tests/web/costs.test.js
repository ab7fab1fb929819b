// What the page costs the browser, as far as a test can tell without timing it: the audio
// context runs only while tones sound, and a replay too long for a server's request line travels
// in the fragment. Run as page.test.js is; the speeds are bench/web_measure.mjs's.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';

import { expectSameAsHeadless, openPage, siteAndBrowser, waiting } from './harness.js';

const site = siteAndBrowser();

// Every audio context the page makes, for the test to see.
function watchAudioContexts() {
  const Made = window.AudioContext;
  window.audioContexts = [];
  window.AudioContext = class extends Made {
    constructor(...args) {
      super(...args);
      window.audioContexts.push(this);
    }
  };
}

describe('the sound', () => {
  test('has an audio context only while a tone sounds, and none before a gesture', async () => {
    const context = await site.browser.newContext();
    const page = await openPage(context, site.url, watchAudioContexts);
    const states = () => page.evaluate(() => window.audioContexts.map((audio) => audio.state));
    const soon = (state) => page.waitForFunction(
      (s) => window.audioContexts.length === 1 && window.audioContexts[0].state === s, state);
    await waiting(page);
    // From here on the page's timers run only when the test says so.
    await page.clock.install();
    await page.clock.pauseAt(Date.now() + 1000);

    // The answer takes 255 characters; the next one is refused with a beep, which before any
    // gesture is silent.
    await page.evaluate(() => window.kavrun2.type('1'.repeat(256)));
    await waiting(page);
    assert.deepEqual(await states(), [], 'no context for a tone before a gesture');
    await page.clock.runFor(1000);

    // Keys that sound nothing make no context; a refused one makes it, and it runs.
    await page.locator('#screen').click();
    await page.keyboard.press('Backspace');
    await page.keyboard.press('1');
    await waiting(page);
    assert.deepEqual(await states(), [], 'no context for keys without a tone');
    await page.keyboard.press('1');
    await waiting(page);
    await soon('running');

    // Once the tone and a short rest are over, it is suspended; the next tone resumes it.
    await page.clock.runFor(2000);
    await soon('suspended');
    await page.keyboard.press('1');
    await waiting(page);
    await soon('running');

    // Muting suspends it at once, and a muted tone leaves it so.
    await page.click('#mute');
    await soon('suspended');
    await page.locator('#screen').click();
    await page.clock.runFor(2000);
    await page.keyboard.press('1');
    await waiting(page);
    assert.deepEqual(await states(), ['suspended']);
    assert.deepEqual(page.problems, []);
    await context.close();
  });
});

describe('the fragment', () => {
  test('carries a replay longer than a request line may be, as the headless host types it', async () => {
    const moves = '66663333444411117777'.repeat(3600);
    const script = `300\n150\n15\n9\n0\nn\n${moves}cnny${moves}s9999c12\n40\nq`;
    const fragment = `#replay=${encodeURIComponent(script)}`;
    assert.ok(fragment.length > 65536);
    const context = await site.browser.newContext();
    const page = await openPage(context, `${site.url}${fragment}`);
    await waiting(page);
    await expectSameAsHeadless(page, script, 'a long #replay=');
    assert.deepEqual(page.problems, []);
    await context.close();
  });
});
