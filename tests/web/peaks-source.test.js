// The peak source as a user sets it (the scene is peaks-scene.js): the field refuses what is not
// an address, saves another server, and the page asks for it through its own address after a
// reload (as the desktop window serves it, the policy then allows it); the remembered switch
// fetches without a click. Then the section in both themes and at a narrow width.

import { test } from "node:test";
import assert from "node:assert/strict";
import { mkdirSync } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { overpassServer } from "./overpass.js";
import { JOINED, SUMMITS, dbLine, fetchButton, loadPhoto, openWithPhoto, peaksLine, web } from "./peaks-scene.js";

const here = path.dirname(fileURLToPath(import.meta.url));
const SCREENSHOTS = process.env.TARNIK_SCREENSHOTS ?? path.resolve(here, "../../build/screenshots");

test("The source field, the reload that allows its server, and the remembered switch", async () => {
  const server = await overpassServer(SUMMITS);
  const host = new URL(server.url).host;
  try {
    // The default source, which this test never reaches: nothing is sent without a click.
    // As in the desktop window, no service worker: one would answer the reload with the kept
    // page and its plain policy.
    const { page, context } = await web.open("", { serviceWorkers: "block" });
    await loadPhoto(page);
    assert.equal(await fetchButton(page).innerText(), "Fetch peaks for this view from overpass-api.de");
    const field = page.getByLabel("Peak source", { exact: true });
    await field.fill("ftp://peaks.example/api");
    await page.keyboard.press("Enter");
    await peaksLine(page).filter({ hasText: "Peak source: the address must begin with http:// or https://" }).waitFor();

    await field.fill(server.url);
    await page.keyboard.press("Enter");
    await peaksLine(page).filter({ hasText: `Peak source saved; reload the page to fetch from ${host}` }).waitFor();
    await page.getByLabel("Fetch peaks automatically", { exact: true }).check();
    assert.equal(server.requests.length, 0);
    // A terrain source of another origin too (never asked here): one reload brings both.
    const terrain = "http://127.0.0.2:9/skadi/{lat}/{cell}.hgt.gz";
    await page.getByLabel("Terrain source", { exact: true }).fill(terrain);
    await page.keyboard.press("Enter");

    const again = await context.newPage();
    await again.goto(new URL("index.html", web.url).toString());
    await again.waitForURL(/[?&]peaks=/);
    const params = new URL(again.url()).searchParams;
    assert.deepEqual([params.get("peaks"), params.get("terrain")], [server.url, terrain]);
    await loadPhoto(again);
    assert.equal(await again.getByLabel("Peak source", { exact: true }).inputValue(), server.url);
    assert.equal(await again.getByLabel("Fetch peaks automatically", { exact: true }).isChecked(), true);
    // Automatically, without a click.
    await dbLine(again).filter({ hasText: `Hill database: 9316 peaks + ${JOINED} from OpenStreetMap` }).waitFor({ timeout: 30000 });
    assert.ok(server.requests.length > 0);
  } finally {
    await server.stop();
  }
});

test("Online peaks in both themes and at a narrow width", async () => {
  const server = await overpassServer(SUMMITS);
  try {
    mkdirSync(SCREENSHOTS, { recursive: true });
    for (const [colorScheme, viewport, name] of [
      ["dark", { width: 1280, height: 800 }, "peaks-dark"],
      ["light", { width: 1280, height: 800 }, "peaks-light"],
      ["dark", { width: 390, height: 844 }, "peaks-narrow"],
    ]) {
      const { page } = await openWithPhoto(server, { colorScheme, viewport });
      if (viewport.width < 900) await page.getByRole("button", { name: "Show controls" }).click();
      await fetchButton(page).scrollIntoViewIfNeeded();
      await page.screenshot({ path: path.join(SCREENSHOTS, `${name}-offer.png`) });
      await fetchButton(page).click();
      await dbLine(page).filter({ hasText: "from OpenStreetMap" }).waitFor({ timeout: 20000 });
      await page.screenshot({ path: path.join(SCREENSHOTS, `${name}-panel.png`) });
      if (viewport.width < 900) await page.getByRole("button", { name: "Hide controls" }).click();
      await page.waitForTimeout(300);
      await page.screenshot({ path: path.join(SCREENSHOTS, `${name}.png`) });
    }
  } finally {
    await server.stop();
  }
});
