// What the web tests and the benchmark share: the built site served on the loopback address,
// Debian's headless Chromium driven by playwright-core, the headless host run on the same keys,
// and readers of the PNGs both make and of the page's zip archives.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import { dirname, extname, join, resolve } from 'node:path';
import { after, before } from 'node:test';
import { crc32, inflateSync } from 'node:zlib';
import { chromium } from 'playwright-core';

export const ROOT = resolve(new URL('../..', import.meta.url).pathname);
export const SITE = process.env.KAVRUN2_SITE || join(ROOT, 'build-web/site');
export const NATIVE = process.env.KAVRUN2_BINARY || join(ROOT, 'build/kavrun2');
// kvpic of the same build.
export const KVPIC = join(dirname(NATIVE), 'kvpic');

const TYPES = {
  '.html': 'text/html; charset=utf-8', '.js': 'text/javascript', '.css': 'text/css',
  '.wasm': 'application/wasm', '.png': 'image/png', '.md': 'text/markdown; charset=utf-8',
  '.svg': 'image/svg+xml', '.ico': 'image/x-icon', '.webmanifest': 'application/manifest+json',
  '.json': 'application/json',
};

// Serves the site as any static file server would, with the given headers on every file.
// Resolves to { url, close, log }; log holds each request's path and status, as a server's log.
export function serveSite(root = SITE, headers = {}) {
  const log = [];
  const server = createServer((request, response) => {
    const path = decodeURIComponent(new URL(request.url, 'http://localhost').pathname);
    const file = join(root, path.endsWith('/') ? `${path}index.html` : path);
    if (!file.startsWith(root) || !existsSync(file)) {
      log.push({ path, status: 404 });
      response.writeHead(404).end();
      return;
    }
    log.push({ path, status: 200 });
    response.writeHead(200, {
      ...headers, 'content-type': TYPES[extname(file)] || 'application/octet-stream',
    });
    response.end(readFileSync(file));
  });
  return new Promise((done) => {
    server.listen(0, '127.0.0.1', () => {
      done({ url: `http://127.0.0.1:${server.address().port}/`, close: () => server.close(), log });
    });
  });
}

// The built site served and one browser, for the tests of one file: started before them and
// closed after them. Its url and browser are there once the tests run.
export function siteAndBrowser() {
  const site = {
    server: null,
    browser: null,
    get url() { return this.server.url; },
  };
  before(async () => {
    site.server = await serveSite();
    site.browser = await launch();
  });
  after(async () => {
    await site.browser?.close();
    site.server?.close();
  });
  return site;
}

// Debian's Chromium: the headless shell where it is installed, else the full browser.
export function browserPath() {
  for (const candidate of [process.env.KAVRUN2_CHROMIUM, '/usr/bin/chromium-headless-shell',
                           '/usr/lib/chromium/headless_shell', '/usr/bin/chromium']) {
    if (candidate && existsSync(candidate)) return candidate;
  }
  throw new Error('no Chromium: install Debian\'s chromium-headless-shell');
}

export function launch() {
  return chromium.launch({
    executablePath: browserPath(),
    headless: true,
    args: ['--disable-background-networking', '--disable-component-update', '--disable-sync',
           '--no-first-run', '--autoplay-policy=no-user-gesture-required'],
  });
}

// Opens the page and waits until the program runs; init, when given, runs in the page before
// the page's own scripts.
export async function openPage(context, url, init = null) {
  const page = await context.newPage();
  if (init) await page.addInitScript(init);
  const problems = [];
  page.on('pageerror', (error) => problems.push(String(error)));
  page.on('console', (message) => {
    if (message.type() === 'error') problems.push(message.text());
  });
  await page.goto(url);
  await page.evaluate(() => window.kavrun2.ready);
  page.problems = problems;
  return page;
}

// Resolves when the program waits for a key with none left; fails with the screen's last words
// when it does not come.
export async function waiting(page, ms = 60000) {
  let timer;
  const timeout = new Promise((resolve, reject) => {
    timer = setTimeout(async () => {
      const text = await page.evaluate(() => window.kavrun2.transcript()).catch(() => '');
      reject(new Error(`the program did not wait for a key; it printed last: ${JSON.stringify(text.slice(-300))}`));
    }, ms);
  });
  try {
    await Promise.race([page.evaluate(() => window.kavrun2.waiting()), timeout]);
  } finally {
    clearTimeout(timer);
  }
}
export async function exitStatus(page, ms = 30000) {
  let timer;
  const timeout = new Promise((resolve, reject) => {
    timer = setTimeout(async () => {
      const text = await page.evaluate(() => window.kavrun2.transcript()).catch(() => '');
      reject(new Error(`the program did not end; it printed last: ${JSON.stringify(text.slice(-300))}`));
    }, ms);
  });
  try {
    return await Promise.race([page.evaluate(() => window.kavrun2.exited), timeout]);
  } finally {
    clearTimeout(timer);
  }
}
export const transcript = (page) => page.evaluate(() => window.kavrun2.transcript());

// The canvas and the transcript against the headless host's after the same keys.
export async function expectSameAsHeadless(page, script, what, options = {}) {
  const expected = headless(script, options);
  const colours = await canvasColours(page);
  assert.equal(firstDifference(colours, expected.colours), null, `${what}: the canvas differs`);
  assert.equal(await transcript(page), expected.transcript, `${what}: the transcript differs`);
  return expected;
}

// The canvas's colour numbers, read back through the EGA palette.
export async function canvasColours(page) {
  const rgba = await page.evaluate(() => {
    const canvas = document.getElementById('screen');
    const data = canvas.getContext('2d').getImageData(0, 0, 640, 350).data;
    return Array.from(data);
  });
  const palette = [0x000000, 0x0000aa, 0x00aa00, 0x00aaaa, 0xaa0000, 0xaa00aa, 0xaa5500, 0xaaaaaa,
                   0x555555, 0x5555ff, 0x55ff55, 0x55ffff, 0xff5555, 0xff55ff, 0xffff55, 0xffffff];
  const index = new Map(palette.map((rgb, n) => [rgb, n]));
  const colours = new Uint8Array(640 * 350);
  for (let i = 0; i < colours.length; i++) {
    const rgb = (rgba[4 * i] << 16) | (rgba[4 * i + 1] << 8) | rgba[4 * i + 2];
    colours[i] = index.has(rgb) ? index.get(rgb) : 255;
  }
  return colours;
}

// The colour numbers of an 8-bit indexed PNG, and its chunks, for comparing screenshots.
export function readIndexedPng(bytes) {
  const chunks = {};
  const idat = [];
  let at = 8;
  while (at < bytes.length) {
    const length = bytes.readUInt32BE(at);
    const type = bytes.toString('latin1', at + 4, at + 8);
    const data = bytes.subarray(at + 8, at + 8 + length);
    if (type === 'IDAT') idat.push(data); else chunks[type] = data;
    at += 12 + length;
  }
  const width = chunks.IHDR.readUInt32BE(0);
  const height = chunks.IHDR.readUInt32BE(4);
  if (chunks.IHDR[8] !== 8 || chunks.IHDR[9] !== 3) throw new Error('not an 8-bit indexed PNG');
  const raw = inflateSync(Buffer.concat(idat));
  const pixels = new Uint8Array(width * height);
  let previous = new Uint8Array(width);
  for (let y = 0; y < height; y++) {
    const filter = raw[y * (width + 1)];
    const row = new Uint8Array(raw.subarray(y * (width + 1) + 1, (y + 1) * (width + 1)));
    for (let x = 0; x < width; x++) {
      const left = x > 0 ? row[x - 1] : 0;
      const up = previous[x];
      const upLeft = x > 0 ? previous[x - 1] : 0;
      let predictor = 0;
      if (filter === 1) predictor = left;
      else if (filter === 2) predictor = up;
      else if (filter === 3) predictor = (left + up) >> 1;
      else if (filter === 4) {
        const p = left + up - upLeft;
        const pa = Math.abs(p - left), pb = Math.abs(p - up), pc = Math.abs(p - upLeft);
        predictor = pa <= pb && pa <= pc ? left : pb <= pc ? up : upLeft;
      }
      row[x] = (row[x] + predictor) & 0xff;
    }
    pixels.set(row, y * width);
    previous = row;
  }
  return { width, height, pixels, chunks };
}

// The members of a zip archive as the page writes them (stored, no compression), read from its
// central directory and checked against their local headers and CRCs: [{ name, bytes, time,
// date }].
export function readZip(bytes) {
  const end = bytes.lastIndexOf(Buffer.from([0x50, 0x4b, 0x05, 0x06]));
  if (end < 0) throw new Error('no end of central directory');
  const count = bytes.readUInt16LE(end + 10);
  const centralSize = bytes.readUInt32LE(end + 12);
  let at = bytes.readUInt32LE(end + 16);
  assert.equal(at + centralSize, end, 'the central directory ends where its end record starts');
  const members = [];
  for (let i = 0; i < count; i++) {
    assert.equal(bytes.readUInt32LE(at), 0x02014b50, 'a central directory header');
    const flags = bytes.readUInt16LE(at + 8);
    const size = bytes.readUInt32LE(at + 24);
    const nameLength = bytes.readUInt16LE(at + 28);
    const local = bytes.readUInt32LE(at + 42);
    const rawName = bytes.subarray(at + 46, at + 46 + nameLength);
    assert.equal(bytes.readUInt16LE(at + 10), 0, 'stored');
    assert.equal(bytes.readUInt32LE(at + 20), size, 'as large packed as unpacked');
    assert.equal(bytes.readUInt32LE(local), 0x04034b50, 'a local header');
    // From the version needed to the size, and the name, the local header says what the central
    // directory says.
    assert.deepEqual(bytes.subarray(local + 4, local + 26), bytes.subarray(at + 6, at + 28));
    assert.deepEqual(bytes.subarray(local + 30, local + 30 + nameLength), rawName);
    const start = local + 30 + nameLength + bytes.readUInt16LE(local + 28);
    const data = bytes.subarray(start, start + size);
    assert.equal(crc32(data), bytes.readUInt32LE(at + 16), 'the CRC-32 of the bytes');
    members.push({
      name: rawName.toString(flags & 0x0800 ? 'utf8' : 'latin1'),
      bytes: data,
      time: bytes.readUInt16LE(at + 12),
      date: bytes.readUInt16LE(at + 14),
    });
    at += 46 + nameLength + bytes.readUInt16LE(at + 30) + bytes.readUInt16LE(at + 32);
  }
  return members;
}

// Runs the headless host on a replay script in a folder of its own (fresh unless given) and
// returns its screenshot's colour numbers, its transcript and its exit status.
export function headless(script, { folder, clock } = {}) {
  const work = folder || mkdtempSync(join(tmpdir(), 'kavrun2-web-'));
  writeFileSync(join(work, 'session.replay'), script);
  const args = ['--headless', '--replay', 'session.replay', '--screenshot', 'shot.png',
                '--transcript', 'transcript.txt'];
  if (clock !== undefined) args.push('--clock', String(clock));
  const run = spawnSync(NATIVE, args, { cwd: work, encoding: 'utf8' });
  if (run.error) throw run.error;
  return {
    folder: work,
    status: run.status,
    colours: readIndexedPng(readFileSync(join(work, 'shot.png'))).pixels,
    transcript: readFileSync(join(work, 'transcript.txt'), 'utf8'),
  };
}

// Where two pictures differ first, for a message; null when they are equal.
export function firstDifference(a, b) {
  for (let i = 0; i < a.length; i++) {
    if (a[i] !== b[i]) return `pixel (${i % 640}, ${Math.floor(i / 640)}): ${a[i]} != ${b[i]}`;
  }
  return null;
}
