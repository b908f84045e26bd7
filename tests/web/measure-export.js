// Prints the figures of the image export in headless Chromium (figures, not tests; make bench
// runs it): "Export image…" of a 12-megapixel photo with its peaks to a JPEG, then to a PNG, from
// the click to the offered download, median of 5 each (the first JPEG fetches the encoders'
// module), and the most memory the page's process took on top of what it held before (its peak
// resident size, from /proc), against one full-size canvas (4 bytes a pixel); then the encoders'
// module's size.
//   node tests/web/measure-export.js
import { readFileSync, statSync, writeFileSync } from "node:fs";
import path from "node:path";
import { chromium } from "playwright-core";
import { CHROMIUM, CHROMIUM_FLAGS, DIST, serve } from "./harness.js";
import { GORNERGRAT, jpeg, landscapePng } from "./images.js";
import { budgetLine, median } from "./measure.js";

const W = 4000;
const H = 3000;
const CANVAS_BYTES = W * H * 4;

const server = await serve();
const browser = await chromium.launch({ executablePath: CHROMIUM, args: CHROMIUM_FLAGS });
const page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
await page.goto(`${server.url}index.html`);
await page.getByText("Hill database: ").waitFor();
const photo = jpeg(landscapePng(W, H), GORNERGRAT, "export12");
await page.locator('input[accept="image/*"]').setInputFiles({ name: "big.jpg", mimeType: "image/jpeg", buffer: photo });
await page.locator("p.status").filter({ hasText: "big.jpg —" }).waitFor({ state: "attached" });
await page.waitForTimeout(500);

// The renderer that runs the page: the one whose memory grows with the photo.
const cdp = await browser.newBrowserCDPSession();
const { processInfo } = await cdp.send("SystemInfo.getProcessInfo");
const renderers = processInfo.filter((p) => p.type === "renderer").map((p) => p.id);
const status = (pid) => readFileSync(`/proc/${pid}/status`, "utf8");
const kb = (text, field) => Number(text.match(new RegExp(`${field}:\\s+(\\d+) kB`))[1]) * 1024;
const largest = (field) => Math.max(...renderers.map((pid) => kb(status(pid), field)));

// Exports five times in `format` ("jpeg" or "png") and prints the figures.
async function measure(format, name) {
  await page.getByLabel("Image format").selectOption(format);
  const times = [];
  let extra = 0;
  let size = 0;
  for (let i = 0; i < 5; i++) {
    const resident = largest("VmRSS");
    // The peak counter starts again from what the process holds now.
    for (const pid of renderers) {
      try {
        writeFileSync(`/proc/${pid}/clear_refs`, "5");
      } catch {
        // not allowed: the peak since start stands
      }
    }
    const [download, took] = await Promise.all([
      page.waitForEvent("download"),
      page.evaluate(async () => {
        const line = () => document.querySelector("p.export-line")?.textContent ?? "";
        const start = performance.now();
        const done = new Promise((resolve) => {
          const observer = new MutationObserver(() => {
            if (line().startsWith("Exported ")) {
              observer.disconnect();
              resolve(performance.now());
            }
          });
          observer.observe(document.body, { subtree: true, childList: true, characterData: true });
        });
        [...document.querySelectorAll("button")].find((b) => b.textContent === "Export image…").click();
        return (await done) - start;
      }),
    ]);
    times.push(took);
    size = statSync(await download.path()).size;
    extra = Math.max(extra, largest("VmHWM") - resident);
    await page.waitForTimeout(300);
  }
  console.log(budgetLine(`export of a ${W}×${H} photo with its peaks to a ${(size / 1e6).toFixed(1)} MB ${name}: median ${median(times).toFixed(0)} ms (max ${Math.max(...times).toFixed(0)})`, median(times) < 2000, "< 2 s"));
  console.log(budgetLine(`extra memory of the page's process during the ${name} export: ${(extra / 1e6).toFixed(0)} MB, most of 5 (one full-size canvas: ${(CANVAS_BYTES / 1e6).toFixed(0)} MB)`, extra <= CANVAS_BYTES, "≤ one full-size canvas, W×H×4 bytes"));
}
await measure("jpeg", "JPEG");
await measure("png", "PNG");
const encoder = ["tarnik_encoder.wasm", "tarnik_encoder.js"].map((name) => statSync(path.join(DIST, name)).size);
console.log(`The encoders' module, fetched at the first export: ${encoder[0].toLocaleString("en")} bytes and ${encoder[1].toLocaleString("en")} bytes of glue`);
await browser.close();
await server.close();
