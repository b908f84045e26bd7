// Registers the worker that keeps the page's files for use without a network (sw.js). Loaded
// once the page has started and is idle, and only on web hosts: the desktop window serves the
// files itself.
const registration = await navigator.serviceWorker.register("sw.js");

// This page started completely, so a new build's worker may take over now: the next start
// then uses the new files.
function letTakeOver(worker) {
  if (!worker) return;
  if (worker.state === "installed") return worker.postMessage("take over");
  worker.addEventListener("statechange", () => {
    if (worker.state === "installed") worker.postMessage("take over");
  });
}

letTakeOver(registration.waiting ?? registration.installing);
registration.addEventListener("updatefound", () => letTakeOver(registration.installing));
