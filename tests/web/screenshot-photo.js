// Screenshots of the page with a rendered landscape photo (tagged with the Gornergrat's
// viewpoint) open, for looking at the drawing:
//   node tests/web/screenshot-photo.js [OUT_DIR]
// writes OUT_DIR/photo-THEME-WIDTH-ZOOMSTEPS.png (OUT_DIR defaults to build/screenshots): both
// themes, zoomed in three steps, and a 390-pixel-wide window; device pixel ratio 2.

import path from "node:path";
import { mkdir } from "node:fs/promises";
import { fileURLToPath } from "node:url";
import { chromium } from "playwright-core";
import { CHROMIUM, CHROMIUM_FLAGS, serve } from "./harness.js";
import { GORNERGRAT, jpeg, landscapePng } from "./images.js";
const photo = jpeg(landscapePng(), GORNERGRAT, "landscape");
const here = path.dirname(fileURLToPath(import.meta.url));
const [out = path.join(here, "../../build/screenshots")] = process.argv.slice(2);
await mkdir(out, { recursive: true });
const server = await serve();
const browser = await chromium.launch({ executablePath: CHROMIUM, headless: true, args: CHROMIUM_FLAGS });
for (const [colorScheme, width, zoom] of [["dark", 1280, 0], ["light", 1280, 0], ["dark", 1280, 3], ["dark", 390, 0]]) {
  const page = await browser.newPage({ colorScheme, viewport: { width, height: 800 }, deviceScaleFactor: 2 });
  await page.goto(server.url + "index.html");
  await page.getByText("Hill database: ").waitFor();
  await page.locator('input[accept="image/*"]').setInputFiles({ name: "landscape.jpg", mimeType: "image/jpeg", buffer: photo });
  await page.locator("div.canvasstatus").filter({ hasText: "landscape.jpg —" }).waitFor();
  await page.waitForTimeout(400);
  for (let i = 0; i < zoom; i++) await page.getByRole("button", { name: "Zoom in" }).click();
  const file = path.join(out, `photo-${colorScheme}-${width}-${zoom}.png`);
  await page.screenshot({ path: file });
  console.log(file);
  await page.close();
}
await browser.close();
await server.close();
