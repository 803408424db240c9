// The page offline: every file of the site is kept in the browser's cache when the page is
// first loaded, and served from there when the network (the local server) is not there.
// The network comes first, so a rebuilt page is picked up at once.
const CACHE = "lumadrift-v2";
// Both modules: the page may be served with or without cross-origin isolation.
const FILES = ["./", "index.html", "style.css", "app.js", "worker.js", "layout.js", "presets.js",
  "lumadrift.js", "lumadrift.wasm", "lumadrift-threads.js", "lumadrift-threads.wasm", "lumadrift-threads.worker.js",
  "manifest.json"];

self.addEventListener("install", (e) => {
  e.waitUntil(caches.open(CACHE).then((c) => c.addAll(FILES)).then(() => self.skipWaiting()));
});
self.addEventListener("activate", (e) => e.waitUntil(self.clients.claim()));
self.addEventListener("fetch", (e) => {
  if (e.request.method !== "GET") return;
  e.respondWith(fetch(e.request).then((response) => {
    if (response.ok) {
      const copy = response.clone();
      caches.open(CACHE).then((c) => c.put(e.request, copy));
    }
    return response;
  }).catch(() => caches.match(e.request, { ignoreSearch: true })));
});
