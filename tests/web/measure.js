// What the page's figure scripts share: the median, a figure's line with its budget, and a page
// at device pixel ratio 2 showing the rendered landscape, by default from the Gornergrat, with its
// peaks.
import { chromium } from "playwright-core";
import { CHROMIUM, CHROMIUM_FLAGS, serve } from "./harness.js";
import { GORNERGRAT, jpeg, landscapePng } from "./images.js";

// A figure's line with its budget beside it and whether the figure meets it.
export const budgetLine = (figure, met, budget) => `${figure} [budget ${budget}: ${met ? "met" : "NOT MET"}]`;

export const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const n = sorted.length;
  return n % 2 ? sorted[(n - 1) / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2;
};

// Returns the page and close(), which ends the browser and the server. `query` is the page's
// URL query; `exif` the photo's tags (exiftool arguments); with `widenPolicy` the page is served
// as the desktop window serves it (harness.js).
export async function landscapePage({ query = "", exif = GORNERGRAT, widenPolicy = false } = {}) {
  const server = await serve(undefined, { widenPolicy });
  const browser = await chromium.launch({ executablePath: CHROMIUM, args: CHROMIUM_FLAGS });
  const page = await browser.newPage({ viewport: { width: 1280, height: 800 }, deviceScaleFactor: 2 });
  await page.goto(`${server.url}index.html${query}`);
  await page.getByText("Hill database: ").waitFor();
  const photo = jpeg(landscapePng(), exif, "landscape");
  await page.locator('input[accept="image/*"]').setInputFiles({ name: "landscape.jpg", mimeType: "image/jpeg", buffer: photo });
  await page.locator("div.canvasstatus").filter({ hasText: "landscape.jpg —" }).waitFor();
  await page.waitForTimeout(300);
  return { page, close: async () => { await browser.close(); await server.close(); } };
}
