// Opening, drawing, moving and saving photos: the load step's messages, EXIF viewpoints and
// orientations, bad files that must leave the earlier photo in place, the save round trip, and
// real pointer, wheel and touch input on the canvas.

import { test } from "node:test";
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { useWeb } from "./harness.js";
import { GORNERGRAT, jpeg, jpegComment, landscapePng, oversizedPng, png, positionPng, startOfScan } from "./images.js";

const web = useWeb();

const landscape = jpeg(landscapePng(), GORNERGRAT, "landscape");

const statusLine = (page) => page.locator("p.status");

async function ready(query = "", options = {}) {
  const opened = await web.open(query, options);
  await opened.page.locator("p.hint").filter({ hasText: "Hill database: " }).waitFor();
  return opened;
}

async function openPhoto(page, name, buffer) {
  await page.locator('input[accept="image/*"]').setInputFiles({ name, mimeType: "application/octet-stream", buffer });
}

async function statusMatching(page, pattern) {
  await statusLine(page).filter({ hasText: pattern }).waitFor({ timeout: 15000 });
  return statusLine(page).textContent();
}

// Opens a photo and waits until it is shown and fitted for good (the second fit comes 120 ms on).
async function shown(page, name, buffer) {
  await openPhoto(page, name, buffer);
  const status = await statusMatching(page, `${name} — `);
  await page.waitForTimeout(250);
  return status;
}

// RGBA of the photo's canvas at a point in CSS pixels of the canvas, read through a copy: the
// canvas shows a bitmap, whatever context drew it.
function pixel(page, x, y) {
  return page.evaluate(([x, y]) => {
    const canvas = document.querySelector("canvas.photo");
    const r = devicePixelRatio;
    const copy = new OffscreenCanvas(1, 1).getContext("2d");
    copy.drawImage(canvas, Math.round(x * r), Math.round(y * r), 1, 1, 0, 0, 1, 1);
    return [...copy.getImageData(0, 0, 1, 1).data];
  }, [x, y]);
}

// The canvas's place on the page and its size.
function canvasBox(page) {
  return page.evaluate(() => {
    const c = document.querySelector("canvas.viewport");
    const r = c.getBoundingClientRect();
    return { left: r.left, top: r.top, width: c.clientWidth, height: c.clientHeight };
  });
}

async function save(page) {
  const download = page.waitForEvent("download");
  await page.getByRole("button", { name: "Save image…" }).click();
  const file = await download;
  return { name: file.suggestedFilename(), bytes: readFileSync(await file.path()) };
}

test("a photo with an EXIF position opens with its viewpoint, and one without says so", async () => {
  const { page } = await ready();
  const status = await shown(page, "landscape.jpg", landscape);
  assert.match(status, /^landscape\.jpg — 1200×800 px · viewpoint from EXIF GPS · \d+ peaks visible$/);
  assert.ok(Number(status.match(/(\d+) peaks/)[1]) > 0);
  assert.equal(await page.locator("div.canvasstatus").textContent(), status);
  assert.deepEqual(await page.locator("aside > button").allTextContents(),
    ["◀", "Open image…", "Fit to window", "Save image…", "Load GPX Track…",
     "Load terrain tiles…",
     "Fetch terrain for this view: 22 tiles, about 18 MB, from elevation-tiles-prod.s3.amazonaws.com",
     "Align to terrain",
     "Fetch peaks for this view from overpass-api.de",
     "Export image…", "Export peak list…", "Copy link",
     "Load alternative hill database…"]);
  assert.equal(await page.locator("div.zoomctrl > button").count(), 2);

  const plain = jpeg(png(300, 200, () => [90, 90, 90]), [], "plain");
  assert.equal(await shown(page, "plain.jpg", plain),
    "plain.jpg — 300×200 px · no tarnik/EXIF viewpoint in this image");
});

test("photos stored rotated are shown upright, with the upright size", async () => {
  // Left half red, right half blue, as stored.
  const halves = png(600, 400, (x) => (x < 300 ? [230, 20, 20] : [20, 20, 230]));
  const cases = [
    // orientation, upright size, colour of the upright photo's top-left and bottom-right quarters
    [3, "600×400", "blue", "red"],
    [6, "400×600", "red", "blue"],
    [8, "400×600", "blue", "red"],
  ];
  const { page } = await ready();
  for (const [orientation, size, topLeft, bottomRight] of cases) {
    const name = `rotated${orientation}.jpg`;
    const status = await shown(page, name, jpeg(halves, [`-Orientation#=${orientation}`], `rotated${orientation}`));
    assert.match(status, new RegExp(`^${name} — ${size} px · `));
    const [w, h] = size.split("×").map(Number);
    const box = await canvasBox(page);
    const zoom = Math.min(box.width / w, box.height / h);
    const left = (box.width - zoom * w) / 2, top = (box.height - zoom * h) / 2;
    const colour = ([r, , b]) => (r > 150 && b < 100 ? "red" : b > 150 && r < 100 ? "blue" : "other");
    assert.equal(colour(await pixel(page, left + zoom * w * 0.2, top + zoom * h * 0.2)), topLeft, name);
    assert.equal(colour(await pixel(page, left + zoom * w * 0.8, top + zoom * h * 0.8)), bottomRight, name);
  }
});

test("files that do not decode leave the earlier photo, its view and the module working", async () => {
  const { page } = await ready();
  const status = await shown(page, "landscape.jpg", landscape);
  const box = await canvasBox(page);
  const before = await pixel(page, box.width / 2, box.height / 2);
  const bad = [
    ["empty.jpg", Buffer.alloc(0)],
    ["notes.jpg", Buffer.from("these are my notes, not a photo\n")],
    ["cut.jpg", landscape.subarray(0, 200)],
    ["huge.png", oversizedPng()],
  ];
  for (const [name, bytes] of bad) {
    await openPhoto(page, name, bytes);
    const failed = await statusMatching(page, `Failed to load ${name}: `);
    assert.match(failed, new RegExp(`^Failed to load ${name.replace(".", "\\.")}: decode failed: \\S`), failed);
    assert.deepEqual(await pixel(page, box.width / 2, box.height / 2), before, name);
  }
  const saved = await save(page);
  assert.equal(saved.name, "landscape-tarnik.jpg");
  assert.match(await shown(page, "again.jpg", landscape), /viewpoint from EXIF GPS/);
  assert.notEqual(status, null);
});

test("saving writes the view into the JPEG, and reopening restores it", async () => {
  const { page } = await ready();
  await shown(page, "landscape.jpg", landscape);
  const saved = await save(page);
  assert.equal(saved.name, "landscape-tarnik.jpg");
  assert.equal(await statusLine(page).textContent(), "Saved landscape-tarnik.jpg (browser download).");
  const comment = jpegComment(saved.bytes);
  assert.match(comment, /^tarnik: longitude 7\.784600, latitude 45\.983300, height 3089\.000000, direction 265\.000000, nick 0\.000000, tilt 0\.000000, focal_length_35mm 2\d\.\d{6}, projection type 0, k0 0\.000000, k1 0\.000000, x0 0\.000000$/);
  assert.deepEqual(saved.bytes.subarray(startOfScan(saved.bytes)), landscape.subarray(startOfScan(landscape)));

  const reopened = await shown(page, "landscape-tarnik.jpg", saved.bytes);
  assert.match(reopened, /^landscape-tarnik\.jpg — 1200×800 px · viewpoint from image · \d+ peaks visible$/);
  const again = await save(page);
  assert.equal(again.name, "landscape-tarnik-tarnik.jpg");
  assert.equal(jpegComment(again.bytes), comment);

  await shown(page, "flat.png", png(20, 10, () => [1, 2, 3]));
  await page.getByRole("button", { name: "Save image…" }).click();
  assert.equal(await statusLine(page).textContent(), "Save failed: not a JPEG file (input must be JPEG)");
});

test("?file= loads the photo with the URL's azimuth, and a dropped file opens", async () => {
  const { page } = await ready("?file=photos/landscape.jpg&az=100&pitch=abc", {
    route: (context) => context.route("**/photos/landscape.jpg", (r) => r.fulfill({ status: 200, body: landscape })),
  });
  await statusMatching(page, /^landscape\.jpg — 1200×800 px · viewpoint from EXIF GPS/);
  await page.waitForTimeout(250);
  assert.match(jpegComment((await save(page)).bytes), /direction 100\.000000, nick 0\.000000/);

  // A drop of a file on the window, the way a file manager hands it over.
  await page.evaluate((bytes) => {
    const transfer = new DataTransfer();
    transfer.items.add(new File([new Uint8Array(bytes)], "dropped.jpg"));
    document.querySelector("canvas.viewport").dispatchEvent(new DragEvent("drop", { dataTransfer: transfer, bubbles: true, cancelable: true }));
  }, [...jpeg(png(64, 48, () => [200, 200, 0]), [], "dropped")]);
  assert.equal(await statusMatching(page, "dropped.jpg"), "dropped.jpg — 64×48 px · no tarnik/EXIF viewpoint in this image");
  // The URL's azimuth holds for every photo of the page.
  assert.match(jpegComment((await save(page)).bytes), /direction 100\.000000/);
});

// The image point (in 4-pixel cells) drawn at a canvas point of the position-encoding photo.
async function cellAt(page, x, y) {
  const [r, g] = await pixel(page, x, y);
  return [r, g];
}

function near(actual, expected, message) {
  assert.ok(Math.abs(actual[0] - expected[0]) <= 1 && Math.abs(actual[1] - expected[1]) <= 1,
    `${message}: ${actual} is not ${expected}`);
}

test("pointer, wheel and touch: a click is no drag, a drag pans, the wheel and a pinch zoom", async () => {
  const { page } = await ready("", { hasTouch: true });
  await shown(page, "cells.png", positionPng(800, 600));
  const box = await canvasBox(page);
  const at = (x, y) => [box.left + x, box.top + y];
  const cx = box.width / 2, cy = box.height / 2;

  const centre = await cellAt(page, cx, cy);
  await page.mouse.click(...at(cx, cy));
  near(await cellAt(page, cx, cy), centre, "a click leaves the view");
  // A click on empty canvas opens Find Peak over it; Escape closes the panel again.
  await page.locator("div.findpeak").waitFor();
  await page.keyboard.press("Escape");
  await page.locator("div.findpeak").waitFor({ state: "detached" });

  await page.mouse.move(...at(cx, cy));
  await page.mouse.down();
  await page.mouse.move(...at(cx + 2, cy), { steps: 2 });
  await page.mouse.move(...at(cx + 60, cy + 40), { steps: 6 });
  await page.mouse.up();
  near(await cellAt(page, cx + 60, cy + 40), centre, "the dragged point follows the pointer");

  const px = cx + 60, py = cy + 40;
  const off = await cellAt(page, px + 100, py);
  await page.mouse.move(...at(px, py));
  await page.mouse.wheel(0, -200);
  await page.waitForTimeout(100);
  const factor = Math.pow(1.0015, 200);
  near(await cellAt(page, px, py), centre, "the point under the pointer stays");
  near(await cellAt(page, px + 100 * factor, py), off, "the wheel zooms about the pointer");

  const cdp = await page.context().newCDPSession(page);
  const touch = (type, spread) => cdp.send("Input.dispatchTouchEvent", {
    type,
    touchPoints: type === "touchEnd" ? [] : [{ x: box.left + px - spread, y: box.top + py, id: 1 }, { x: box.left + px + spread, y: box.top + py, id: 2 }],
  });
  const span = async () => (await cellAt(page, px + 60, py))[0] - (await cellAt(page, px - 60, py))[0];
  const spanBefore = await span();
  await touch("touchStart", 30);
  for (let spread = 35; spread <= 60; spread += 5) await touch("touchMove", spread);
  await touch("touchEnd", 0);
  await page.waitForTimeout(100);
  near(await cellAt(page, px, py), centre, "the pinch keeps its centre");
  // The fingers spread from 60 to 120 pixels; the first step only measures.
  const factor2 = spanBefore / (await span());
  assert.ok(factor2 > 1.6 && factor2 < 2.2, `pinch zoom ${factor2}`);
});

test("size changes fit an untouched photo again, and keep the view once the user zoomed", async () => {
  const { page } = await ready();
  await shown(page, "cells.png", positionPng(800, 500));
  const outside = (rgba) => !(rgba[2] === 128 && rgba[3] === 255);
  let box = await canvasBox(page);
  // Fitted by its width in the canvas beside the panel (and above the compass): the top rows show
  // no photo.
  assert.ok(outside(await pixel(page, box.width / 2, 5)));
  await page.locator("button.collapse-btn").click();
  await page.waitForTimeout(300);
  box = await canvasBox(page);
  assert.ok(!outside(await pixel(page, box.width / 2, 5)), "fitted again to the wider canvas");

  await page.getByRole("button", { name: "Zoom in" }).click();
  await page.waitForTimeout(100);
  const cell = await cellAt(page, 200, 200);
  await page.locator("button.nav-toggle").click();
  await page.waitForTimeout(300);
  near(await cellAt(page, 200, 200), cell, "a zoomed view stays when the canvas narrows");
  await page.setViewportSize({ width: 1100, height: 700 });
  await page.waitForTimeout(300);
  near(await cellAt(page, 200, 200), cell, "and when the window changes size");
});

test("the photo chosen last is the one shown, even when an earlier one decodes later", async () => {
  const { page } = await ready();
  const big = jpeg(landscapePng(4000, 3000), GORNERGRAT, "big");
  const small = jpeg(png(64, 48, () => [10, 200, 10]), [], "small");
  await openPhoto(page, "big.jpg", big);
  await openPhoto(page, "small.jpg", small);
  await statusMatching(page, "small.jpg — 64×48 px");
  // Long enough for the large photo's decode to have finished.
  await page.waitForTimeout(3000);
  assert.match(await statusLine(page).textContent(), /^small\.jpg — 64×48 px/);
  const box = await canvasBox(page);
  const [r, g] = await pixel(page, box.width / 2, box.height / 2);
  assert.ok(g > 150 && r < 60, `the small photo is drawn: ${r},${g}`);
});
