// The control panel, its widgets, the compass strip and GPX tracks, driven by real pointer and
// keyboard input: GPS paste, the focal slider, zoom buttons, a half-typed number under renders,
// distortion profiles, the projection switch, compass drags and track files good and bad.

import { test } from "node:test";
import assert from "node:assert/strict";
import { mkdtempSync, readFileSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { useWeb } from "./harness.js";
import { jpeg, jpegComment, landscapePng, png } from "./images.js";

const web = useWeb();
const here = path.dirname(fileURLToPath(import.meta.url));
const work = mkdtempSync(path.join(tmpdir(), "tarnik-panel-"));

const GORNERGRAT = [
  "-GPSLatitude=45.9833", "-GPSLatitudeRef=N", "-GPSLongitude=7.7846", "-GPSLongitudeRef=E",
  "-GPSAltitude=3089", "-GPSAltitudeRef#=0", "-GPSImgDirection=265", "-GPSImgDirectionRef=T",
  "-FocalLengthIn35mmFormat=28",
];
const landscape = jpeg(landscapePng(), GORNERGRAT, "panel-landscape");
const HIKE = readFileSync(path.join(here, "../fixtures/gpx/hike.gpx"));

const statusLine = (page) => page.locator("p.status");
const field = (page, label) => page.getByLabel(label, { exact: true });

async function ready(query = "", options = {}) {
  const opened = await web.open(query, options);
  await opened.page.locator("p.hint").filter({ hasText: "Hill database: " }).waitFor();
  return opened;
}

async function statusIs(page, text) {
  await statusLine(page).filter({ hasText: text }).waitFor({ timeout: 20000 });
  return statusLine(page).textContent();
}

// Opens a photo and waits until it is shown and fitted for good (the second fit comes 120 ms on).
async function shown(page, name, buffer) {
  await page.locator('input[accept="image/*"]').setInputFiles({ name, mimeType: "image/jpeg", buffer });
  await statusLine(page).filter({ hasText: `${name} — ` }).waitFor({ timeout: 15000 });
  await page.waitForTimeout(250);
}

async function save(page) {
  const download = page.waitForEvent("download");
  await page.getByRole("button", { name: "Save image…" }).click();
  return jpegComment(readFileSync(await (await download).path()));
}

async function commitText(page, label, text) {
  const input = field(page, label);
  await input.click();
  await page.keyboard.press("ControlOrMeta+A");
  await page.keyboard.type(text);
  await page.keyboard.press("Enter");
}

const readout = (page, label) =>
  page.locator("div.slider").filter({ has: page.getByLabel(label, { exact: true }) }).locator("span.val").textContent();

const hint = (page) => page.locator("aside p.hint").filter({ hasText: " markers · zoom " }).textContent();

function canvasBox(page, selector = "canvas.viewport") {
  return page.evaluate((selector) => {
    const c = document.querySelector(selector);
    const r = c.getBoundingClientRect();
    return { left: r.left, top: r.top, width: c.clientWidth, height: c.clientHeight };
  }, selector);
}

const compassLabel = (page) => page.locator("canvas.compass").getAttribute("aria-label");

test("GPS paste takes space, semicolon and comma forms and refuses the rest", async () => {
  const { page } = await ready();
  await shown(page, "landscape.jpg", landscape);
  const cases = [
    ["47.676 13.32042", "Viewpoint: 47.67600, 13.32042"],
    ["46.5;8.1", "Viewpoint: 46.50000, 8.10000"],
    ["47.676, 13.32042, 900", "Viewpoint: 47.67600, 13.32042"],
    ["-90,-180", "Viewpoint: -90.00000, -180.00000"],
  ];
  for (const [pasted, status] of cases) {
    await commitText(page, "GPS paste", pasted);
    assert.equal(await statusIs(page, status), status, pasted);
    assert.equal(await field(page, "GPS paste").inputValue(), pasted, "the text stays");
  }
  assert.equal(await field(page, "Latitude").inputValue(), "-90.00000");
  assert.equal(await field(page, "Longitude").inputValue(), "-180.00000");
  assert.equal(await field(page, "Height (m)").inputValue(), "3089", "a paste keeps the height");

  for (const refused of ["47,676 13,32042", "91,10", "10,180.5", "nothing"]) {
    await commitText(page, "GPS paste", "45.9833 7.7846");
    await commitText(page, "GPS paste", refused);
    assert.equal(await statusIs(page, "GPS: "), 'GPS: expected "lat,lon" like 47.676,13.32042', refused);
    assert.equal(await field(page, "Latitude").inputValue(), "45.98330", refused);
    assert.equal(await field(page, "Longitude").inputValue(), "7.78460", refused);
  }
});

test("focal 36 on a 4000-pixel photo gives scale 4000; five + clicks give 1.4⁵ and the limits hold", async () => {
  const { page } = await ready();
  // A photo exactly the size of the canvas (measured with a photo, whose compass takes room), so
  // that it fits at zoom 1.
  await shown(page, "landscape.jpg", landscape);
  const box = await canvasBox(page);
  const exact = jpeg(png(box.width, box.height, () => [90, 100, 110]), GORNERGRAT, "exact");
  await shown(page, "exact.jpg", exact);
  assert.equal(await hint(page), "0 markers · zoom 100 %");
  for (let i = 0; i < 5; i++) await page.getByRole("button", { name: "Zoom in" }).click();
  assert.equal(await hint(page), "0 markers · zoom 538 %"); // 5.37824
  for (let i = 0; i < 10; i++) await page.getByRole("button", { name: "Zoom in" }).click();
  assert.equal(await hint(page), "0 markers · zoom 6400 %");
  for (let i = 0; i < 30; i++) await page.getByRole("button", { name: "Zoom out" }).click();
  assert.equal(await hint(page), "0 markers · zoom 2 %");

  await shown(page, "wide.jpg", jpeg(png(4000, 60, () => [90, 100, 110]), GORNERGRAT, "wide"));
  // Click the slider near 36 mm, then step to it with the arrow keys.
  const slider = field(page, "Focal (35mm)");
  await slider.scrollIntoViewIfNeeded();
  const track = await slider.boundingBox();
  await page.mouse.click(track.x + track.width * (35 / 299), track.y + track.height / 2);
  let value = Number(await slider.inputValue());
  const steps = Math.round((36 - value) / 0.01);
  for (let i = 0; i < Math.abs(steps); i++) await page.keyboard.press(steps > 0 ? "ArrowRight" : "ArrowLeft");
  assert.equal(Number(await slider.inputValue()), 36);
  assert.equal(await readout(page, "Focal (35mm)"), "36.0 mm");
  // The view comment writes its focal length as scale · 35 / longer side: 4000 · 35 / 4000.
  assert.match(await save(page), /focal_length_35mm 35\.000000,/);
});

test("a half-typed number survives renders for other reasons, and commits on Enter", async () => {
  const { page } = await ready();
  await shown(page, "landscape.jpg", landscape);
  const latitude = field(page, "Latitude");
  await latitude.click();
  await page.keyboard.press("ControlOrMeta+A");
  await page.keyboard.type("46.1");
  // The wheel over the canvas zooms (a render with a new zoom line) without taking the focus;
  // moving over the dots hovers them.
  const box = await canvasBox(page);
  const before = await hint(page);
  await page.mouse.move(box.left + box.width / 2, box.top + box.height / 2);
  for (let i = 0; i < 5; i++) {
    await page.mouse.wheel(0, -120);
    await page.mouse.move(box.left + box.width / 2 + 7 * i, box.top + box.height / 2 + 3 * i);
  }
  assert.notEqual(await hint(page), before, "the page rendered again");
  assert.equal(await latitude.inputValue(), "46.1");
  assert.equal(await page.evaluate(() => document.activeElement.type), "number");
  await page.keyboard.type("5");
  await page.keyboard.press("Enter");
  assert.equal(await latitude.inputValue(), "46.15000");

  // An entry that is no number raises no change and stays until the value changes.
  await latitude.click();
  await page.keyboard.press("ControlOrMeta+A");
  await page.keyboard.press("Delete");
  await page.keyboard.press("Tab");
  assert.equal(await latitude.inputValue(), "");
  await commitText(page, "GPS paste", "46.2 7.8");
  assert.equal(await latitude.inputValue(), "46.20000");
  // Typing an exponent works as a number.
  await commitText(page, "Height (m)", "2.5e3");
  assert.equal(await field(page, "Height (m)").inputValue(), "2500");
});

test("profile Save asks before overwriting and again after an edit; Load and the list apply", async () => {
  const { page } = await ready();
  await shown(page, "landscape.jpg", landscape);
  const name = page.getByLabel("Profile name");
  await name.click();
  await page.keyboard.type("Wide");
  const saveButton = page.locator("fieldset").getByRole("button", { name: "Save" });
  await saveButton.click();
  assert.equal(await statusLine(page).textContent(), "Saved distortion profile 'Wide'.");
  await saveButton.click();
  assert.equal(await statusLine(page).textContent(), "Profile 'Wide' exists — press Save again to overwrite.");
  await name.press("End");
  await page.keyboard.type("x");
  await page.keyboard.press("Backspace");
  await saveButton.click();
  assert.equal(await statusLine(page).textContent(), "Profile 'Wide' exists — press Save again to overwrite.");
  await saveButton.click();
  assert.equal(await statusLine(page).textContent(), "Saved distortion profile 'Wide'.");
  assert.deepEqual(await page.locator('select[aria-label="Saved profiles"] option').allTextContents(),
    ["saved profiles…", "Wide"]);

  await name.fill("  Wide ");
  await page.locator("fieldset").getByRole("button", { name: "Load" }).click();
  assert.equal(await statusLine(page).textContent(), "Loaded distortion profile 'Wide'.");
  await name.fill("Narrow");
  await page.locator("fieldset").getByRole("button", { name: "Load" }).click();
  assert.equal(await statusLine(page).textContent(), "Profile 'Narrow' not found.");
  await page.locator('select[aria-label="Saved profiles"]').selectOption("Wide");
  assert.equal(await statusLine(page).textContent(), "Loaded distortion profile 'Wide'.");
  assert.equal(await name.inputValue(), "Wide");
});

test("a stored profile is applied on photo load by the camera's name", async () => {
  const { page } = await ready();
  await page.evaluate(() => localStorage.setItem("tarnik-distortion-profiles",
    "; FLTK preferences file format 1.0\n[.]\n\n[./ACME_X100_23.00_mm]\nk0:0.05\nk1:-0.002\nx0:0.25\n"));
  const camera = jpeg(landscapePng(), [...GORNERGRAT, "-Make=ACME", "-Model=X100", "-FocalLength=23"], "camera");
  await shown(page, "camera.jpg", camera);
  assert.equal(await page.getByLabel("Profile name").inputValue(), "ACME_X100_23.00_mm");
  assert.deepEqual(await page.locator('select[aria-label="Saved profiles"] option').allTextContents(),
    ["saved profiles…", "ACME_X100_23.00_mm"]);
  assert.match(await save(page), /k0 0\.050000, k1 -0\.002000, x0 0\.250000$/);
});

test("the projection switch disables the distortion group and re-fits; switching back enables it", async () => {
  const { page, console } = await ready("?debug");
  await shown(page, "landscape.jpg", landscape);
  const group = page.locator("fieldset.distortion");
  assert.equal(await group.isDisabled(), false);
  await page.getByLabel("Projection").selectOption("1");
  await page.waitForFunction(() => document.querySelector("fieldset.distortion").disabled);
  assert.equal(await page.getByLabel("Fit distortion (needs ≥ 4 markers)").isDisabled(), true);
  await page.waitForTimeout(100);
  assert.match(console.at(-1), /^tarnik dbg: proj=Cylindrical max_view_angle=0\.0000 /);
  assert.match(await save(page), /projection type 1,/);
  await page.getByLabel("Projection").selectOption("0");
  await page.waitForFunction(() => !document.querySelector("fieldset.distortion").disabled);
  await page.waitForTimeout(100);
  assert.match(console.at(-1), /^tarnik dbg: proj=Rectilinear max_view_angle=0\.[1-9]/);
  // Display switches and the read-outs of the sliders.
  await page.getByLabel("Show hidden peaks").check();
  assert.equal(await page.getByLabel("Show hidden peaks").isChecked(), true);
  assert.match(await readout(page, "Visibility"), /^\d+ %$/);
  assert.equal(await readout(page, "Label size"), "12 px");
});

test("the compass shows 350.0° for −10°; a drag of 0 pixels keeps the heading, 100 pixels turn it by the scale", async () => {
  const { page } = await ready("?file=photos/landscape.jpg&az=-10", {
    route: (context) => context.route("**/photos/landscape.jpg", (r) => r.fulfill({ status: 200, body: landscape })),
  });
  await statusLine(page).filter({ hasText: "landscape.jpg — " }).waitFor({ timeout: 15000 });
  await page.waitForTimeout(250);
  assert.equal(await compassLabel(page), "Compass, heading 350.0°");
  assert.equal(await readout(page, "Azimuth"), "350.0°");

  const strip = await canvasBox(page, "canvas.compass");
  const y = strip.top + 28;
  const pressX = strip.left + strip.width / 2 - 80;
  await page.mouse.move(pressX, y);
  await page.mouse.down();
  await page.mouse.up();
  assert.equal(await compassLabel(page), "Compass, heading 350.0°");

  // The photo (1200 × 800, 28 mm) is fitted into the canvas and centred: the azimuth under the
  // pointer stays under it as it moves 100 pixels to the right.
  const view = await canvasBox(page);
  const zoom = Math.min(view.height / 800, view.width / 1200);
  const scale = (28 * 1200) / 36;
  const centre = strip.width / 2;
  const at = (x) => Math.atan((x - centre) / (zoom * scale));
  const x1 = pressX - strip.left;
  const expected = -10 - (at(x1 + 100) - at(x1)) * (180 / Math.PI);
  await page.mouse.down();
  for (let step = 1; step <= 10; step++) await page.mouse.move(pressX + 10 * step, y);
  await page.mouse.up();
  const shownHeading = Number((await compassLabel(page)).match(/([\d.]+)°$/)[1]);
  assert.ok(Math.abs(shownHeading - (expected + 360)) <= 0.06, `${shownHeading} vs ${expected + 360}`);
  assert.equal(await readout(page, "Azimuth"), `${shownHeading.toFixed(1)}°`);
});

test("GPX files: a track loads and replaces the previous one; bad files leave it", async () => {
  const { page } = await ready();
  await shown(page, "landscape.jpg", landscape);
  const gpx = page.locator('input[accept=".gpx,application/gpx+xml"]');
  const trackWidth = page.getByLabel("Track width");
  assert.equal(await trackWidth.count(), 0);

  await page.getByRole("button", { name: "Load GPX Track…" }).waitFor();
  await gpx.setInputFiles({ name: "hike.gpx", mimeType: "application/gpx+xml", buffer: HIKE });
  await statusIs(page, "Track hike.gpx: 4 points");
  assert.equal(await trackWidth.count(), 1);
  assert.equal(await readout(page, "Track width"), "200 m");

  const points = Array.from({ length: 2001 }, (_, i) =>
    `<trkpt lat="${(45.99 + i * 1e-5).toFixed(5)}" lon="7.79"><ele>${3000 - i}</ele></trkpt>`).join("");
  const second = Buffer.from(`<gpx><trk><trkseg>${points}</trkseg></trk></gpx>`);
  await gpx.setInputFiles({ name: "second.gpx", mimeType: "application/gpx+xml", buffer: second });
  await statusIs(page, "Track second.gpx: 1001 points");

  const bad = [
    ["notxml.gpx", Buffer.from("this is not XML"), /^GPX failed: .+/],
    ["empty.gpx", Buffer.from('<gpx><wpt lat="1" lon="2"/></gpx>'), /^GPX failed: no track points$/],
  ];
  for (const [name, buffer, message] of bad) {
    await gpx.setInputFiles({ name, mimeType: "application/gpx+xml", buffer });
    await statusLine(page).filter({ hasText: "GPX failed" }).waitFor();
    assert.match(await statusLine(page).textContent(), message);
    assert.equal(await trackWidth.count(), 1, "the previous track stays");
    await gpx.setInputFiles({ name: "second.gpx", mimeType: "application/gpx+xml", buffer: second });
    await statusIs(page, "Track second.gpx: 1001 points");
  }

  // Beyond 64 MiB a file is refused before it is read.
  const huge = path.join(work, "huge.gpx");
  writeFileSync(huge, Buffer.alloc(64 * 1024 * 1024 + 1, 32));
  await gpx.setInputFiles(huge);
  assert.equal(await statusIs(page, "GPX failed: "), "GPX failed: file too large (67108865 bytes)");
  assert.equal(await trackWidth.count(), 1);
});

test("a 50 MB GPX file loads, thinned to 2000 points", async () => {
  const { page } = await ready();
  await shown(page, "landscape.jpg", landscape);
  const point = (i) => `<trkpt lat="${(45.9 + (i % 100000) * 1e-6).toFixed(6)}" lon="${(7.7 + Math.floor(i / 100000) * 1e-4).toFixed(6)}"><ele>2500.5</ele><time>2026-07-01T10:00:00Z</time></trkpt>\n`;
  const chunks = ['<?xml version="1.0"?>\n<gpx version="1.1"><trk><trkseg>\n'];
  let size = chunks[0].length, n = 0;
  while (size < 50_000_000) {
    const line = point(n++);
    chunks.push(line);
    size += line.length;
  }
  chunks.push("</trkseg></trk></gpx>\n");
  const big = path.join(work, "big.gpx");
  writeFileSync(big, chunks.join(""));
  const started = Date.now();
  await page.locator('input[accept=".gpx,application/gpx+xml"]').setInputFiles(big);
  await statusIs(page, "Track big.gpx: ");
  const took = Date.now() - started;
  const reported = Number((await statusLine(page).textContent()).match(/: (\d+) points$/)[1]);
  assert.ok(reported <= 2000 && reported >= 1000, `${reported} points from ${n}`);
  console.log(`# 50 MB GPX (${n} points): "${await statusLine(page).textContent()}" after ${took} ms`);
});
