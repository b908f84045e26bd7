// Peaks for anywhere: a photo tagged here with a made-up viewpoint far from the shipped list's
// summits, and a local server answering like the Overpass API with summits made up around it
// (names in Latin, Japanese, Hebrew and Arabic script). Nothing is sent before the user asks;
// the fetched summits join the list, hover names their source, a reload without the server takes
// them from the store, Forget restores the list, and every failure says what happened while the
// list stays as it was.

import { test } from "node:test";
import assert from "node:assert/strict";
import { mkdirSync } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { useWeb } from "./harness.js";
import { jpeg, landscapePng } from "./images.js";
import { overpassServer, pointAt } from "./overpass.js";

const here = path.dirname(fileURLToPath(import.meta.url));
const SCREENSHOTS = process.env.TARNIK_SCREENSHOTS ?? path.resolve(here, "../../build/screenshots");

// Far from the Alps, the Apennines and Nepal: the shipped list has nothing here.
const VIEW = { lat: 47.4, lon: -121.4, height: 1500, az: 90, focal: 35 };
const WIDTH = 1200;
const HEIGHT = 800;

// Summits in front of the camera. The first stands straight ahead at the camera's own elevation
// angle (its height makes up for the Earth's curvature), so that it is drawn at the photo's centre.
const placed = [
  { name: "Centre Peak", az: 90, distance: 10000, ele: "1507" },
  { name: "雪山", az: 80, distance: 15000, ele: "2600" },
  { name: "הר השלג", az: 100, distance: 12000, ele: "2400 m" },
  { name: "جبل الثلج", az: 72, distance: 20000, ele: "2900" },
  { name: "Mount Feet", az: 108, distance: 18000, ele: "8,202 ft" },
  { name: "Cinder Cone", az: 84, distance: 9000, ele: "1900", natural: "volcano" },
  { name: "Pic sans hauteur", az: 95, distance: 11000 },
];
const SUMMITS = placed.map((s) => ({ ...pointAt(VIEW.lat, VIEW.lon, s.az, s.distance), name: s.name, ele: s.ele, natural: s.natural }));
const JOINED = 6;

const photo = jpeg(landscapePng(WIDTH, HEIGHT), [
  `-GPSLatitude=${VIEW.lat}`, "-GPSLatitudeRef=N", `-GPSLongitude=${-VIEW.lon}`, "-GPSLongitudeRef=W",
  `-GPSAltitude=${VIEW.height}`, "-GPSAltitudeRef#=0", `-GPSImgDirection=${VIEW.az}`, "-GPSImgDirectionRef=T",
  `-FocalLengthIn35mmFormat=${VIEW.focal}`,
], "cascades");

const web = useWeb();

// The page as a host serves it that allows the source the URL names (the desktop window does the
// same): its policy's connect-src gains the test server's origin. Chromium takes a page so
// served for one from the internet, which needs the user's leave to reach this machine's
// loopback address: given here.
async function widenPolicy(context, source) {
  await context.grantPermissions(["local-network-access"]);
  const origin = new URL(source).origin;
  await context.route(/index\.html/, async (route) => {
    const response = await route.fetch();
    const html = (await response.text()).replace(/(connect-src [^;"]*)/, `$1 ${origin}`);
    await route.fulfill({ response, body: html });
  });
}

const dbLine = (page) => page.locator("p.hint").filter({ hasText: "Hill database" });
const peaksLine = (page) => page.locator("p.peaks-line");
const fetchButton = (page) => page.getByRole("button", { name: /^Fetch peaks for this view from / });

async function openWithPhoto(server, options = {}) {
  const session = await web.open(`?peaks=${encodeURIComponent(server.url)}`, {
    ...options,
    route: (context) => widenPolicy(context, server.url),
  });
  await loadPhoto(session.page);
  return session;
}

async function loadPhoto(page) {
  await dbLine(page).filter({ hasText: "peaks" }).waitFor();
  await page.locator('input[accept="image/*"]').setInputFiles({ name: "cascades.jpg", mimeType: "image/jpeg", buffer: photo });
  await page.locator("div.canvasstatus").filter({ hasText: "cascades.jpg — " }).waitFor({ timeout: 15000 });
  await page.waitForTimeout(250);
}

// The canvas's centre on the screen: where the summit straight ahead is drawn.
async function canvasCentre(page) {
  const box = await page.locator("canvas.viewport").boundingBox();
  return { x: box.x + box.width / 2, y: box.y + box.height / 2 };
}

test("Nothing is sent before consent; fetched summits join the list, hover names the source, Forget restores it", async () => {
  const server = await overpassServer(SUMMITS);
  try {
    const { page, errors } = await openWithPhoto(server);
    assert.match(await page.locator("p.status").innerText(), /0 peaks visible/);
    const offer = fetchButton(page);
    assert.equal(await offer.innerText(), `Fetch peaks for this view from ${new URL(server.url).host}`);
    const consent = page.locator("p.hint").filter({ hasText: "Sends the viewpoint's area" });
    assert.match(await consent.innerText(), /^Sends the viewpoint's area \(44–50° N, 118–126° W\) to 127\.0\.0\.1:\d+; the answers are kept in this browser\.$/);
    assert.equal(server.requests.length, 0, "nothing leaves the page before the user asks");

    await offer.click();
    await peaksLine(page).filter({ hasText: "added for this view" }).waitFor({ timeout: 20000 });
    assert.equal(await peaksLine(page).innerText(),
      `Peaks from OpenStreetMap: ${JOINED} added for this view, 1 without a usable height left out`);
    assert.equal(await dbLine(page).innerText(), `Hill database: 9316 peaks + ${JOINED} from OpenStreetMap`);
    assert.ok(server.requests.length >= 4, `one request per area (${server.requests.length})`);
    for (const query of server.requests) {
      assert.match(query, /^\[out:json\]\[timeout:60\]\[maxsize:67108864\]\[bbox:-?\d+,-?\d+,-?\d+,-?\d+\];/);
      assert.match(query, /node\["natural"="volcano"\]\["name"\]/);
    }
    await page.getByText("Peak data from OpenStreetMap contributors, ODbL", { exact: true }).waitFor();

    const centre = await canvasCentre(page);
    await page.mouse.move(centre.x - 30, centre.y - 30);
    await page.mouse.move(centre.x, centre.y, { steps: 4 });
    const hover = page.locator("p.hover");
    await hover.waitFor();
    assert.match(await hover.innerText(), /^Centre Peak · 1507 m · distance 10\.00 km · OpenStreetMap$/);

    // A marker on the fetched summit goes with it; the list is as it was.
    await page.mouse.click(centre.x, centre.y);
    await page.getByRole("button", { name: "Forget online peaks" }).click();
    await dbLine(page).filter({ hasText: /^Hill database: 9316 peaks$/ }).waitFor();
    assert.equal(await page.getByText("Peak data from OpenStreetMap contributors, ODbL", { exact: true }).count(), 0);
    await page.mouse.move(centre.x + 1, centre.y + 1);
    assert.equal(await hover.count(), 0);
    assert.match(await page.locator("p.hint").filter({ hasText: "markers" }).first().innerText(), /^(?!.*1 marker)/);
    assert.deepEqual(errors, []);
  } finally {
    await server.stop();
  }
});

test("A second visit takes the summits from the store, with the server gone", async () => {
  const server = await overpassServer(SUMMITS);
  const { page } = await openWithPhoto(server);
  await fetchButton(page).click();
  await dbLine(page).filter({ hasText: `+ ${JOINED} from OpenStreetMap` }).waitFor({ timeout: 20000 });
  const asked = server.requests.length;
  await server.stop();

  await page.reload();
  await loadPhoto(page);
  await dbLine(page).filter({ hasText: `Hill database: 9316 peaks + ${JOINED} from OpenStreetMap` }).waitFor({ timeout: 20000 });
  assert.equal(server.requests.length, asked);
  assert.match(await page.getByRole("button", { name: /^Clear stored peaks \(\d/ }).innerText(), /MB\)$/);

  // Cleared, the store no longer serves them: after Forget and a reload the offer is back.
  await page.getByRole("button", { name: /^Clear stored peaks/ }).click();
  await peaksLine(page).filter({ hasText: "Stored peaks cleared." }).waitFor();
  await page.getByRole("button", { name: "Forget online peaks" }).click();
  await page.reload();
  await loadPhoto(page);
  await fetchButton(page).waitFor();
  assert.equal(await dbLine(page).innerText(), "Hill database: 9316 peaks");
});

test("A summit the shipped list has is kept once, as the list's record", async () => {
  const matterhorn = { lat: 45.97641, lon: 7.65861 }; // as the shipped list has it, 4478 m
  const near = pointAt(matterhorn.lat, matterhorn.lon, 0, 40);
  const server = await overpassServer([
    { ...near, name: "Matterhorn / Monte Cervino", ele: "4,478" },
    { ...pointAt(45.9833, 7.7846, 250, 6000), name: "Punta Nuova", ele: "3300" },
  ]);
  try {
    const session = await web.open(`?peaks=${encodeURIComponent(server.url)}`, { route: (c) => widenPolicy(c, server.url) });
    const { page } = session;
    await dbLine(page).filter({ hasText: "peaks" }).waitFor();
    const { GORNERGRAT } = await import("./images.js");
    await page.locator('input[accept="image/*"]').setInputFiles({ name: "gg.jpg", mimeType: "image/jpeg", buffer: jpeg(landscapePng(), GORNERGRAT, "gg") });
    await page.locator("p.status").filter({ hasText: "gg.jpg — " }).waitFor({ timeout: 15000 });
    await fetchButton(page).click();
    await dbLine(page).filter({ hasText: "Hill database: 9316 peaks + 1 from OpenStreetMap" }).waitFor({ timeout: 20000 });
    assert.equal(await peaksLine(page).innerText(), "Peaks from OpenStreetMap: 1 added for this view, 1 already listed");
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
      if (viewport.width < 900) await page.getByRole("button", { name: "Hide controls" }).click();
      await page.waitForTimeout(300);
      await page.screenshot({ path: path.join(SCREENSHOTS, `${name}.png`) });
    }
  } finally {
    await server.stop();
  }
});
