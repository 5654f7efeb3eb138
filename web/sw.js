// The page's service worker: it keeps the page's own files in the
// browser, so that after one visit the page opens and titles with no
// network (observers work at dark sites), and can be installed. It makes
// no other request, and passes none on but the page's own.
//
// Each release has a cache of its own, named by its version: the new
// release's worker fills its cache, and deletes the old ones once it takes
// over.
"use strict";

const CACHE = "nimbral-@PROJECT_VERSION@";
const PAGE_FILES = ["./", "index.html", "page.js", "worker.js", "nimbral-web.js",
                    "manifest.webmanifest", "icon.svg"];

self.addEventListener("install", (event) => {
  event.waitUntil(caches.open(CACHE).then((cache) => cache.addAll(PAGE_FILES))
    .then(() => self.skipWaiting()));
});

self.addEventListener("activate", (event) => {
  event.waitUntil(caches.keys()
    .then((names) => Promise.all(names.filter((name) => name.startsWith("nimbral-") && name !== CACHE)
      .map((name) => caches.delete(name))))
    .then(() => self.clients.claim()));
});

// The page's files from the cache; anything else, or a file missing
// there, from the server as usual.
self.addEventListener("fetch", (event) => {
  const request = event.request;
  if (request.method !== "GET" || new URL(request.url).origin !== self.location.origin) return;
  event.respondWith(caches.open(CACHE)
    .then((cache) => cache.match(request, { ignoreSearch: true }))
    .then((cached) => cached || fetch(request)));
});
