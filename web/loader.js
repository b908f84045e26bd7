// Starts the interface module. A file of its own because the page's policy allows no inline script.
import init from "./tarnik.js";

// The peak list, taken from its preload and read while the module compiles: once both are in,
// the module loads it in its first render instead of asking for it then. The module reads
// `outcome` as it would read its own fetch (interface/browser/bridge.hpp, fetch_bytes_started).
const settle = (promise) => promise.then((value) => ({ ok: true, value }), (value) => ({ ok: false, value }));
const shippedList = {};
shippedList.settled = settle(fetch("tarnik.dat.gz")).then(async (fetched) => {
  const good = fetched.ok && fetched.value instanceof Response && fetched.value.ok;
  shippedList.outcome = { fetched, read: good ? await settle(fetched.value.arrayBuffer()) : undefined };
});

await init({ shippedList });

// On a web host, the worker that keeps the page for use offline, once the first render is done
// and the page is idle.
if ("serviceWorker" in navigator && location.protocol.startsWith("http")) {
  const keepOffline = () => import("./offline.js");
  if ("requestIdleCallback" in window) requestIdleCallback(keepOffline, { timeout: 5000 });
  else setTimeout(keepOffline, 1000);
}
