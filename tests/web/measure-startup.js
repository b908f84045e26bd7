// Prints the time from navigation to the line "Hill database: N peaks" in headless Chromium:
// each of 10 loads in a fresh context, then the median. A figure, not a test:
//   node tests/web/measure-startup.js [loads]       (make bench runs it after the core's benchmarks)
import { chromium } from "playwright-core";
import { CHROMIUM, CHROMIUM_FLAGS, serve } from "./harness.js";

const loads = Number(process.argv[2] ?? 10);
const server = await serve();
const browser = await chromium.launch({ executablePath: CHROMIUM, args: CHROMIUM_FLAGS });
const times = [];
for (let i = 0; i < loads; i++) {
  const context = await browser.newContext();
  const page = await context.newPage();
  // Installed before the page's own scripts: reports the moment the line first appears on the
  // console, so that nothing is evaluated in the page while it starts (an evaluation would first
  // inject the driver's own script and hold the page's thread for tens of milliseconds).
  await page.addInitScript(() => {
    let reported = false;
    new MutationObserver(() => {
      if (!reported && /Hill database: \d+ peaks/.test(document.body?.textContent ?? "")) {
        reported = true;
        console.log(`startup-ms ${performance.now()}`);
      }
    }).observe(document, { subtree: true, childList: true, characterData: true });
  });
  const reported = new Promise((resolve) => {
    page.on("console", (message) => {
      const match = /^startup-ms (\S+)$/.exec(message.text());
      if (match) resolve(Number(match[1]));
    });
  });
  await page.goto(`${server.url}index.html`, { waitUntil: "commit" });
  times.push(await reported);
  await context.close();
}
await browser.close();
await server.close();
times.sort((a, b) => a - b);
const median = loads % 2 ? times[(loads - 1) / 2] : (times[loads / 2 - 1] + times[loads / 2]) / 2;
console.log(`navigation to hill database line, ${loads} loads: median ${median.toFixed(1)} ms ` +
  `(min ${times[0].toFixed(1)}, max ${times[loads - 1].toFixed(1)})`);
