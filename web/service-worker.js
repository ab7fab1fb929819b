// Keeps the site's files in the browser, so that after one visit the page starts without the
// network. The build puts into SITE every file of the site with its SHA-256, and a version made
// of them all (cmake/service_worker.cmake); each version keeps its files in a cache of its own.
//
// The browser fetches this script again at each visit: when the site has changed, the new
// version installs beside the old one and waits, since the page that found it is still starting
// on the old version's files. Once that page has started, and needs no file any more, it asks the
// new version to take over (offline.js), which it does (skipWaiting) when no other tab of the
// program is open, which might be starting on the old files just then; so the next visit, a
// reload included, starts on the new version. Left to wait for every tab of the old version to
// close, it would never be taken by a tab that is only reloaded.
const SITE = { version: 'unbuilt', files: {} };

const PREFIX = 'kavrun2-';
const CACHE = `${PREFIX}${SITE.version}`;
// The site's files by their address; the site's folder itself is its index.html.
const FILES = new Map(Object.keys(SITE.files).map(
  (name) => [new URL(name, self.location).href, name]));
FILES.set(new URL('./', self.location).href, 'index.html');

const hex = (digest) => Array.from(
  new Uint8Array(digest), (byte) => byte.toString(16).padStart(2, '0')).join('');

// A file as this version has it, or an error: a server half-way through an update may already
// have some of the new files and still some old ones.
async function fetchChecked(name) {
  const response = await fetch(new Request(name, { cache: 'no-cache' }));
  if (!response.ok) throw new Error(`${name}: ${response.status}`);
  const bytes = await response.arrayBuffer();
  if (hex(await crypto.subtle.digest('SHA-256', bytes)) !== SITE.files[name]) {
    throw new Error(`${name} is not the file of version ${SITE.version}`);
  }
  // Kept as a fresh response, so that one that came by a redirect still answers a navigation.
  const { status, statusText, headers } = response;
  return new Response(bytes, { status, statusText, headers });
}

self.addEventListener('install', (event) => {
  event.waitUntil((async () => {
    const cache = await caches.open(CACHE);
    try {
      await Promise.all(Object.keys(SITE.files).map(
        async (name) => cache.put(name, await fetchChecked(name))));
    } catch (error) {
      await caches.delete(CACHE);
      throw error;
    }
  })());
});

self.addEventListener('activate', (event) => {
  event.waitUntil(caches.keys().then((names) => Promise.all(names
    .filter((name) => name.startsWith(PREFIX) && name !== CACHE)
    .map((name) => caches.delete(name)))));
});

// The site's file at an address, whatever its query (?replay=, ?clock=) says, or undefined.
function siteFile(address) {
  const url = new URL(address);
  url.search = '';
  url.hash = '';
  return FILES.get(url.href);
}

self.addEventListener('message', (event) => {
  if (event.data !== 'take-over') return;
  event.waitUntil(self.clients.matchAll({ type: 'window', includeUncontrolled: true })
    .then((tabs) => {
      const pages = tabs.filter((tab) => siteFile(tab.url) === 'index.html');
      if (pages.every((page) => page.id === event.source?.id)) return self.skipWaiting();
      return undefined;
    }));
});

// The site's own files from the cache; the network for what the cache does not have.
self.addEventListener('fetch', (event) => {
  if (event.request.method !== 'GET') return;
  const name = siteFile(event.request.url);
  if (name === undefined) return;
  event.respondWith(caches.open(CACHE)
    .then((cache) => cache.match(name))
    .then((kept) => kept || fetch(event.request)));
});
