// Keeps the game's files so it plays offline and starts at once on the next
// visit. The page registers this only once the game runs, so the files are
// already in the browser's HTTP cache: installing reads them from there instead
// of downloading them again. The build stamps VERSION and FILES (each file's
// SHA-256): a file is kept only when its bytes match, so one version's cache
// never holds another build's file, and a new build replaces the old cache whole.
"use strict";
const VERSION = "__BUILD__";
const FILES = __FILES__;

function hex(buffer) {
  return Array.from(new Uint8Array(buffer), (b) => b.toString(16).padStart(2, "0")).join("");
}

// Where a file may already be in the HTTP cache: the page itself is there
// under the address it was opened at (with ?seed=4, say), not as index.html.
async function addresses(name) {
  if (name !== "index.html") return [name];
  const pages = (await self.clients.matchAll({ type: "window", includeUncontrolled: true }))
    .map((c) => new URL(c.url))
    .filter((u) => u.origin === location.origin && u.pathname.endsWith("/"))
    .map((u) => u.href);
  return [...new Set(pages), name];
}

// The file's bytes as this build made them, or an error. The HTTP cache first:
// a stale copy there (an earlier index.html, say) fails the check and is fetched anew.
async function fetchChecked(name) {
  const tries = (await addresses(name)).map((url) => [url, "force-cache"]).concat([[name, "no-cache"]]);
  for (const [url, mode] of tries) {
    const r = await fetch(url, { cache: mode });
    if (!r.ok) continue;
    const kept = r.clone();
    const bytes = await r.arrayBuffer();
    if (hex(await crypto.subtle.digest("SHA-256", bytes)) !== FILES[name]) continue;
    // Every other file is kept as it came, address and all: the browser then
    // keeps the script's compiled code beside it, and a later visit skips the
    // compile. The page gets a response made from its bytes: it may have come
    // from another address (?seed=4), which must not become the page's.
    if (name !== "index.html") return kept;
    const type = r.headers.get("Content-Type");
    return new Response(bytes, { headers: type ? { "Content-Type": type } : {} });
  }
  throw new Error(`${name} does not match this build`);
}

// Every file but the page answered by the browser from this version's cache,
// without waking this worker or running its fetch handler (a round trip to a
// worker that may not be running yet, on the page's way to its first frame).
// The page goes through the handler: it is asked for under any address
// (?seed=4) and kept as index.html. A file missing from the cache goes to the
// network, as the handler would send it.
function routes(e) {
  if (typeof e.addRoutes !== "function") return Promise.resolve();
  const direct = Object.keys(FILES).filter((name) => name !== "index.html")
    .map((name) => ({ urlPattern: { pathname: new URL(name, location.href).pathname } }));
  return e.addRoutes([{ condition: { or: direct }, source: { cacheName: VERSION } }])
    .catch((err) => console.warn(`every file through the worker: ${err}`));
}

self.addEventListener("install", (e) => {
  e.waitUntil((async () => {
    await routes(e);
    const cache = await caches.open(VERSION);
    try {
      const responses = await Promise.all(Object.keys(FILES).map(fetchChecked));
      await Promise.all(Object.keys(FILES).map((name, i) => cache.put(name, responses[i])));
    } catch (err) {
      await caches.delete(VERSION);  // nothing half-filled is left behind
      throw err;
    }
    await self.skipWaiting();
  })());
});

self.addEventListener("activate", (e) => {
  e.waitUntil((async () => {
    for (const key of await caches.keys()) if (key !== VERSION) await caches.delete(key);
    await self.clients.claim();
  })());
});

self.addEventListener("fetch", (e) => {
  if (e.request.method !== "GET") return;
  const url = new URL(e.request.url);
  if (url.origin !== location.origin) return;
  // Only this version's own files: never one from another build's cache.
  const last = url.pathname.slice(url.pathname.lastIndexOf("/") + 1);
  const name = last === "" ? "index.html" : last;
  if (!Object.prototype.hasOwnProperty.call(FILES, name)) return;
  e.respondWith((async () => {
    const hit = await (await keptFiles()).match(name);
    return hit || fetch(e.request);
  })());
});

// This version's cache, opened once for every request the worker answers: a
// page's start asks for three files at once, each a round trip less.
let kept = null;
function keptFiles() {
  if (!kept) kept = caches.open(VERSION).catch((err) => { kept = null; throw err; });
  return kept;
}
