// The page's files for use without a network: every file of one build, kept in a cache named
// after the build and answered from it. Requests for anything else (photos named in the page URL,
// other hosts) are never answered or kept here. The build writes PAGE_VERSION and PAGE_FILES
// above this text.

const CACHE = "tarnik-page-" + PAGE_VERSION;
const CACHE_PREFIX = "tarnik-page-";
const SCOPE = new URL(self.registration.scope).pathname;
// The page's URL parameters that name a source on the network.
const SOURCE_PARAMS = ["terrain", "peaks"];

self.addEventListener("install", (event) => {
  // Fresh from the server, not from the browser's HTTP cache, which may hold an older build.
  const requests = PAGE_FILES.map((name) => new Request(name, { cache: "reload" }));
  event.waitUntil(caches.open(CACHE).then((cache) => cache.addAll(requests)));
});

// Earlier builds' caches go once this build serves the page; other caches of the origin stay.
self.addEventListener("activate", (event) => {
  event.waitUntil(
    caches.keys().then((names) =>
      Promise.all(
        names
          .filter((name) => name.startsWith(CACHE_PREFIX) && name !== CACHE)
          .map((name) => caches.delete(name)),
      ),
    ),
  );
});

// A new build waits while pages started from the old one are open; a page that has started
// lets it take over, so that the next start uses the new files.
self.addEventListener("message", (event) => {
  if (event.data === "take over") self.skipWaiting();
});

self.addEventListener("fetch", (event) => {
  const request = event.request;
  const url = new URL(request.url);
  if (request.method !== "GET" || url.origin !== self.location.origin) return;
  if (!url.pathname.startsWith(SCOPE)) return;
  const name = url.pathname.slice(SCOPE.length) || "index.html";
  if (!PAGE_FILES.includes(name)) return;
  const kept = () => caches.open(CACHE).then((cache) => cache.match(name));
  // A host may widen the page's security policy for the source its address names (the desktop
  // window does): such a page comes from the host while it answers, the kept one otherwise.
  if (name === "index.html" && SOURCE_PARAMS.some((param) => url.searchParams.has(param))) {
    event.respondWith(fetch(request).catch(() => kept().then((page) => page ?? Response.error())));
    return;
  }
  event.respondWith(kept().then((page) => page ?? fetch(request)));
});
