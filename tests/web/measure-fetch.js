// Prints the page's terrain-fetch figure in headless Chromium (a figure, not a test; make bench
// runs it): from the click on "Fetch terrain for this view" to the first frame after the status
// line says "Fetched terrain", for a viewpoint whose 200 km need 35 cells (60.5° N 7.5° E), from a
// tile server of our own on 127.0.0.1 in the default source's terrarium layout and in the skadi
// layout (3″ .hgt.gz). Each layout is fetched once to let the server make its tiles, then timed
// in fresh browser contexts (empty Cache Storage); median of the runs, with the budget beside it.
//   node tests/web/measure-fetch.js [RUNS]
import { chromium } from "playwright-core";
import { CHROMIUM, CHROMIUM_FLAGS, serve } from "./harness.js";
import { jpeg, landscapePng } from "./images.js";
import { budgetLine, median } from "./measure.js";
import { tileServer } from "./tile-server.js";

const RUNS = Number(process.argv[2] ?? 3);
const BUDGET_MS = 10000;
const CELLS = 35;
const VIEW = ["-GPSLatitude=60.5", "-GPSLatitudeRef=N", "-GPSLongitude=7.5", "-GPSLongitudeRef=E",
  "-GPSAltitude=1600", "-GPSAltitudeRef#=0", "-GPSImgDirection=270", "-GPSImgDirectionRef=T",
  "-FocalLengthIn35mmFormat=28"];
// A made-up plateau cut by valleys, 300 m to 1900 m.
const height = (lat, lon) => 1100 + 500 * Math.sin(lat * 9.1) * Math.cos(lon * 4.3) + 300 * Math.sin(lat * 31 + lon * 17);

const photo = jpeg(landscapePng(), VIEW, "fetch-figure");
const page_server = await serve(undefined, { widenPolicy: true });
const tiles = await tileServer(height);
const browser = await chromium.launch({ executablePath: CHROMIUM, args: CHROMIUM_FLAGS });

// One fetch in a fresh context: the time from the click to the frame after "Fetched terrain",
// and the status line.
async function fetchOnce(template) {
  const context = await browser.newContext({ viewport: { width: 1280, height: 800 }, deviceScaleFactor: 2 });
  try {
    const page = await context.newPage();
    await page.goto(`${page_server.url}index.html?terrain=${encodeURIComponent(template)}`);
    await page.getByText("Hill database: ").waitFor();
    await page.locator('input[accept="image/*"]').setInputFiles({ name: "fetch.jpg", mimeType: "image/jpeg", buffer: photo });
    const offer = page.getByRole("button", { name: /^Fetch terrain for this view: / });
    await offer.waitFor();
    const offered = await offer.textContent();
    if (!offered.startsWith(`Fetch terrain for this view: ${CELLS} tiles`)) throw new Error(`unexpected offer: ${offered}`);
    await page.waitForTimeout(300);
    // Timed in the page: from the pointer's press on the button to the next frame after the
    // status line tells the fetch has ended.
    const done = page.evaluate(() => new Promise((resolve) => {
      let pressed;
      document.addEventListener("pointerdown", () => { pressed = performance.now(); }, { capture: true, once: true });
      const status = () => document.querySelector("p.status")?.textContent ?? "";
      const watch = new MutationObserver(() => {
        if (!status().startsWith("Fetched terrain")) return;
        watch.disconnect();
        requestAnimationFrame(() => resolve({ ms: performance.now() - pressed, status: status() }));
      });
      watch.observe(document.body, { childList: true, characterData: true, subtree: true });
    }));
    await page.waitForTimeout(50);
    await offer.click();
    return await done;
  } finally {
    await context.close();
  }
}

for (const layout of ["terrarium", "skadi"]) {
  const warm = await fetchOnce(tiles[layout]);
  const runs = [];
  for (let i = 0; i < RUNS; i++) runs.push(await fetchOnce(tiles[layout]));
  const ms = runs.map((r) => r.ms);
  const figure = `terrain fetch, ${CELLS} cells from 127.0.0.1 (${layout}), click to drawn skyline: median ${median(ms).toFixed(0)} ms ` +
    `(min ${Math.min(...ms).toFixed(0)}, max ${Math.max(...ms).toFixed(0)}, ${RUNS} runs; the first, while the server made its tiles: ` +
    `${warm.ms.toFixed(0)} ms; ${runs.at(-1).status})`;
  console.log(budgetLine(figure, median(ms) < BUDGET_MS, `< ${BUDGET_MS} ms`));
}
await browser.close();
await tiles.close();
await page_server.close();
