// Prints the time from navigation to the line "Hill database: N peaks" in headless Chromium:
// each of 10 loads in a fresh context, then the median. A figure, not a test:
//   node tests/web/measure-startup.js [loads]
import { chromium } from "playwright-core";
import { serve } from "./harness.js";

const loads = Number(process.argv[2] ?? 10);
const server = await serve();
const browser = await chromium.launch({
  executablePath: process.env.CHROMIUM ?? "/usr/bin/chromium",
  args: ["--no-sandbox", "--disable-gpu", "--disable-background-networking", "--disable-component-update", "--disable-sync", "--no-first-run", "--disable-quic"],
});
const times = [];
for (let i = 0; i < loads; i++) {
  const context = await browser.newContext();
  const page = await context.newPage();
  // Installed before the page's own scripts: notes the moment the line first appears.
  await page.addInitScript(() => {
    new MutationObserver(() => {
      if (window.dbReadyAt === undefined && /Hill database: \d+ peaks/.test(document.body?.textContent ?? "")) {
        window.dbReadyAt = performance.now();
      }
    }).observe(document, { subtree: true, childList: true, characterData: true });
  });
  await page.goto(`${server.url}index.html`);
  await page.waitForFunction(() => window.dbReadyAt !== undefined, null, { timeout: 30000 });
  times.push(await page.evaluate(() => window.dbReadyAt));
  await context.close();
}
await browser.close();
await server.close();
times.sort((a, b) => a - b);
const median = loads % 2 ? times[(loads - 1) / 2] : (times[loads / 2 - 1] + times[loads / 2]) / 2;
console.log(`navigation to hill database line, ${loads} loads: median ${median.toFixed(1)} ms ` +
  `(min ${times[0].toFixed(1)}, max ${times[loads - 1].toFixed(1)})`);
