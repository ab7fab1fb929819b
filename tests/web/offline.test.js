// The page without the network: after one visit its service worker keeps every file of the site,
// so that the page and the manual start offline; a changed site is taken at the next visit. Each
// test serves a copy of the built site, which it may change and give a new worker as the build
// does. Run as page.test.js is.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { cpSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, test } from 'node:test';

import { ROOT, SITE, launch, openPage, serveSite, transcript, waiting } from './harness.js';

let browser;

before(async () => {
  browser = await launch();
});
after(async () => {
  await browser?.close();
});

function copySite() {
  const root = mkdtempSync(join(tmpdir(), 'kavrun2-site-'));
  cpSync(SITE, root, { recursive: true });
  return root;
}

// The service worker of a changed site, written as the page's build writes it.
function writeWorker(root) {
  const run = spawnSync('cmake', [
    `-DSITE=${root}`, `-DSOURCE=${join(ROOT, 'web/service-worker.js')}`,
    '-P', join(ROOT, 'cmake/service_worker.cmake'),
  ], { encoding: 'utf8' });
  assert.equal(run.status, 0, run.stderr);
}

const versionOf = (root) => /version: '([0-9a-f]+)'/.exec(
  readFileSync(join(root, 'service-worker.js'), 'utf8'))[1];

// Every file of the site but the worker, as paths from the top.
const siteFiles = (root) => readdirSync(root, { recursive: true, withFileTypes: true })
  .filter((entry) => entry.isFile())
  .map((entry) => `/${join(entry.parentPath ?? entry.path, entry.name).slice(root.length + 1)}`)
  .filter((path) => path !== '/service-worker.js')
  .sort();

// Waits until a worker of the site is active and its cache, the one of the version given, is the
// only one; returns the paths that cache holds.
async function cached(page, version) {
  const settled = (name) => page.evaluate(async (wanted) => {
    const registration = await navigator.serviceWorker.getRegistration();
    const names = await caches.keys();
    return registration?.active?.state === 'activated' && names.length === 1 && names[0] === wanted;
  }, name);
  const end = Date.now() + 30000;
  while (!await settled(`kavrun2-${version}`)) {
    if (Date.now() > end) throw new Error(`the site's worker did not keep version ${version}`);
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  return page.evaluate(async () => {
    const cache = await caches.open((await caches.keys())[0]);
    return (await cache.keys()).map((request) => new URL(request.url).pathname).sort();
  });
}

const notFound = (server) => server.log.filter(({ status }) => status === 404);
const TITLE = 'KAVRUN2 -- a paint program for the EGA\n';

test('after one visit the page and the manual start with the network off', async () => {
  const root = copySite();
  const server = await serveSite(root);
  const context = await browser.newContext();
  try {
    const page = await openPage(context, server.url);
    await waiting(page);
    assert.deepEqual(await cached(page, versionOf(root)), siteFiles(root));
    // The icons that the page and its manifest name, and the one browsers look for beside any
    // page, are there; no request of the visit failed.
    const named = await page.evaluate(async () => {
      const links = document.querySelectorAll('link[rel~="icon"], link[rel="apple-touch-icon"]');
      const manifestLink = document.querySelector('link[rel="manifest"]');
      const manifest = await (await fetch(manifestLink.href)).json();
      return [...[...links].map((link) => link.href), new URL('favicon.ico', document.baseURI).href,
              ...manifest.icons.map((icon) => new URL(icon.src, document.baseURI).href)];
    });
    for (const href of named) {
      const response = await context.request.get(href);
      assert.equal(response.status(), 200, href);
    }
    assert.deepEqual(notFound(server), []);
    // The browser finds the manifest sound and the site installable.
    const session = await context.newCDPSession(page);
    assert.deepEqual((await session.send('Page.getAppManifest')).errors, []);
    assert.deepEqual((await session.send('Page.getInstallabilityErrors')).installabilityErrors, []);

    // Offline: a reload, a new page with a query and a fragment, and the manual.
    await context.setOffline(true);
    const online = server.log.length;
    await page.reload();
    await page.evaluate(() => window.kavrun2.ready);
    await waiting(page);
    assert.ok((await transcript(page)).startsWith(TITLE));
    await page.close();

    const again = await openPage(context, `${server.url}?replay=300%0A&clock=36000#start`);
    await waiting(again);
    assert.ok((await transcript(again)).includes('Enter X Coordinate:? 300\n'));
    const manual = await context.newPage();
    await manual.goto(`${server.url}manual.html#manual`);
    const shown = await manual.evaluate(() => ({
      pictures: [...document.images].map((image) => image.complete && image.naturalWidth > 0),
      styled: getComputedStyle(document.body).fontFamily,
    }));
    assert.ok(shown.pictures.length > 0 && shown.pictures.every(Boolean),
              'the manual shows its pictures');
    assert.equal(shown.styled, 'sans-serif', 'the manual has its style');
    // Only the browser's look for a new worker may get through.
    const fetched = server.log.slice(online).filter(({ path }) => path !== '/service-worker.js');
    assert.deepEqual(fetched, [], 'offline, no file came from the server');
    assert.deepEqual([...page.problems, ...again.problems], []);
  } finally {
    await context.close();
    server.close();
    rmSync(root, { recursive: true, force: true });
  }
});

test('a changed site is taken at the next visit', async () => {
  const root = copySite();
  const server = await serveSite(root);
  const context = await browser.newContext();
  try {
    const page = await openPage(context, server.url);
    const first = versionOf(root);
    await cached(page, first);

    // A new build: the page has changed, and so has the version.
    const index = join(root, 'index.html');
    writeFileSync(index, readFileSync(index, 'utf8').replace(
      '<title>', '<meta name="kavrun2-build" content="second">\n<title>'));
    writeWorker(root);
    const second = versionOf(root);
    assert.notEqual(second, first);
    const build = () => page.evaluate(
      () => document.querySelector('meta[name="kavrun2-build"]')?.content ?? 'first');

    // The visit that finds it runs on the first version's files, and then takes the new one,
    // leaving no cache of the old; the next visit runs on it.
    await page.reload();
    await page.evaluate(() => window.kavrun2.ready);
    assert.equal(await build(), 'first');
    assert.deepEqual(await cached(page, second), siteFiles(root));
    await page.reload();
    await page.evaluate(() => window.kavrun2.ready);
    assert.equal(await build(), 'second');
    await waiting(page);
    assert.deepEqual(notFound(server), []);
    assert.deepEqual(page.problems, []);
  } finally {
    await context.close();
    server.close();
    rmSync(root, { recursive: true, force: true });
  }
});
