// Tracks over a photo taken on them (track-scene.js), also as a phone records a hike: the track
// is a thin line from near the camera to 12 km out, never a band; with the scene's tile loaded
// its points stand on the ground and the part behind the ridge is drawn blue; the viewpoint can
// be placed from the track's time; bad tracks each get their message while the track before
// stays.

import { test } from "node:test";
import assert from "node:assert/strict";
import { mkdirSync } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { openPhoto, useWeb } from "./harness.js";
import { jpeg } from "./images.js";
import {
  HEIGHT, START, TILE_NAME, VIEW, VIEW_ALONG, VIEW_TIME, WIDTH, covered, direction, gpx, imagePlace, photo,
  recordedHike, tileBytes, trackPoints,
} from "./track-scene.js";

const here = path.dirname(fileURLToPath(import.meta.url));
const SCREENSHOTS = process.env.TARNIK_SCREENSHOTS ?? path.resolve(here, "../../build/screenshots");

const PHOTO = photo();
const POSITION = [
  `-GPSLatitude=${VIEW.lat}`, "-GPSLatitudeRef=N", `-GPSLongitude=${VIEW.lon}`, "-GPSLongitudeRef=E",
  `-GPSAltitude=${VIEW.height}`, "-GPSAltitudeRef#=0", `-GPSImgDirection=${VIEW.az}`, "-GPSImgDirectionRef=T",
];
const FOCAL = [`-FocalLengthIn35mmFormat=${VIEW.focal}`];
const onTrack = jpeg(PHOTO, [...POSITION, ...FOCAL], "on-track");
// The same photo as a camera without GPS keeps it: local time 2 h ahead of UTC.
const localTime = (seconds) => {
  const t = new Date((seconds + 7200) * 1000).toISOString();
  return `${t.slice(0, 4)}:${t.slice(5, 7)}:${t.slice(8, 10)} ${t.slice(11, 19)}`;
};
const withoutGps = jpeg(PHOTO, [...FOCAL, `-DateTimeOriginal=${localTime(VIEW_TIME)}`, "-OffsetTimeOriginal=+02:00"], "no-gps");

const POINTS = trackPoints();
const WALK = gpx(POINTS);
const TILE = { name: TILE_NAME, mimeType: "application/octet-stream", buffer: tileBytes() };

const web = useWeb();
const statusLine = (page) => page.locator("p.status");
const gpxInput = (page) => page.locator('input[accept=".gpx,application/gpx+xml"]');

async function statusIs(page, text) {
  await statusLine(page).filter({ hasText: text }).waitFor({ state: "attached", timeout: 20000 });
  return statusLine(page).textContent();
}

const opened = (buffer, name, options) => openPhoto(web, { name, buffer, width: WIDTH, height: HEIGHT }, options);

async function loadTrack(page, name, buffer) {
  await gpxInput(page).setInputFiles({ name, mimeType: "application/gpx+xml", buffer });
}

// Track pixels of the overlay canvas (the photo has a canvas of its own) inside `rect` (screen
// pixels; the whole photo by default): red where seen, blue where hidden. The photo's own
// colours never come near either; the accent skyline's blue is paler.
function trackPixels(page, view, rect = null) {
  const area = rect ?? { x: view.panX, y: view.panY, w: WIDTH * view.zoom, h: HEIGHT * view.zoom };
  return page.evaluate((area) => {
    const canvas = document.querySelector("canvas.viewport");
    const r = devicePixelRatio;
    const x0 = Math.max(0, Math.round(area.x * r));
    const y0 = Math.max(0, Math.round(area.y * r));
    const w = Math.min(canvas.width - x0, Math.round(area.w * r));
    const h = Math.min(canvas.height - y0, Math.round(area.h * r));
    const data = canvas.getContext("2d").getImageData(x0, y0, w, h).data;
    let red = 0, blue = 0;
    for (let i = 0; i < data.length; i += 4) {
      if (data[i + 3] < 24) continue;
      const [R, G, B] = [data[i], data[i + 1], data[i + 2]];
      if (R > 200 && G < 110 && B < 110) red++;
      else if (B > 230 && R < 110 && G < 150) blue++;
    }
    return { red, blue, share: (red + blue) / (w * h) };
  }, area);
}

// Track pixels around the image place of track point `p` standing at `height`.
function pixelsAt(page, view, p, height, half = 4) {
  const { x, y } = imagePlace(direction(p, height));
  const sx = view.panX + view.zoom * (x + WIDTH / 2);
  const sy = view.panY + view.zoom * (y + HEIGHT / 2);
  return trackPixels(page, view, { x: sx - half, y: sy - half, w: 2 * half, h: 2 * half });
}

// Points of the track by their distance along it from the viewpoint (metres ahead).
const ahead = (metres) => POINTS.reduce((best, p) => (Math.abs(p.along - VIEW_ALONG - metres) < Math.abs(best.along - VIEW_ALONG - metres) ? p : best));

// In plain sight: down the slope ahead and across the plain to the ridge's foot, and the
// mountain's top. Behind the ridge: the valley beyond it.
const CLEAR = [700, 1300, 2600, 3500, 11200].map(ahead);
const BEHIND_RIDGE = [4900, 5800, 7800, 8400, 9000].map(ahead);

for (const colorScheme of ["dark", "light"]) {
  test(`a photo taken on the track shows a line, on the terrain blue behind the ridge (${colorScheme})`, async () => {
    const { page, view } = await opened(onTrack, "on-track.jpg", { colorScheme });
    await loadTrack(page, "walk.gpx", WALK);
    const status = await statusIs(page, "Track walk.gpx: ");
    assert.match(status, /^Track walk\.gpx: \d+ points$/);
    await page.locator("p.hint").filter({ hasText: "on the track · 1.5 km from its start" }).waitFor();
    await page.waitForTimeout(100);

    const plain = await trackPixels(page, view);
    assert.ok(plain.red > 300, `the track is drawn: ${plain.red} red pixels`);
    assert.ok(plain.share < 0.03, `covers ${(plain.share * 100).toFixed(2)} % of the photo`);
    for (const p of CLEAR.slice(0, 4)) assert.ok((await pixelsAt(page, view, p, p.ele)).red > 0, `red ${p.along - VIEW_ALONG} m ahead`);
    mkdirSync(SCREENSHOTS, { recursive: true });
    await page.screenshot({ path: path.join(SCREENSHOTS, `track-photo-${colorScheme}.png`) });

    const chooser = page.waitForEvent("filechooser");
    await page.getByRole("button", { name: "Load terrain tiles…" }).click();
    await (await chooser).setFiles([TILE]);
    await page.locator("p.hint").filter({ hasText: "Terrain: 1 tile" }).waitFor({ timeout: 20000 });
    await page.waitForTimeout(200);

    const onTerrain = await trackPixels(page, view);
    assert.ok(onTerrain.share < 0.03, `covers ${(onTerrain.share * 100).toFixed(2)} % of the photo`);
    for (const p of BEHIND_RIDGE) {
      assert.ok(covered(p, p.ground + 2), `the scene's own verdict at ${p.along - VIEW_ALONG} m`);
      const at = await pixelsAt(page, view, p, p.ground + 2);
      assert.ok(at.blue > 0 && at.red === 0, `blue ${p.along - VIEW_ALONG} m ahead: ${JSON.stringify(at)}`);
    }
    for (const p of CLEAR) {
      assert.ok(!covered(p, p.ground + 2));
      const at = await pixelsAt(page, view, p, p.ground + 2);
      assert.ok(at.red > 0 && at.blue === 0, `red ${p.along - VIEW_ALONG} m ahead: ${JSON.stringify(at)}`);
    }
    await page.screenshot({ path: path.join(SCREENSHOTS, `track-terrain-${colorScheme}.png`) });

    // The width slider widens what is drawn, near and far.
    const slider = page.getByLabel("Track width");
    await slider.focus();
    for (let i = 0; i < 40; i++) await page.keyboard.press("ArrowRight");
    await page.waitForTimeout(100);
    const wide = await trackPixels(page, view);
    assert.ok(wide.red + wide.blue > 1.5 * (onTerrain.red + onTerrain.blue), `${JSON.stringify(wide)} vs ${JSON.stringify(onTerrain)}`);
  });
}

test("a phone's recording of the hike is a line; bad tracks each give their message and the track before stays", async () => {
  const { page, view } = await opened(onTrack, "on-track.jpg");
  // One point a second, straying a few metres, thinned on reading: the case of a real hike.
  const hike = recordedHike();
  await loadTrack(page, "hike.gpx", gpx(hike));
  assert.match(await statusIs(page, "Track hike.gpx: "), /^Track hike\.gpx: \d+ points$/);
  await page.locator("p.hint").filter({ hasText: "on the track · 1.5 km from its start" }).waitFor();
  await page.waitForTimeout(100);
  const before = await trackPixels(page, view);
  console.log(`recorded hike (${hike.length} points): ${before.red} red pixels, ${(before.share * 100).toFixed(2)} % of the photo`);
  assert.ok(before.red > 300, `the track is drawn: ${before.red} red pixels`);
  assert.ok(before.share < 0.03, `covers ${(before.share * 100).toFixed(2)} % of the photo`);
  for (const p of CLEAR.slice(1, 4)) assert.ok((await pixelsAt(page, view, p, p.ele, 6)).red > 0, `red ${p.along - VIEW_ALONG} m ahead`);

  await loadTrack(page, "one.gpx", gpx(POINTS.slice(0, 1)));
  assert.equal(await statusIs(page, "GPX failed"), "GPX failed: only one track point; a track needs two or more");
  await loadTrack(page, "broken.gpx", Buffer.from("<gpx><trk><trkseg><trkpt lat='1' lon='2'></trkseg>"));
  assert.match(await statusIs(page, "GPX failed"), /^GPX failed: mismatched tag at line 1/);
  assert.deepEqual(await trackPixels(page, view), before, "the previous track is still drawn");

  // Behind the camera only: the 1.5 km before the viewpoint.
  await loadTrack(page, "behind.gpx", gpx(POINTS.filter((p) => p.along < VIEW_ALONG - 300)));
  assert.match(await statusIs(page, "Track behind.gpx"), /^Track behind\.gpx: \d+ points · none in view$/);
  await page.waitForTimeout(100);
  assert.equal((await trackPixels(page, view)).red, 0);

  // Wild heights on a few points, times missing on some and out of order on others: drawn as a
  // line all the same.
  const wild = gpx(POINTS, (f, i) => {
    if (i % 97 === 50) f.ele = i % 2 ? "9000" : "-9000";
    if (i % 13 === 0) f.time = null;
    if (i % 29 === 0) f.time = new Date((START - i) * 1000).toISOString();
  });
  await loadTrack(page, "wild.gpx", wild);
  assert.match(await statusIs(page, "Track wild.gpx"), /^Track wild\.gpx: \d+ points · \d+ heights out of line replaced$/);
  await page.waitForTimeout(100);
  const drawn = await trackPixels(page, view);
  assert.ok(drawn.red > 300 && drawn.share < 0.03, JSON.stringify(drawn));
  mkdirSync(SCREENSHOTS, { recursive: true });
  await page.screenshot({ path: path.join(SCREENSHOTS, "track-wild-heights.png") });
});

test("a photo without a position is placed where the track was when it was taken", async () => {
  const { page } = await opened(withoutGps, "no-gps.jpg", { viewport: { width: 390, height: 844 } });
  await page.getByRole("button", { name: "Show controls" }).click();
  await loadTrack(page, "walk.gpx", WALK);
  await statusIs(page, "Track walk.gpx: ");
  const offset = page.getByLabel("Clock offset (camera − UTC)");
  assert.equal(await offset.inputValue(), "+02:00", "the photo's own offset");
  const place = page.getByRole("button", { name: "Place at the track's position at the photo's time" });
  await place.scrollIntoViewIfNeeded();
  await page.screenshot({ path: path.join(SCREENSHOTS, "track-place-narrow.png") });
  await place.click();
  const time = new Date(VIEW_TIME * 1000).toISOString().slice(0, 19).replace("T", " ");
  assert.equal(await statusIs(page, "Viewpoint from the track"), `Viewpoint from the track at ${time} UTC · 1.5 km from its start`);
  await page.locator("p.hint").filter({ hasText: "on the track · 1.5 km from its start" }).waitFor();
  assert.ok(Math.abs(Number(await page.getByLabel("Latitude", { exact: true }).inputValue()) - VIEW.lat) < 1e-4);
  assert.ok(Math.abs(Number(await page.getByLabel("Longitude", { exact: true }).inputValue()) - VIEW.lon) < 1e-4);

  // A wrong offset finds no point of the track; one typed by hand that fits places again.
  await offset.fill("+05:00");
  await place.click();
  assert.match(await statusIs(page, "No track point"), /^No track point within 10 minutes of the photo's time \(.+ UTC\); the track runs from .+$/);
  await offset.fill("two");
  await place.click();
  assert.equal(await statusIs(page, "Clock offset:"), "Clock offset: expected how far the camera's clock was ahead of UTC, like +02:00");

  // A track without times: the offer is there but cannot be used, and says why.
  await loadTrack(page, "untimed.gpx", gpx(POINTS, (f) => { f.time = null; }));
  await statusIs(page, "Track untimed.gpx");
  assert.equal(await place.isDisabled(), true);
  await page.getByText("The track has no times.").waitFor();
});
