// The page's service worker: it keeps the page's own files in the
// browser, so that after one visit the page opens and titles with no
// network (observers work at dark sites), and can be installed. It makes
// no other request, and passes none on but the page's own.
//
// Where the browser gives the page no storage for the titled file
// (WebKit), the page does not keep it either: its link leads here, to
// titled/TOKEN/NAME, and this worker asks the page for the two files
// chosen and makes the titled file again as it is downloaded, a slice at a
// time, so that it is never held whole. It keeps nothing between two
// downloads: the page holds the files, and says whether it still offers
// the titled file.
//
// Each release has a cache of its own, named by its version: the new
// release's worker fills its cache, and deletes the old ones once it takes
// over.
"use strict";

importScripts("nimbral-web.js");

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

// Where the page's links to titled files made as they download lead.
const DOWNLOAD_PATH = new URL("titled/", self.registration.scope).pathname;
// Slices of the element file read at a time: the most held at once.
const SLICE_SIZE = 4 << 20;
// How long a page is given to say which files a download is made from.
const ASK_WAIT_MS = 5000;
let merge = null; // the merge, made on first use

// What the page with `token` says a download is made from: { elements,
// magnitudes, name, size, plainCopy }, or null where no page offers it.
async function filesFor(token) {
  const pages = await self.clients.matchAll({ type: "window" });
  const answers = pages.map((page) => new Promise((answered) => {
    const channel = new MessageChannel();
    const timer = setTimeout(() => answered(null), ASK_WAIT_MS);
    channel.port1.onmessage = (event) => {
      clearTimeout(timer);
      answered(event.data);
    };
    page.postMessage({ type: "which files", token: token }, [channel.port2]);
  }));
  return (await Promise.all(answers)).find((files) => files) || null;
}

// The titled file made from `files` as it is read: the bytes of each slice
// of the element file are fed to a run and its output passed on. A read
// that fails errors the download, which the browser then shows as failed.
function titledStream(files) {
  if (merge === null) merge = nimbralModule();
  let run = null;
  let position = 0;
  const total = files.elements.size;
  const free = () => {
    if (run !== null) run.free();
    run = null;
  };
  // The next slice's output: a pull must pass something on or end the
  // stream, or it is not asked again.
  async function next(controller) {
    while (position < total) {
      const end = Math.min(position + SLICE_SIZE, total);
      const slice = new Uint8Array(await files.elements.slice(position, end).arrayBuffer());
      position = end;
      const output = run === null ? [slice] : run.feed(slice);
      for (const chunk of output) controller.enqueue(chunk);
      if (output.length > 0) return;
    }
    if (run !== null) for (const chunk of run.end().output) controller.enqueue(chunk);
    free();
    controller.close();
  }
  return new ReadableStream({
    async start() {
      if (files.plainCopy) return;
      const magnitudes = new Uint8Array(await files.magnitudes.arrayBuffer());
      run = merge.startRun(magnitudes, false);
    },
    async pull(controller) {
      try {
        await next(controller);
      } catch (error) {
        free();
        controller.error(error);
      }
    },
    cancel: free,
  });
}

// A file name in a Content-Disposition header, for any characters: in
// ASCII for old browsers, and whole in UTF-8, where a quote or a bracket
// must be escaped too.
function attachment(name) {
  const plain = name.replace(/[^ -~]|["\\]/g, "_");
  const encoded = encodeURIComponent(name)
    .replace(/['()*]/g, (character) => "%" + character.charCodeAt(0).toString(16).toUpperCase());
  return "attachment; filename=\"" + plain + "\"; filename*=UTF-8''" + encoded;
}

async function download(path) {
  const [token] = path.slice(DOWNLOAD_PATH.length).split("/");
  const files = await filesFor(token);
  // No page offers it any more: nothing, and the page stays as it is.
  if (files === null) return new Response(null, { status: 204 });
  return new Response(titledStream(files), { headers: {
    "Content-Type": "application/octet-stream",
    "Content-Disposition": attachment(files.name),
    "Content-Length": String(files.size),
  } });
}

// Titled files made as they download; the page's files from the cache;
// anything else, or a file missing there, from the server as usual.
self.addEventListener("fetch", (event) => {
  const request = event.request;
  const url = new URL(request.url);
  if (request.method !== "GET" || url.origin !== self.location.origin) return;
  if (url.pathname.startsWith(DOWNLOAD_PATH)) {
    event.respondWith(download(url.pathname));
    return;
  }
  event.respondWith(caches.open(CACHE)
    .then((cache) => cache.match(request, { ignoreSearch: true }))
    .then((cached) => cached || fetch(request)));
});
