// A photo whose view the tests know: an EXIF viewpoint on the Kitzsteinhorn looking south, and
// the true image places of its peaks computed natively (tarnik-cli view) for a camera that the
// EXIF tags only approximate (heading 0.4° off, no pitch or roll). The photo shows a ridge whose
// summits stand at those true places. With the helpers that open it, find its dots and markers
// on the canvas, and mark its peaks.

import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { jpeg, png } from "./images.js";

const here = path.dirname(fileURLToPath(import.meta.url));
const CLI = process.env.TARNIK_CLI ?? path.resolve(here, "../../build/native/tools/tarnik-cli");

export const WIDTH = 1500;
export const HEIGHT = 1000;
const VIEWPOINT = ["--lat", "47.1883", "--lon", "12.6875", "--height", "3029"];
export const TRUE_CAMERA = { az: 200, pitch: 0.4, roll: 0.5, focal: 28 };
const EXIF_CAMERA = { az: 200.4, pitch: 0, roll: 0, focal: 28 };

// The peaks a camera shows, by name, with their image places (pixels from the photo's centre).
function peaksSeenBy(camera) {
  const out = execFileSync(CLI, [
    "view", ...VIEWPOINT, "--az", String(camera.az), "--pitch", String(camera.pitch),
    "--roll", String(camera.roll), "--focal", String(camera.focal), "--width", String(WIDTH),
    "--height-px", String(HEIGHT), "--json", "--show-hidden",
  ]);
  return new Map(JSON.parse(out).map((peak) => [peak.name, peak]));
}

export const truth = peaksSeenBy(TRUE_CAMERA);
const atStart = peaksSeenBy(EXIF_CAMERA);
export const LEFT = "Großglockner"; // the two peaks the tests mark, far apart
export const RIGHT = "Lasörling";
export const CHECK = "Rotenkogel"; // an unmarked peak between them

// Sky, a ridge whose summits are the true places of the peaks that are not hidden, snow, rock and
// a green foreground; no pixel has the colour of a peak's dot.
function ridgePhoto() {
  const apexes = [...truth.values()].filter((p) => !p.hidden).map((p) => [p.x + WIDTH / 2, p.y + HEIGHT / 2]);
  const ridge = (x) => Math.min(HEIGHT * 0.62, ...apexes.map(([ax, ay]) => ay + 0.45 * Math.abs(x - ax)));
  return png(WIDTH, HEIGHT, (x, y) => {
    const top = ridge(x + 0.5);
    const jitter = ((x * 7919 + y * 104729) % 13) - 6;
    if (y < top) {
      const t = y / HEIGHT;
      return [120 + 80 * t, 165 + 60 * t, 235].map((v) => Math.min(255, v + jitter / 3));
    }
    if (y < top + 14 + 6 * Math.sin(x / 17)) return [238 + jitter / 2, 242 + jitter / 2, 250];
    if (y < HEIGHT * 0.72 + 12 * Math.sin(x / 90)) return [112 + jitter, 116 + jitter, 126 + jitter];
    return [64 + jitter, 104 + jitter, 58];
  });
}

export const photo = jpeg(ridgePhoto(), [
  "-GPSLatitude=47.1883", "-GPSLatitudeRef=N", "-GPSLongitude=12.6875", "-GPSLongitudeRef=E",
  "-GPSAltitude=3029", "-GPSAltitudeRef#=0", `-GPSImgDirection=${EXIF_CAMERA.az}`, "-GPSImgDirectionRef=T",
  `-FocalLengthIn35mmFormat=${EXIF_CAMERA.focal}`,
], "kitzsteinhorn");

export const statusLine = (page) => page.locator("p.status");
export const fitLine = (page) => page.locator("p.fitinfo");
export const panel = (page) => page.locator("div.findpeak");

// Opens the page (web: the harness's opener) and the photo, and waits until the photo is shown
// and fitted for good. The window is a little smaller than the default, so that the fitted
// photo's zoom puts the marked peaks' dots within a click's reach of their true places.
export async function openRidge(web, options = {}) {
  const session = await web.open("", { viewport: { width: 1100, height: 760 }, ...options });
  const { page } = session;
  await page.locator("p.hint").filter({ hasText: "Hill database: " }).waitFor();
  await page.locator('input[accept="image/*"]').setInputFiles({ name: "kitzsteinhorn.jpg", mimeType: "image/jpeg", buffer: photo });
  await statusLine(page).filter({ hasText: "kitzsteinhorn.jpg — " }).waitFor({ timeout: 15000 });
  await page.waitForTimeout(250); // the second fit to the window, once the layout has settled
  return { ...session, view: await fittedView(page) };
}

// The photo fitted to the canvas: zoom and pan, with the canvas's place on the page.
export async function fittedView(page) {
  const box = await page.evaluate(() => {
    const c = document.querySelector("canvas.viewport");
    const r = c.getBoundingClientRect();
    return { left: r.left, top: r.top, width: c.clientWidth, height: c.clientHeight };
  });
  const zoom = Math.min(box.width / WIDTH, box.height / HEIGHT);
  return { box, zoom, panX: (box.width - WIDTH * zoom) / 2, panY: (box.height - HEIGHT * zoom) / 2 };
}

// Page coordinates of an image point.
export function onPage(view, { x, y }) {
  return { x: view.box.left + view.panX + view.zoom * (x + WIDTH / 2), y: view.box.top + view.panY + view.zoom * (y + HEIGHT / 2) };
}

// The view after a wheel step of deltaY about the page point `at`.
export function zoomedView(view, at, deltaY) {
  const zoom = Math.min(64, Math.max(0.02, view.zoom * 1.0015 ** -deltaY));
  const q = zoom / view.zoom;
  const sx = at.x - view.box.left;
  const sy = at.y - view.box.top;
  return { ...view, zoom, panX: sx - (sx - view.panX) * q, panY: sy - (sy - view.panY) * q };
}

const DOT = [110, 231, 183];
const CROSS = [255, 64, 64];

// The centroid, in canvas (screen) pixels, of the canvas pixels within `reach` of the canvas point
// (sx, sy) whose colour is near `colour`; null when there is none.
function centroid(page, sx, sy, reach, colour) {
  return page.evaluate(([sx, sy, reach, colour]) => {
    const canvas = document.querySelector("canvas.viewport");
    const r = devicePixelRatio;
    const x0 = Math.round((sx - reach) * r);
    const y0 = Math.round((sy - reach) * r);
    const size = Math.round(2 * reach * r);
    const data = canvas.getContext("2d").getImageData(x0, y0, size, size).data;
    let n = 0, cx = 0, cy = 0;
    for (let i = 0; i < size * size; i++) {
      const off = Math.abs(data[4 * i] - colour[0]) + Math.abs(data[4 * i + 1] - colour[1]) + Math.abs(data[4 * i + 2] - colour[2]);
      if (off < 40) {
        n++;
        cx += (x0 + (i % size) + 0.5) / r;
        cy += (y0 + Math.floor(i / size) + 0.5) / r;
      }
    }
    return n ? { x: cx / n, y: cy / n } : null;
  }, [sx, sy, reach, colour]);
}

// The image place of the peak dot drawn nearest the image point `near` (within `reach` screen
// pixels).
export async function dotNear(page, view, near, reach = 16) {
  const c = await centroid(page, view.panX + view.zoom * (near.x + WIDTH / 2), view.panY + view.zoom * (near.y + HEIGHT / 2), reach, DOT);
  assert.ok(c, `no dot near ${JSON.stringify(near)}`);
  return { x: (c.x - view.panX) / view.zoom - WIDTH / 2, y: (c.y - view.panY) / view.zoom - HEIGHT / 2 };
}

// Whether a marker's cross is drawn centred on the page point `at`.
export async function crossAt(page, view, at) {
  const c = await centroid(page, at.x - view.box.left, at.y - view.box.top, 8, CROSS);
  return c !== null && Math.hypot(c.x - (at.x - view.box.left), c.y - (at.y - view.box.top)) < 1.5;
}

export const distance = (a, b) => Math.hypot(a.x - b.x, a.y - b.y);

export function fitSessions(consoleLines) {
  return consoleLines.filter((line) => line.startsWith("tarnik fit session")).length;
}

export async function waitForSessions(page, consoleLines, count) {
  for (let i = 0; i < 100 && fitSessions(consoleLines) < count; i++) await page.waitForTimeout(20);
  assert.equal(fitSessions(consoleLines), count);
}

// Clicks the true places of the two far-apart peaks, whose dots the start view puts within reach.
export async function markLeftAndRight(page, view, consoleLines) {
  for (const name of [LEFT, RIGHT]) {
    const off = distance(truth.get(name), atStart.get(name)) * view.zoom;
    assert.ok(off < 9, `${name}'s dot is ${off} px from its true place at zoom ${view.zoom}`);
  }
  const sessions = fitSessions(consoleLines);
  const left = onPage(view, truth.get(LEFT));
  await page.mouse.click(left.x, left.y);
  await waitForSessions(page, consoleLines, sessions + 1);
  const right = onPage(view, truth.get(RIGHT));
  await page.mouse.click(right.x, right.y);
  await waitForSessions(page, consoleLines, sessions + 2);
  await fitLine(page).filter({ hasText: /^fit: az / }).waitFor();
}

// Opens Find Peak with a click at the image point `at`.
export async function openFindPeak(page, view, at) {
  const point = onPage(view, at);
  await page.mouse.click(point.x, point.y);
  await panel(page).waitFor();
  return point;
}

export async function choose(page, query, label) {
  await page.keyboard.type(query);
  await page.locator("button.fpitem", { hasText: label }).click();
  await panel(page).waitFor({ state: "detached" });
}
