// The scene and steps the terrain-fetch tests share (fetch-*.test.js, one or two tests a file, so
// that each file stays within the runner's time): terrain fetched from a source on the network, here a tile server of the test's own on
// 127.0.0.1 in the skadi layout and in the default source's terrarium layout: nothing leaves
// before the user asks; the coverage line, the offer, the progress with Cancel, the dashed skyline over a missing
// cell and the hover that says so; the cache that brings the terrain back after a reload without
// the server, and Clear; each failure with its own message, keeping what arrived; a retry that
// asks only for what is missing; the source field and the remembered switch.

import assert from "node:assert/strict";
import { mkdirSync } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { consoleLine, useWeb } from "./harness.js";
import { jpeg } from "./images.js";
import { tileServer } from "./tile-server.js";
import {
  VIEW, elevationAt, imagePlace, onCanvas, sceneDem, sceneHeight, sceneHorizon, scenePeaks, scenePhoto, sceneTiles,
  showScenePhoto,
} from "./tiles.js";

const here = path.dirname(fileURLToPath(import.meta.url));
const SCREENSHOTS = process.env.TARNIK_SCREENSHOTS ?? path.resolve(here, "../../build/screenshots");

const WIDTH = 1500;
const HEIGHT = 1000;
const dem = sceneDem(sceneTiles());
const horizon = sceneHorizon(dem);
const photo = jpeg(scenePhoto(horizon, WIDTH, HEIGHT), [
  `-GPSLatitude=${VIEW.lat}`, "-GPSLatitudeRef=N", `-GPSLongitude=${VIEW.lon}`, "-GPSLongitudeRef=E",
  `-GPSAltitude=${VIEW.height}`, "-GPSAltitudeRef#=0", `-GPSImgDirection=${VIEW.az}`, "-GPSImgDirectionRef=T",
  `-FocalLengthIn35mmFormat=${VIEW.focal}`,
], "terrain-scene");

// The scene's two cells as they are; every other cell at sea level, so that the skyline stays the
// scene's.
const height = (lat, lon) => (lat >= 45 && lat < 47 && lon >= 7 && lon < 8 ? sceneHeight(lat, lon) : 0);
// West-north-west of the viewpoint, beyond the mountain at 284°: in the photo's view.
const WEST = "N46E006";

export const web = useWeb({ widenPolicy: true });
const statusLine = (page) => page.locator("p.status");
const coverage = (page) => page.locator("p.coverage");
const offer = (page) => page.getByRole("button", { name: /^Fetch terrain for this view: / });
const withSource = (template) => `?terrain=${encodeURIComponent(template)}`;

const openPhoto = (page, shown) => showScenePhoto(page, photo, WIDTH, HEIGHT, shown);

async function opened(query, options = {}) {
  const session = await web.open(query, options);
  return { ...session, view: await openPhoto(session.page) };
}

// For each screen column across `span` pixels around the skyline at `azimuth`, whether accent
// pixels lie within 3 pixels of the skyline tarnik-cli computes there.
function skylineColumns(page, view, azimuth, span = 40) {
  const centre = onCanvas(view, imagePlace(WIDTH, azimuth, elevationAt(horizon, azimuth)));
  const columns = [];
  for (let dx = -span / 2; dx < span / 2; dx++) {
    // The azimuth of this column, and the skyline's height there.
    const x = (centre.x + dx - view.panX) / view.zoom - WIDTH / 2;
    const az = VIEW.az + Math.atan(x / ((VIEW.focal * WIDTH) / 36)) / (Math.PI / 180);
    columns.push({ x: centre.x + dx, y: onCanvas(view, imagePlace(WIDTH, az, elevationAt(horizon, az))).y });
  }
  return page.evaluate((columns) => {
    const canvas = document.querySelector("canvas.viewport");
    const r = devicePixelRatio;
    const ctx = canvas.getContext("2d");
    return columns.map(({ x, y }) => {
      const data = ctx.getImageData(Math.round(x * r), Math.round((y - 3) * r), 1, Math.round(6 * r)).data;
      for (let i = 0; i < data.length; i += 4) if (data[i + 2] > data[i] + 30 && data[i + 2] > data[i + 1]) return true;
      return false;
    });
  }, columns);
}

// Runs of columns without the line, between columns with it.
function gaps(columns) {
  const first = columns.indexOf(true);
  const last = columns.lastIndexOf(true);
  let n = 0;
  for (let i = first + 1; i <= last; i++) if (!columns[i] && columns[i - 1]) n++;
  return n;
}

// The layouts, each run in one theme (both are seen).
export const LAYOUTS = [
  { layout: "skadi", colorScheme: "dark", megabytes: "264" },
  { layout: "terrarium", colorScheme: "light", megabytes: "\\d+" },
];

export async function fetchFlow({ layout, colorScheme, megabytes }) {
  const server = await tileServer(height, { delayMs: 40 });
  server.modes.set(WEST, "404");
  try {
    const { page, view, console: lines } = await opened(withSource(server[layout]), { colorScheme });
    await coverage(page).filter({ hasText: "Terrain: " }).waitFor();
    assert.equal(await coverage(page).textContent(), "Terrain: 0 of 22 cells for this view · missing N45E007, N46E007, N45E008 …");
    const button = offer(page);
    assert.match(await button.textContent(),
      new RegExp(`^Fetch terrain for this view: 22 tiles, about ${megabytes} MB, from ${server.host.replace(/\./g, "\\.")}$`));
    await page.waitForTimeout(300);
    assert.deepEqual(server.requests, [], "nothing asked for before the click");

    await button.click();
    const progress = page.locator(".fetching p");
    await progress.waitFor();
    assert.match(await progress.textContent(), /^Fetching terrain: \d+ of 22 tiles, \d+(\.\d)? MB$/);
    assert.ok(await page.getByRole("button", { name: "Cancel" }).isVisible());
    await statusLine(page).filter({ hasText: /Fetching terrain: (1[0-8]) of 22/ }).waitFor({ timeout: 30000 });
    mkdirSync(SCREENSHOTS, { recursive: true });
    await page.screenshot({ path: path.join(SCREENSHOTS, `terrain-fetching-${layout}-${colorScheme}.png`) });

    await statusLine(page).filter({ hasText: "Fetched terrain: " }).waitFor({ timeout: 60000 });
    assert.match(await statusLine(page).textContent(),
      new RegExp(`^Fetched terrain: 21 of 22 tiles, \\d+(\\.\\d)? MB; 1 failed: ${WEST}: ${server.host} has no tile for this cell: terrain unknown there$`));
    assert.equal(await coverage(page).textContent(), `Terrain: 21 of 22 cells for this view · missing ${WEST}`);
    await consoleLine(page, lines, `Terrain fetch: ${WEST}: `);
    if (layout === "skadi") {
      // The cells the camera looks into first, the nearest first.
      assert.deepEqual(server.requests.slice(0, 2), ["N45E007", "N46E007"]);
      assert.ok(server.requests.indexOf(WEST) < server.requests.indexOf("N45E008"), server.requests.join(" "));
    }
    // No further offer of the cell the source lacks.
    assert.equal(await offer(page).count(), 0);

    // Solid over known terrain (the ridge before the Matterhorn), dashed where the rays cross
    // the missing cell (the mountain at 284°, with N46E006 behind it).
    await page.waitForTimeout(200);
    const solid = await skylineColumns(page, view, 265.5);
    assert.ok(solid.filter(Boolean).length > 30, `solid: ${solid.map(Number).join("")}`);
    assert.equal(gaps(solid), 0, `solid: ${solid.map(Number).join("")}`);
    const dashed = await skylineColumns(page, view, 285.5);
    assert.ok(gaps(dashed) >= 2, `dashed: ${dashed.map(Number).join("")}`);
    await page.screenshot({ path: path.join(SCREENSHOTS, `terrain-fetched-${layout}-${colorScheme}.png`) });

  } finally {
    await server.close();
  }
}

export async function cacheAfterReload() {
  const server = await tileServer(height);
  const { page, context } = await opened(withSource(server.skadi));
  await offer(page).click();
  await statusLine(page).filter({ hasText: "Fetched terrain: 22 of 22 tiles" }).waitFor({ timeout: 30000 });
  const clear = page.getByRole("button", { name: /^Clear terrain cache \(\d+(\.\d)? MB\)$/ });
  assert.ok(await clear.isVisible());
  await server.close();

  await page.reload();
  await openPhoto(page);
  await coverage(page).filter({ hasText: "Terrain: 22 of 22 cells for this view" }).waitFor({ timeout: 20000 });
  assert.equal(await offer(page).count(), 0);
  assert.equal(await page.getByLabel("Use terrain", { exact: true }).isChecked(), true);

  await page.getByRole("button", { name: /^Clear terrain cache/ }).click();
  await statusLine(page).filter({ hasText: "Terrain cache cleared" }).waitFor();
  assert.equal(await page.getByRole("button", { name: /^Clear terrain cache/ }).count(), 0);
  const second = await context.newPage();
  await second.goto(page.url());
  await openPhoto(second);
  await coverage(second).filter({ hasText: "Terrain: 0 of 22" }).waitFor({ timeout: 10000 });
}

export async function fetchFailures({ layout }) {
  const server = await tileServer(height);
  const failing = new Map([["N45E008", "truncated"], ["N46E008", "html"], ["N45E006", "cut"], [WEST, "404"]]);
  for (const [cell, mode] of failing) server.modes.set(cell, mode);
  try {
    const { page, console: lines } = await opened(withSource(server[layout]));
    await offer(page).click();
    await statusLine(page).filter({ hasText: "Fetched terrain: " }).waitFor({ timeout: 60000 });
    assert.match(await statusLine(page).textContent(), /^Fetched terrain: 18 of 22 tiles, .*; 4 failed: /);
    const expected = [
      "Terrain fetch: N45E008: the download is damaged (",
      `Terrain fetch: N46E008: ${server.host} sent a web page instead of a tile`,
      `Terrain fetch: N45E006: the download from ${server.host} broke off`,
      `Terrain fetch: ${WEST}: ${server.host} has no tile for this cell: terrain unknown there`,
    ];
    for (const line of expected) await consoleLine(page, lines, line);
    assert.match(await coverage(page).textContent(), /^Terrain: 18 of 22 cells for this view · missing /);

    server.modes.clear();
    server.requests.length = 0;
    const retry = offer(page);
    assert.match(await retry.textContent(), new RegExp(`^Fetch terrain for this view: 3 tiles, about ${layout === "skadi" ? "36" : "\\d+(\\.\\d)?"} MB, from `));
    await retry.click();
    await statusLine(page).filter({ hasText: "Fetched terrain: 3 of 3 tiles" }).waitFor({ timeout: 60000 });
    if (layout === "skadi") assert.deepEqual([...server.requests].sort(), ["N45E006", "N45E008", "N46E008"]);
    assert.equal(await coverage(page).textContent(), `Terrain: 21 of 22 cells for this view · missing ${WEST}`);
  } finally {
    await server.close();
  }
}

export async function serverGoneAndCancel() {
  const server = await tileServer(height, { delayMs: 150 });
  const { page } = await opened(withSource(server.skadi));
  await offer(page).click();
  await coverage(page).filter({ hasText: /^Terrain: ([4-9]|1\d) of 22/ }).waitFor({ timeout: 20000 });
  await server.close();
  await statusLine(page).filter({ hasText: "Fetched terrain: " }).waitFor({ timeout: 30000 });
  const status = await statusLine(page).textContent();
  const arrived = Number(/^Fetched terrain: (\d+) of 22/.exec(status)[1]);
  assert.ok(arrived >= 4 && arrived < 22, status);
  assert.match(status, new RegExp(`failed: N\\d\\dE\\d{3}: could not reach ${server.host.replace(/\./g, "\\.")} \\(offline, or the server is gone\\)`));
  assert.equal(await coverage(page).textContent().then((t) => t.split(" cells")[0]), `Terrain: ${arrived} of 22`);

  const slow = await tileServer(height, { delayMs: 400 });
  try {
    const second = await opened(withSource(slow.skadi));
    await offer(second.page).click();
    await coverage(second.page).filter({ hasText: /^Terrain: [1-9]\d* of 22/ }).waitFor({ timeout: 20000 });
    await second.page.getByRole("button", { name: "Cancel" }).click();
    await statusLine(second.page).filter({ hasText: "Terrain fetch cancelled: " }).waitFor();
    const kept = Number(/^Terrain: (\d+) of 22/.exec(await coverage(second.page).textContent())[1]);
    assert.ok(kept >= 1 && kept < 22, `kept ${kept}`);
    assert.match(await offer(second.page).textContent(), new RegExp(`^Fetch terrain for this view: ${22 - kept} tiles`));
  } finally {
    await slow.close();
  }
}

export async function sourceFieldAndSwitch() {
  const server = await tileServer(height);
  try {
    const { page, context } = await opened("");
    assert.match(await offer(page).textContent(), /^Fetch terrain for this view: 22 tiles, about \d+ MB, from elevation-tiles-prod\.s3\.amazonaws\.com$/);
    const field = page.getByLabel("Terrain source", { exact: true });
    await field.fill("https://tiles.example/N45E007.hgt");
    await page.keyboard.press("Enter");
    await statusLine(page).filter({ hasText: "Terrain source: the address needs {cell}, or {lat} and {lon}" }).waitFor();
    assert.equal(await offer(page).count(), 0);

    // Another origin is saved, and allowed once the page is loaded again with it.
    await field.fill(server.skadi);
    await page.keyboard.press("Enter");
    await statusLine(page).filter({ hasText: `Terrain source saved; reload the page to fetch from ${server.host}` }).waitFor();
    await page.getByLabel("Fetch terrain automatically", { exact: true }).check();

    const again = await context.newPage();
    await again.goto(new URL("index.html", web.url).toString());
    await again.waitForURL(/[?&]terrain=/);
    assert.equal(await again.getByLabel("Fetch terrain automatically", { exact: true }).count(), 0, "no photo yet");
    await openPhoto(again, /^(scene\.jpg — |Fetch(ing|ed) terrain: )/);
    assert.equal(await again.getByLabel("Fetch terrain automatically", { exact: true }).isChecked(), true);
    assert.equal(await again.getByLabel("Terrain source", { exact: true }).inputValue(), server.skadi);
    // Automatically, without a click.
    await statusLine(again).filter({ hasText: "Fetched terrain: 22 of 22 tiles" }).waitFor({ timeout: 30000 });
  } finally {
    await server.close();
  }
}

// A peak whose line of sight crosses a missing cell keeps its dot and says so in its hover; one
// whose line of sight stays over loaded terrain does not; a tile chosen by hand for the missing
// cell counts as loaded.
export async function hoverOverMissing() {
  const peaks = scenePeaks(dem, WIDTH, HEIGHT);
  // 14.5 km out at 293°, in N46E007, which its line of sight enters 5 km out.
  const behind = peaks.get("Dent Blanche");
  // 29 km out at 255°: its line of sight stays in the viewpoint's own cell, N45E007.
  const clear = peaks.get("Bec d'Epicoune");
  for (const peak of [behind, clear]) assert.ok(peak && !peak.hidden && !peak.terrain_hidden, JSON.stringify(peak));
  const server = await tileServer(height);
  server.modes.set("N46E007", "404");
  try {
    const { page, view } = await opened(withSource(server.skadi));
    await offer(page).click();
    await statusLine(page).filter({ hasText: "Fetched terrain: 21 of 22 tiles" }).waitFor({ timeout: 60000 });
    assert.equal(await coverage(page).textContent(), "Terrain: 21 of 22 cells for this view · missing N46E007");
    const box = await page.locator("canvas.viewport").boundingBox();
    const hoverOf = async (peak) => {
      const place = onCanvas(view, peak);
      const at = { x: box.x + place.x, y: box.y + place.y };
      await page.mouse.move(at.x + 30, at.y + 30);
      await page.mouse.move(at.x, at.y, { steps: 3 });
      const hover = page.locator("p.hover");
      await hover.filter({ hasText: peak.name }).waitFor();
      return hover.textContent();
    };
    assert.match(await hoverOf(behind), /^Dent Blanche · 4357 m · distance [\d.]+ km.* · terrain unknown on the way$/);
    assert.doesNotMatch(await hoverOf(clear), /terrain unknown/);

    await page.locator('input[accept=".hgt,.gz,.zip"]').setInputFiles(sceneTiles().filter((t) => t.name.startsWith("N46E007")));
    await coverage(page).filter({ hasText: "Terrain: 22 of 22 cells for this view" }).waitFor();
    assert.doesNotMatch(await hoverOf(behind), /terrain unknown/);
  } finally {
    await server.close();
  }
}
