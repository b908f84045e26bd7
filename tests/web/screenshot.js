// Screenshots of the page in both colour themes, for looking at the layout:
//   node tests/web/screenshot.js [OUT_DIR] [QUERY] [WAIT_FOR_TEXT]
// writes OUT_DIR/page-dark.png and OUT_DIR/page-light.png (OUT_DIR defaults to build/screenshots).

import path from "node:path";
import { mkdir } from "node:fs/promises";
import { fileURLToPath } from "node:url";
import { chromium } from "playwright-core";
import { CHROMIUM, CHROMIUM_FLAGS, serve } from "./harness.js";

const here = path.dirname(fileURLToPath(import.meta.url));
const [out = path.join(here, "../../build/screenshots"), query = "", waitFor = "Hill database"] =
  process.argv.slice(2);
await mkdir(out, { recursive: true });
const server = await serve();
const browser = await chromium.launch({ executablePath: CHROMIUM, headless: true, args: CHROMIUM_FLAGS });
try {
  for (const colorScheme of ["dark", "light"]) {
    const page = await browser.newPage({ colorScheme, viewport: { width: 1280, height: 800 } });
    await page.goto(new URL(`index.html${query}`, server.url).toString());
    await page.getByText(waitFor).first().waitFor({ timeout: 10000 }).catch(() => {
      console.warn(`screenshot: "${waitFor}" did not appear (${colorScheme})`);
    });
    const file = path.join(out, `page-${colorScheme}.png`);
    await page.screenshot({ path: file });
    console.log(file);
    await page.close();
  }
} finally {
  await browser.close();
  await server.close();
}
