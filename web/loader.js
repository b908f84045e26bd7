// Starts the interface module. A file of its own because the page's policy allows no inline script.
import init from "./tarnik.js";

await init();

// On a web host, the worker that keeps the page for use offline, once the first render is done
// and the page is idle.
if ("serviceWorker" in navigator && location.protocol.startsWith("http")) {
  const keepOffline = () => import("./offline.js");
  if ("requestIdleCallback" in window) requestIdleCallback(keepOffline, { timeout: 5000 });
  else setTimeout(keepOffline, 1000);
}
