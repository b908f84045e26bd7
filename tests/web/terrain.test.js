// Elevation tiles in the page: tiles made here (a ridge between the Gornergrat and the
// Matterhorn, one tile as .hgt and one as .hgt.gz) loaded through the file chooser and by a drop;
// the Matterhorn loses its dot, the skyline is drawn in the accent colour where tarnik-cli puts
// it, and bad files are named with their reader's message while the loaded tiles stay.

import { test } from "node:test";
import assert from "node:assert/strict";
import { mkdirSync } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { consoleLine, useWeb } from "./harness.js";
import { jpeg } from "./images.js";
import {
  HIDDEN_PEAK, VIEW, elevationAt, imagePlace, onCanvas, sceneDem, sceneHorizon, scenePeaks, scenePhoto, sceneTiles,
  showScenePhoto, zipStored,
} from "./tiles.js";

const here = path.dirname(fileURLToPath(import.meta.url));
const SCREENSHOTS = process.env.TARNIK_SCREENSHOTS ?? path.resolve(here, "../../build/screenshots");

const WIDTH = 1500;
const HEIGHT = 1000;
const CLEAR_PEAK = "Riffelhorn"; // in front of the ridge, below the skyline
const DOT = [110, 231, 183];

const tiles = sceneTiles();
const dem = sceneDem(tiles);
const horizon = sceneHorizon(dem);
const peaks = scenePeaks(dem, WIDTH, HEIGHT);
const photo = jpeg(scenePhoto(horizon, WIDTH, HEIGHT), [
  `-GPSLatitude=${VIEW.lat}`, "-GPSLatitudeRef=N", `-GPSLongitude=${VIEW.lon}`, "-GPSLongitudeRef=E",
  `-GPSAltitude=${VIEW.height}`, "-GPSAltitudeRef#=0", `-GPSImgDirection=${VIEW.az}`, "-GPSImgDirectionRef=T",
  `-FocalLengthIn35mmFormat=${VIEW.focal}`,
], "terrain-scene");

const web = useWeb();
const statusLine = (page) => page.locator("p.status");
// The loaded-tiles line, not the coverage line nor the footer's attribution of the terrain source.
const terrainLine = (page) => page.locator("p.hint:not(.coverage):not(.dim)").filter({ hasText: "Terrain: " });
const useTerrain = (page) => page.getByLabel("Use terrain", { exact: true });
const horizonLines = (lines) => lines.filter((l) => l.startsWith("Horizon: ")).length;

// Opens the page and the scene's photo, and waits until it is shown and fitted for good.
async function opened(options = {}) {
  const session = await web.open("", options);
  return { ...session, view: await showScenePhoto(session.page, photo, WIDTH, HEIGHT) };
}

// How many canvas pixels within the screen rectangle around `at` (half sizes rx, ry) are near
// the peak dots' colour, or, for "accent", bluer than the warm photo ever is (the accent colour
// of either theme, also where the thin line only partly covers a pixel).
function pixelsNear(page, at, rx, ry, kind) {
  return page.evaluate(([at, rx, ry, kind, dot]) => {
    const canvas = document.querySelector("canvas.viewport");
    const r = devicePixelRatio;
    const x0 = Math.round((at.x - rx) * r);
    const y0 = Math.round((at.y - ry) * r);
    const w = Math.round(2 * rx * r);
    const h = Math.round(2 * ry * r);
    const data = canvas.getContext("2d").getImageData(x0, y0, w, h).data;
    let n = 0;
    for (let i = 0; i < 4 * w * h; i += 4) {
      const [red, green, blue] = [data[i], data[i + 1], data[i + 2]];
      const near = kind === "accent"
        ? blue > red + 30 && blue > green
        : Math.abs(red - dot[0]) + Math.abs(green - dot[1]) + Math.abs(blue - dot[2]) < 60;
      if (near) n++;
    }
    return n;
  }, [at, rx, ry, kind, DOT]);
}

const dotAt = (page, view, name) => pixelsNear(page, onCanvas(view, peaks.get(name)), 5, 5, "dot");

// Azimuths where the skyline is checked: the ridge in front of the Matterhorn, the plain beside
// it, and a mountain's flank.
const SKYLINE_AZIMUTHS = [251, 265.55, 268.5];

// How many of SKYLINE_AZIMUTHS show accent pixels within 3 pixels of the skyline tarnik-cli
// computes (and none a little above and below it).
async function skylineDrawn(page, view) {
  let drawn = 0;
  for (const azimuth of SKYLINE_AZIMUTHS) {
    const at = onCanvas(view, imagePlace(WIDTH, azimuth, elevationAt(horizon, azimuth)));
    // Wide enough to meet a dash where terrain beyond the two cells is missing.
    if ((await pixelsNear(page, at, 7, 3, "accent")) > 0) drawn++;
    assert.equal(await pixelsNear(page, { x: at.x, y: at.y - 12 }, 2, 4, "accent"), 0, `accent above the skyline at ${azimuth}°`);
    assert.equal(await pixelsNear(page, { x: at.x, y: at.y + 12 }, 2, 4, "accent"), 0, `accent below the skyline at ${azimuth}°`);
  }
  return drawn;
}

async function waitForTerrainLine(page, text) {
  await terrainLine(page).filter({ hasText: text }).waitFor({ timeout: 20000 });
  return terrainLine(page).textContent();
}

test("the tool's verdicts for the made-up scene: the ridge hides the Matterhorn only", () => {
  assert.equal(peaks.get(HIDDEN_PEAK).terrain_hidden, true);
  assert.equal(peaks.get(HIDDEN_PEAK).hidden, false);
  assert.equal(peaks.get(CLEAR_PEAK).terrain_hidden, false);
  assert.equal(peaks.get(CLEAR_PEAK).hidden, false);
});

for (const colorScheme of ["dark", "light"]) {
  test(`tiles chosen together hide the peak behind the ridge and draw the skyline (${colorScheme})`, async () => {
    const { page, view, console: lines } = await opened({ colorScheme });
    assert.ok((await dotAt(page, view, HIDDEN_PEAK)) > 0, "the Matterhorn's dot before the tiles");
    assert.equal(await skylineDrawn(page, view), 0);

    const chooser = page.waitForEvent("filechooser");
    await page.getByRole("button", { name: "Load terrain tiles…" }).click();
    await (await chooser).setFiles(tiles);
    assert.equal(await waitForTerrainLine(page, "2 tiles"), "Terrain: 2 tiles (N45E007, N46E007)");
    assert.equal(await statusLine(page).textContent(), "Loaded 2 terrain tiles");
    assert.equal(await useTerrain(page).isChecked(), true);
    await consoleLine(page, lines, "Horizon: 7200 azimuths to 200 km in ");
    await page.waitForTimeout(100);
    assert.equal(await dotAt(page, view, HIDDEN_PEAK), 0, "the Matterhorn's dot with terrain");
    assert.ok((await dotAt(page, view, CLEAR_PEAK)) > 0, "the Riffelhorn's dot with terrain");
    mkdirSync(SCREENSHOTS, { recursive: true });
    await page.screenshot({ path: path.join(SCREENSHOTS, `terrain-skyline-${colorScheme}.png`) });
    assert.equal(await skylineDrawn(page, view), SKYLINE_AZIMUTHS.length);

    // Turning the view never recomputes the horizon; moving the viewpoint does.
    const azimuth = page.getByLabel("Azimuth", { exact: true });
    await azimuth.focus();
    for (let i = 0; i < 5; i++) await page.keyboard.press("ArrowRight");
    await page.waitForTimeout(100);
    assert.equal(horizonLines(lines), 1);
    const height = page.getByLabel("Height (m)", { exact: true });
    await height.click();
    await page.keyboard.press("ControlOrMeta+A");
    await page.keyboard.type("3200");
    await page.keyboard.press("Enter");
    await page.waitForTimeout(200);
    assert.equal(horizonLines(lines), 2);

    // Switched off, the Matterhorn's dot and the photo without a line come back.
    await height.click();
    await page.keyboard.press("ControlOrMeta+A");
    await page.keyboard.type(String(VIEW.height));
    await page.keyboard.press("Enter");
    for (let i = 0; i < 5; i++) {
      await azimuth.focus();
      await page.keyboard.press("ArrowLeft");
    }
    await useTerrain(page).uncheck();
    await page.waitForTimeout(100);
    assert.ok((await dotAt(page, view, HIDDEN_PEAK)) > 0, "the Matterhorn's dot with terrain off");
    assert.equal(await skylineDrawn(page, view), 0);
  });
}

test("tiles dropped on the page load as terrain", async () => {
  const { page, view } = await opened();
  await page.evaluate((files) => {
    const transfer = new DataTransfer();
    for (const { name, base64 } of files) {
      const bytes = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
      transfer.items.add(new File([bytes], name));
    }
    document.querySelector("canvas.viewport").dispatchEvent(new DragEvent("drop", { dataTransfer: transfer, bubbles: true, cancelable: true }));
  }, tiles.map((t) => ({ name: t.name, base64: t.buffer.toString("base64") })));
  assert.equal(await waitForTerrainLine(page, "2 tiles"), "Terrain: 2 tiles (N45E007, N46E007)");
  await page.waitForTimeout(100);
  assert.equal(await dotAt(page, view, HIDDEN_PEAK), 0);
  assert.equal(await skylineDrawn(page, view), SKYLINE_AZIMUTHS.length);
  // The photo stays: a drop of tiles is not a photo.
  assert.match(await page.locator("div.canvasstatus").textContent(), /^Loaded 2 terrain tiles$/);
});

test("each bad tile file is named with the reader's message and the loaded tiles stay", async () => {
  const { page, view } = await opened();
  const input = page.locator('input[accept=".hgt,.gz,.zip"]');
  await input.setInputFiles(tiles);
  await waitForTerrainLine(page, "2 tiles");

  let seed = 7;
  const noise = Buffer.from(Array.from({ length: 5000 }, () => (seed = (seed * 1103515245 + 12345) % 2147483648) >> 16 & 255));
  const bad = [
    ["N45E008.hgt", Buffer.alloc(1000), "wrong size: 1000 bytes (a tile has 2884802 or 25934402)"],
    ["terrain.hgt", tiles[0].buffer, "the name does not name a tile cell (like N45E007.hgt)"],
    ["N45E008.zip", zipStored([{ name: "readme.txt", bytes: Buffer.from("no tile here") }]), "a zip file must hold exactly one .hgt tile, this one holds 0"],
    ["N45E008.hgt.gz", noise, "gunzip: "],
  ];
  for (const [name, buffer, message] of bad) {
    await input.setInputFiles({ name, mimeType: "application/octet-stream", buffer });
    await statusLine(page).filter({ hasText: `Failed to load ${name}: ` }).waitFor({ timeout: 10000 });
    const status = await statusLine(page).textContent();
    assert.ok(status.startsWith(`Failed to load ${name}: ${message}`), status);
    assert.equal(await terrainLine(page).textContent(), "Terrain: 2 tiles (N45E007, N46E007)");
    assert.equal(await dotAt(page, view, HIDDEN_PEAK), 0, `the Matterhorn stays hidden after ${name}`);
  }

  // A good tile beside a bad one is taken; the bad one is named.
  const zipped = zipStored([{ name: "N45E008.hgt", bytes: Buffer.alloc(2 * 1201 * 1201) }]);
  await input.setInputFiles([
    { name: "N45E008.hgt.zip", mimeType: "application/zip", buffer: zipped },
    { name: "N44E007.hgt", mimeType: "application/octet-stream", buffer: Buffer.alloc(10) },
  ]);
  assert.equal(await waitForTerrainLine(page, "3 tiles"), "Terrain: 3 tiles (N45E007, N45E008, N46E007)");
  assert.equal(await statusLine(page).textContent(), "Failed to load N44E007.hgt: wrong size: 10 bytes (a tile has 2884802 or 25934402)");
});
