// Prints the time from navigation to the line "Hill database: N peaks" in headless Chromium, beside
// the same time for a page of one line that shows such a line, served and loaded the same way in
// the same run: loads alternate between the two, each in a fresh context, and the medians are
// compared with the budget (the page at most 1.6 times the one-line page). A figure, not a test:
//   node tests/web/measure-startup.js [loads]       (make bench runs it after the core's benchmarks)
// With TRACE_DIR set, it also writes a Chromium trace of one more load of the page there.
import { mkdtemp, rm, writeFile } from "node:fs/promises";
import os from "node:os";
import path from "node:path";
import { chromium } from "playwright-core";
import { CHROMIUM, CHROMIUM_FLAGS, serve } from "./harness.js";
import { budgetLine, median } from "./measure.js";

const STARTUP_BUDGET = 1.6;
const loads = Number(process.argv[2] ?? 10);

const floorDir = await mkdtemp(path.join(os.tmpdir(), "tarnik-one-line-"));
await writeFile(path.join(floorDir, "index.html"), "<!DOCTYPE html><title>one line</title><p>Hill database: 1 peaks</p>\n");
const page = await serve();
const floor = await serve(floorDir);
const browser = await chromium.launch({ executablePath: CHROMIUM, args: CHROMIUM_FLAGS });

// Milliseconds from navigation until the line first shows, in a fresh context.
async function load(server, trace) {
  const context = await browser.newContext();
  const tab = await context.newPage();
  // Installed before the page's own scripts: reports the moment the line first appears on the
  // console, so that nothing is evaluated in the page while it starts (an evaluation would first
  // inject the driver's own script and hold the page's thread for tens of milliseconds).
  await tab.addInitScript(() => {
    let reported = false;
    new MutationObserver(() => {
      if (!reported && /Hill database: \d+ peaks/.test(document.body?.textContent ?? "")) {
        reported = true;
        console.log(`startup-ms ${performance.now()}`);
      }
    }).observe(document, { subtree: true, childList: true, characterData: true });
  });
  const reported = new Promise((resolve) => {
    tab.on("console", (message) => {
      const match = /^startup-ms (\S+)$/.exec(message.text());
      if (match) resolve(Number(match[1]));
    });
  });
  if (trace) await browser.startTracing(tab, { path: trace, screenshots: false });
  await tab.goto(`${server.url}index.html`, { waitUntil: "commit" });
  const ms = await reported;
  if (trace) {
    await tab.waitForTimeout(200);
    await browser.stopTracing();
  }
  await context.close();
  return ms;
}

const times = { page: [], floor: [] };
for (let i = 0; i < loads; i++) {
  times.page.push(await load(page));
  times.floor.push(await load(floor));
}
if (process.env.TRACE_DIR) await load(page, path.join(process.env.TRACE_DIR, "startup-trace.json"));
await browser.close();
await page.close();
await floor.close();
await rm(floorDir, { recursive: true });

const describe = (list) => `median ${median(list).toFixed(1)} ms (min ${Math.min(...list).toFixed(1)}, max ${Math.max(...list).toFixed(1)})`;
const ratio = median(times.page) / median(times.floor);
console.log(`navigation to hill database line, ${loads} loads each: page ${describe(times.page)}, one-line page ${describe(times.floor)}`);
console.log(budgetLine(`start-up against a one-line page: ${ratio.toFixed(2)}×`, ratio <= STARTUP_BUDGET, `≤ ${STARTUP_BUDGET}×`));
