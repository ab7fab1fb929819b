// The page and the manual for people who do not see the screen, or do not use a mouse: axe-core
// (pinned in package.json) finds nothing critical or serious at a desktop's, a laptop's and a
// phone's sizes, and the live region reads the program's prompts and the answers typed. Run as
// page.test.js is.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { describe, test } from 'node:test';

import { openPage, siteAndBrowser, waiting } from './harness.js';

const AXE = readFileSync(createRequire(import.meta.url).resolve('axe-core/axe.min.js'), 'utf8');

const site = siteAndBrowser();

const SIZES = [
  { width: 1366, height: 768 },
  { width: 1920, height: 1080 },
  { width: 390, height: 844, phone: true },
  { width: 844, height: 390, phone: true },
];

// The page's own policy admits no script but its own: axe comes in past it.
function contextAt({ width, height, phone }) {
  return site.browser.newContext({
    bypassCSP: true, viewport: { width, height }, isMobile: Boolean(phone),
    hasTouch: Boolean(phone),
  });
}

// What axe finds critical or serious on the page as it stands, one line each.
async function graveFindings(page) {
  if (!await page.evaluate(() => Boolean(window.axe))) await page.addScriptTag({ content: AXE });
  const { violations } = await page.evaluate(() => window.axe.run());
  return violations.filter((v) => v.impact === 'critical' || v.impact === 'serious')
    .map((v) => `${v.id} (${v.impact}): ${v.nodes.map((n) => n.target.join(' ')).join(', ')}`);
}

const spoken = (page) => page.locator('#spoken p').allTextContents();

describe('access', () => {
  for (const size of SIZES) {
    const name = `${size.width}\u00d7${size.height}${size.phone ? ', touch' : ''}`;
    test(`axe finds nothing grave on the page and the manual at ${name}`, async () => {
      const context = await contextAt(size);
      const page = await openPage(context, site.url);
      assert.deepEqual(await graveFindings(page), [], 'the page once it runs');

      // At a prompt, with pictures in the panel, a Delete's Undo and an upload's question.
      await waiting(page);
      for (const file of ['a.spn', 'b.spn']) {
        await page.evaluate((n) => window.kavrun2.writeFile(n, new Uint8Array(300)), file);
      }
      await page.locator('#file-list li', { hasText: 'b.spn' })
        .getByRole('button', { name: 'Delete' }).click();
      await page.setInputFiles('#upload', { name: 'a.spn', mimeType: 'application/octet-stream',
                                            buffer: Buffer.from([1]) });
      await page.locator('#files .files-question').waitFor();
      assert.deepEqual(await graveFindings(page), [], 'the page at a prompt');

      await page.goto(`${site.url}manual.html`);
      assert.deepEqual(await graveFindings(page), [], 'the manual');
      await context.close();
    });
  }

  test('the live region reads the prompt when the program asks, and the answer with it', async () => {
    const context = await site.browser.newContext();
    const page = await openPage(context, site.url);
    const region = page.locator('#spoken');
    assert.equal(await region.getAttribute('aria-live'), 'polite');
    await waiting(page);
    // The text before the first question, each line once, the question last.
    assert.deepEqual(await spoken(page), [
      'It is expected that you have read the manual! There are many',
      'little functions and tricks to help speed things up.  It also',
      'contains all the commands and up coming features.',
      'Enter X Coordinate:?',
    ]);

    // Keys typed are read with their line once Enter ends it; the next prompt follows.
    await page.locator('#screen').click();
    await page.keyboard.type('30');
    await waiting(page);
    assert.equal((await spoken(page)).at(-1), 'Enter X Coordinate:?');
    await page.keyboard.press('Enter');
    await waiting(page);
    assert.deepEqual((await spoken(page)).slice(-2), ['Enter X Coordinate:? 30',
                                                      'Enter Y Coordinate:?']);

    // A script's many lines between two waits: only the last few are kept.
    await page.evaluate(() => window.kavrun2.type('150\n15\n9\n0\ny\n'));
    await waiting(page);
    assert.deepEqual(await spoken(page), [
      'Give Border Color:? 9',
      'Give Fill Color:? 0',
      'Do you wish to load in a previous picture. (Y/N)? y',
      'Hit F to load a full screen picture.  Hit P to enter a partial screen picture.',
    ]);
    assert.deepEqual(page.problems, []);
    await context.close();
  });
});
