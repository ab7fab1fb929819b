// The page's Time-lapse against --timelapse of the headless host on the same keys: decoded frame
// by frame, both give the same pictures for the same delays, ending on the page's screenshot.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { mkdtempSync, readFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { test } from 'node:test';
import { inflateSync } from 'node:zlib';

import {
  NATIVE, ROOT, canvasColours, exitStatus, firstDifference, openPage, readIndexedPng,
  siteAndBrowser, waiting
} from './harness.js';
import { SESSION } from './session.js';

const FIRST_PICTURE = join(ROOT, 'docs/screenshots/first-picture.replay');

const site = siteAndBrowser();

// Undoes the PNG filters of rows of width bytes, each after its filter byte.
function unfiltered(raw, width, height) {
  const pixels = new Uint8Array(width * height);
  for (let y = 0; y < height; y++) {
    const filter = raw[y * (width + 1)];
    for (let x = 0; x < width; x++) {
      const left = x > 0 ? pixels[y * width + x - 1] : 0;
      const up = y > 0 ? pixels[(y - 1) * width + x] : 0;
      const upLeft = x > 0 && y > 0 ? pixels[(y - 1) * width + x - 1] : 0;
      const p = left + up - upLeft;
      const paeth = Math.abs(p - left) <= Math.abs(p - up) && Math.abs(p - left) <= Math.abs(p - upLeft)
        ? left : Math.abs(p - up) <= Math.abs(p - upLeft) ? up : upLeft;
      const predictor = [0, left, up, (left + up) >> 1, paeth][filter];
      pixels[y * width + x] = (raw[y * (width + 1) + 1 + x] + predictor) & 0xff;
    }
  }
  return pixels;
}

// An animated PNG read as a viewer shows it: its chunks' order, its header's fields, and each
// frame composed over the ones before it at its offset (the writers dispose of nothing and blend
// nothing), with its delay and sequence numbers.
function readApng(bytes) {
  const png = { types: [], frames: [], sequences: [] };
  let canvas = null;
  let control = null;
  for (let at = 8; at < bytes.length;) {
    const length = bytes.readUInt32BE(at);
    const type = bytes.toString('latin1', at + 4, at + 8);
    const data = bytes.subarray(at + 8, at + 8 + length);
    png.types.push(type);
    if (type === 'IHDR') {
      png.width = data.readUInt32BE(0);
      png.height = data.readUInt32BE(4);
      png.format = [...data.subarray(8, 13)];
      canvas = new Uint8Array(png.width * png.height);
    } else if (type === 'PLTE') {
      png.palette = Buffer.from(data);
    } else if (type === 'pHYs') {
      png.phys = [data.readUInt32BE(0), data.readUInt32BE(4), data[8]];
    } else if (type === 'acTL') {
      png.count = data.readUInt32BE(0);
      png.plays = data.readUInt32BE(4);
    } else if (type === 'fcTL') {
      png.sequences.push(data.readUInt32BE(0));
      control = {
        width: data.readUInt32BE(4), height: data.readUInt32BE(8),
        x: data.readUInt32BE(12), y: data.readUInt32BE(16),
        delay: [data.readUInt16BE(20), data.readUInt16BE(22)], how: [data[24], data[25]],
      };
    } else if (type === 'IDAT' || type === 'fdAT') {
      if (type === 'fdAT') png.sequences.push(data.readUInt32BE(0));
      const { width, height, x, y } = control;
      const rect = unfiltered(inflateSync(type === 'fdAT' ? data.subarray(4) : data), width, height);
      for (let row = 0; row < height; row++) {
        canvas.set(rect.subarray(row * width, (row + 1) * width), (y + row) * png.width + x);
      }
      png.frames.push({ ...control, picture: canvas.slice() });
    }
    at += 12 + length;
  }
  return png;
}

// The headless host's time-lapse and screenshot of a replay file.
function nativeTimeLapse(replay) {
  const work = mkdtempSync(join(tmpdir(), 'kavrun2-lapse-'));
  const run = spawnSync(NATIVE, ['--headless', '--replay', replay, '--timelapse', 't.png',
                                 '--screenshot', 'shot.png'], { cwd: work });
  assert.equal(run.status, 0, String(run.stderr));
  return {
    lapse: readApng(readFileSync(join(work, 't.png'))),
    shot: readIndexedPng(readFileSync(join(work, 'shot.png'))),
  };
}

const pageTimeLapse = async (page) =>
  readApng(Buffer.from(await page.evaluate(async () => [...await window.kavrun2.timelapse()])));

test('the first picture\'s time-lapse is the headless host\'s, frame for frame', async () => {
  const expected = nativeTimeLapse(FIRST_PICTURE);
  const context = await site.browser.newContext({ acceptDownloads: true });
  const page = await openPage(context, site.url);
  await page.evaluate((script) => { window.kavrun2.type(script); },
                      readFileSync(FIRST_PICTURE, 'latin1'));
  await waiting(page);
  const lapse = await pageTimeLapse(page);

  assert.deepEqual(lapse.types, expected.lapse.types, 'the same chunks in the same order');
  assert.deepEqual([lapse.width, lapse.height, ...lapse.format], [640, 350, 8, 3, 0, 0, 0]);
  assert.deepEqual(lapse.palette, expected.shot.chunks.PLTE, 'the EGA palette');
  assert.deepEqual(lapse.phys, [48, 35, 0]);
  assert.equal(lapse.plays, 0, 'it loops');
  assert.equal(lapse.count, lapse.frames.length);
  assert.deepEqual(lapse.sequences, [...lapse.sequences.keys()], 'one count across fcTL and fdAT');
  assert.ok(lapse.frames.length > 10, `a frame for each key, not ${lapse.frames.length}`);
  assert.equal(lapse.frames.length, expected.lapse.frames.length, 'as many frames');
  lapse.frames.forEach((frame, i) => {
    const wanted = expected.lapse.frames[i];
    assert.deepEqual(frame.delay, wanted.delay, `frame ${i}: the delay`);
    assert.deepEqual([frame.x, frame.y, frame.width, frame.height],
                     [wanted.x, wanted.y, wanted.width, wanted.height], `frame ${i}: the rectangle`);
    assert.equal(firstDifference(frame.picture, wanted.picture), null, `frame ${i}: the picture`);
  });
  const shot = readIndexedPng(Buffer.from(await page.evaluate(
    async () => [...await window.kavrun2.screenshot()])));
  assert.equal(firstDifference(lapse.frames.at(-1).picture, shot.pixels), null,
               'the last frame is the screenshot');

  // The button downloads the same picture.
  const [download] = await Promise.all([page.waitForEvent('download'), page.click('#timelapse')]);
  assert.match(download.suggestedFilename(), /^kavrun2-\d{8}-\d{6}-timelapse\.png$/);
  const downloaded = readApng(readFileSync(await download.path()));
  assert.equal(downloaded.frames.length, lapse.frames.length);
  assert.equal(firstDifference(downloaded.frames.at(-1).picture, shot.pixels), null);
  assert.deepEqual(page.problems, []);
  await context.close();
});

// A new run is a new time-lapse: before its first key it is the page shown, one frame.
test('the restart after a full-screen save and Run again begin a new time-lapse', async () => {
  const context = await site.browser.newContext();
  const page = await openPage(context, site.url);
  const throughRestart = SESSION.slice(0, 10).map(([, script]) => script).join('');
  assert.equal(SESSION[9][0], 'full-screen save and restart');
  const newRunShown = async (what) => {
    const lapse = await pageTimeLapse(page);
    assert.equal(lapse.frames.length, 1, `${what}: one frame`);
    assert.deepEqual(lapse.frames[0].delay, [3000, 1000], `${what}: the last frame held`);
    assert.equal(firstDifference(lapse.frames[0].picture, await canvasColours(page)), null, what);
  };
  await page.evaluate((script) => { window.kavrun2.type(script); }, throughRestart);
  await waiting(page);
  await newRunShown('after the restart');
  // The set-up's answers, then quit.
  await page.evaluate(() => { window.kavrun2.type('300\n150\n14\n15\n1\nn\nqy\n'); });
  assert.equal(await exitStatus(page), 0);
  await page.click('#again');
  await page.evaluate(() => window.kavrun2.ready);
  await waiting(page);
  await newRunShown('after Run again');
  await context.close();
});
