// Markers, the fit and the Find Peak panel with real pointer and keyboard input, on a photo whose
// view the test knows: an EXIF viewpoint on the Kitzsteinhorn looking south, and the true image
// places of its peaks computed natively (tarnik-cli view) for a camera that the EXIF tags only
// approximate (heading 0.4° off, no pitch or roll). The photo shows a ridge whose summits stand at
// those true places.

import { test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdirSync, readFileSync } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { useWeb } from "./harness.js";
import { jpeg, jpegComment, png } from "./images.js";

const here = path.dirname(fileURLToPath(import.meta.url));
const CLI = process.env.TARNIK_CLI ?? path.resolve(here, "../../build/native/tools/tarnik-cli");
const SCREENSHOTS = process.env.TARNIK_SCREENSHOTS ?? path.resolve(here, "../../build/screenshots");

const WIDTH = 1500;
const HEIGHT = 1000;
const VIEWPOINT = ["--lat", "47.1883", "--lon", "12.6875", "--height", "3029"];
const TRUE_CAMERA = { az: 200, pitch: 0.4, roll: 0.5, focal: 28 };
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

const truth = peaksSeenBy(TRUE_CAMERA);
const atStart = peaksSeenBy(EXIF_CAMERA);
const LEFT = "Großglockner"; // the two peaks the tests mark, far apart
const RIGHT = "Lasörling";
const CHECK = "Rotenkogel"; // an unmarked peak between them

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

const photo = jpeg(ridgePhoto(), [
  "-GPSLatitude=47.1883", "-GPSLatitudeRef=N", "-GPSLongitude=12.6875", "-GPSLongitudeRef=E",
  "-GPSAltitude=3029", "-GPSAltitudeRef#=0", `-GPSImgDirection=${EXIF_CAMERA.az}`, "-GPSImgDirectionRef=T",
  `-FocalLengthIn35mmFormat=${EXIF_CAMERA.focal}`,
], "kitzsteinhorn");

const web = useWeb();

const statusLine = (page) => page.locator("p.status");
const fitLine = (page) => page.locator("p.fitinfo");
const panel = (page) => page.locator("div.findpeak");

// Opens the page and the photo, and waits until the photo is shown and fitted for good.
// The window is a little smaller than the default, so that the fitted photo's zoom puts the
// marked peaks' dots within a click's reach of their true places.
async function opened(options = {}) {
  const session = await web.open("", { viewport: { width: 1100, height: 760 }, ...options });
  const { page } = session;
  await page.locator("p.hint").filter({ hasText: "Hill database: " }).waitFor();
  await page.locator('input[accept="image/*"]').setInputFiles({ name: "kitzsteinhorn.jpg", mimeType: "image/jpeg", buffer: photo });
  await statusLine(page).filter({ hasText: "kitzsteinhorn.jpg — " }).waitFor({ timeout: 15000 });
  await page.waitForTimeout(250); // the second fit to the window, once the layout has settled
  return { ...session, view: await fittedView(page) };
}

// The photo fitted to the canvas: zoom and pan, with the canvas's place on the page.
async function fittedView(page) {
  const box = await page.evaluate(() => {
    const c = document.querySelector("canvas.viewport");
    const r = c.getBoundingClientRect();
    return { left: r.left, top: r.top, width: c.clientWidth, height: c.clientHeight };
  });
  const zoom = Math.min(box.width / WIDTH, box.height / HEIGHT);
  return { box, zoom, panX: (box.width - WIDTH * zoom) / 2, panY: (box.height - HEIGHT * zoom) / 2 };
}

// Page coordinates of an image point.
function onPage(view, { x, y }) {
  return { x: view.box.left + view.panX + view.zoom * (x + WIDTH / 2), y: view.box.top + view.panY + view.zoom * (y + HEIGHT / 2) };
}

// The view after a wheel step of deltaY about the page point `at`.
function zoomedView(view, at, deltaY) {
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
async function dotNear(page, view, near, reach = 16) {
  const c = await centroid(page, view.panX + view.zoom * (near.x + WIDTH / 2), view.panY + view.zoom * (near.y + HEIGHT / 2), reach, DOT);
  assert.ok(c, `no dot near ${JSON.stringify(near)}`);
  return { x: (c.x - view.panX) / view.zoom - WIDTH / 2, y: (c.y - view.panY) / view.zoom - HEIGHT / 2 };
}

// Whether a marker's cross is drawn centred on the page point `at`.
async function crossAt(page, view, at) {
  const c = await centroid(page, at.x - view.box.left, at.y - view.box.top, 8, CROSS);
  return c !== null && Math.hypot(c.x - (at.x - view.box.left), c.y - (at.y - view.box.top)) < 1.5;
}

// A fingerprint of everything drawn on the canvas.
function canvasPrint(page) {
  return page.evaluate(() => {
    const canvas = document.querySelector("canvas.viewport");
    const data = new Uint32Array(canvas.getContext("2d").getImageData(0, 0, canvas.width, canvas.height).data.buffer);
    let hash = 2166136261;
    for (const v of data) hash = Math.imul(hash ^ v, 16777619) >>> 0;
    return hash;
  });
}

const distance = (a, b) => Math.hypot(a.x - b.x, a.y - b.y);

function fitSessions(consoleLines) {
  return consoleLines.filter((line) => line.startsWith("tarnik fit session")).length;
}

async function waitForSessions(page, consoleLines, count) {
  for (let i = 0; i < 100 && fitSessions(consoleLines) < count; i++) await page.waitForTimeout(20);
  assert.equal(fitSessions(consoleLines), count);
}

// Clicks the true places of the two far-apart peaks, whose dots the start view puts within reach.
async function markLeftAndRight(page, view, consoleLines) {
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
async function openFindPeak(page, view, at) {
  const point = onPage(view, at);
  await page.mouse.click(point.x, point.y);
  await panel(page).waitFor();
  return point;
}

async function choose(page, query, label) {
  await page.keyboard.type(query);
  await page.locator("button.fpitem", { hasText: label }).click();
  await panel(page).waitFor({ state: "detached" });
}

test("clicking two peaks at their true places fits the view so that a third falls into place", async () => {
  const { page, console: lines, view } = await opened();
  const check = truth.get(CHECK);
  const before = await dotNear(page, view, check);
  assert.ok(distance(before, check) > 8, `the start view already shows ${CHECK} in place`);

  await markLeftAndRight(page, view, lines);
  const fit = await fitLine(page).textContent();
  const [, az, pitch, roll] = fit.match(/^fit: az (\S+)° · pitch (\S+)° · roll (\S+)° · scale \S+$/).map(Number);
  assert.ok(Math.abs((((az - TRUE_CAMERA.az) % 360) + 540) % 360 - 180) < 0.05, fit);
  assert.ok(Math.abs(pitch - TRUE_CAMERA.pitch) < 0.05, fit);
  assert.ok(Math.abs(roll - TRUE_CAMERA.roll) < 0.05, fit);
  const after = await dotNear(page, view, check);
  assert.ok(distance(after, check) < 2, `${CHECK} drawn at ${JSON.stringify(after)}, true place ${JSON.stringify(check)}`);
});

test("dragging a marker moves it on every step and re-fits once, on release", async () => {
  const { page, console: lines, view } = await opened();
  await markLeftAndRight(page, view, lines);
  const sessions = fitSessions(lines);
  const fitBefore = await fitLine(page).textContent();

  const start = onPage(view, truth.get(RIGHT));
  await page.mouse.move(start.x, start.y);
  await page.mouse.down();
  // One step past the drag threshold first: smaller steps before it are not passed on.
  await page.mouse.move(start.x + 8, start.y + 4);
  await page.mouse.move(start.x + 16, start.y + 8, { steps: 4 });
  await page.waitForTimeout(100);
  assert.equal(fitSessions(lines), sessions);
  assert.ok(await crossAt(page, view, { x: start.x + 16, y: start.y + 8 }), "the cross follows the pointer");
  await page.mouse.up();
  await waitForSessions(page, lines, sessions + 1);
  const fitAfter = await fitLine(page).textContent();
  assert.match(fitAfter, /^fit: az /);
  assert.notEqual(fitAfter, fitBefore);
});

test("a right click removes every marker within reach, and says so when there is none", async () => {
  const { page, console: lines, view } = await opened();
  await markLeftAndRight(page, view, lines);

  const far = onPage(view, { x: 0, y: -400 });
  await page.mouse.click(far.x, far.y, { button: "right" });
  await statusLine(page).filter({ hasText: "Right-click a marker to remove it." }).waitFor();
  assert.match(await fitLine(page).textContent(), /^fit: az /);
  assert.equal(await panel(page).count(), 0, "a right click is no click");

  // Zoomed out about the point between the two markers until they are 30 pixels apart, so that
  // a right click there reaches both.
  const left = truth.get(LEFT);
  const right = truth.get(RIGHT);
  const between = onPage(view, { x: (left.x + right.x) / 2, y: (left.y + right.y) / 2 });
  const deltaY = Math.log(view.zoom * distance(left, right) / 30) / Math.log(1.0015);
  await page.mouse.move(between.x, between.y);
  await page.mouse.wheel(0, deltaY);
  const zoomed = zoomedView(view, between, deltaY);
  assert.ok(Math.abs(distance(onPage(zoomed, left), onPage(zoomed, right)) - 30) < 0.5);
  await page.waitForTimeout(100);
  const sessions = fitSessions(lines);
  await page.mouse.click(between.x, between.y, { button: "right" });
  await statusLine(page).filter({ hasText: "Marker removed." }).waitFor();
  await waitForSessions(page, lines, sessions); // the empty list only clears the fit line
  await fitLine(page).waitFor({ state: "detached" });
});

test("a click on empty canvas opens Find Peak there; typing filters by capitals; choosing marks the peak", async () => {
  const { page, console: lines, view } = await opened();
  const sky = { x: -200, y: -350 };
  const click = await openFindPeak(page, view, sky);
  const style = await panel(page).getAttribute("style");
  const left = Number(style.match(/left: ([\d.]+)px/)[1]);
  const top = Number(style.match(/top: ([\d.]+)px/)[1]);
  assert.ok(Math.abs(left - (click.x - view.box.left + 10)) < 0.01, style);
  assert.ok(Math.abs(top - (click.y - view.box.top + 10)) < 0.01, style);
  assert.equal(await page.evaluate(() => document.activeElement?.getAttribute("placeholder")), "search…");
  assert.equal(await page.locator("div.findpeak div.fphead").textContent(), "Find Peak");

  const labels = () => page.locator("button.fpitem").allTextContents();
  const all = await labels();
  assert.ok(all.length > 10 && all.length <= 300, `${all.length} entries`);
  assert.deepEqual(all, [...all].sort((a, b) => Buffer.compare(Buffer.from(a), Buffer.from(b))));
  assert.ok(all.includes("Großglockner (3798 m)"));

  // "ß" is "SS" in capitals, so either spelling finds it; accented capitals match small letters.
  const cases = [
    ["WEISSE", ["Weiße Spitze (2962 m)", "Weißeck (2711 m)"]],
    ["weiße sp", ["Weiße Spitze (2962 m)"]],
    ["LASÖR", ["Lasörling (3098 m)"]],
  ];
  for (const [query, expected] of cases) {
    await page.locator("div.fpsearch input").fill("");
    await page.keyboard.type(query);
    assert.deepEqual(await labels(), expected, query);
  }
  await page.keyboard.type("zz");
  assert.equal(await page.locator("p.fpempty").textContent(), "no matches");
  assert.equal(await page.locator("button.fpitem").count(), 0);

  await page.locator("div.fpsearch input").fill("");
  const sessions = fitSessions(lines);
  await choose(page, "glockner", "Großglockner (3798 m)");
  await waitForSessions(page, lines, sessions + 1);
  await fitLine(page).filter({ hasText: /^fit: az / }).waitFor();
  assert.ok(await crossAt(page, view, click), "the marker stands at the click");
});

test("Escape, Cancel and a click beside the panel close Find Peak without marking", async () => {
  const { page, console: lines, view } = await opened();
  await openFindPeak(page, view, { x: -300, y: -300 });
  await page.keyboard.type("gross");
  await page.keyboard.press("Escape");
  await panel(page).waitFor({ state: "detached" });

  await openFindPeak(page, view, { x: -300, y: -300 });
  assert.equal(await page.locator("div.fpsearch input").inputValue(), ""); // a new opening starts empty
  await page.locator("button.fpcancel").click();
  await panel(page).waitFor({ state: "detached" });

  await openFindPeak(page, view, { x: -300, y: -300 });
  const beside = onPage(view, { x: 400, y: 300 });
  await page.mouse.click(beside.x, beside.y);
  await panel(page).waitFor({ state: "detached" });
  assert.equal(await page.locator("div.fpbackdrop").count(), 0);
  assert.equal(fitSessions(lines), 0);
});

test("a marker order or spread that no view can show fails the fit and keeps the view", async () => {
  const { page, console: lines, view } = await opened();

  // The rightmost peak marked left of the centre, then the leftmost one right of it. The panel is
  // opened far from the horizon, where no dot is in reach even after the first fit.
  await openFindPeak(page, view, { x: -300, y: 250 });
  await choose(page, "lasör", "Lasörling (3098 m)");
  await fitLine(page).filter({ hasText: /^fit: az / }).waitFor();
  const shown = await canvasPrint(page);
  await openFindPeak(page, view, { x: 300, y: -250 });
  await choose(page, "glockner", "Großglockner (3798 m)");
  await fitLine(page).filter({ hasText: "fit failed: " }).waitFor();
  assert.match(await fitLine(page).textContent(),
    /^fit failed: Wrong marker order: Großglockner \(az 177\.8 deg\) must be left of Lasörling \(az 22[67]\.\d deg\) in the image$/);
  assert.ok(lines.some((line) => line.startsWith("  => fit failed: Wrong marker order")));
  assert.equal(await canvasPrint(page), shown, "the view or the markers changed");

  // A fresh photo: both peaks right of the centre, far too close together for their azimuths.
  const again = await opened();
  await openFindPeak(again.page, again.view, { x: 100, y: 250 });
  await choose(again.page, "glockner", "Großglockner (3798 m)");
  await fitLine(again.page).filter({ hasText: /^fit: az / }).waitFor();
  const kept = await canvasPrint(again.page);
  await openFindPeak(again.page, again.view, { x: 200, y: -250 });
  await choose(again.page, "lasör", "Lasörling (3098 m)");
  await fitLine(again.page).filter({ hasText: "fit failed: " }).waitFor();
  assert.match(await fitLine(again.page).textContent(),
    /^fit failed: Lasörling is 2\.0 times farther from the image center than Großglockner \(\d+ px vs \d+ px, both right of center\)\. A pair 49\.\d deg apart/);
  assert.equal(await canvasPrint(again.page), kept, "the view or the markers changed");
});

// The lens terms of the view that "Save image…" writes into the photo's comment.
async function savedLens(page) {
  const download = page.waitForEvent("download");
  await page.getByRole("button", { name: "Save image…" }).click();
  const comment = jpegComment(readFileSync(await (await download).path()));
  return comment.match(/k0 \S+, k1 \S+, x0 \S+$/)[0];
}

test("with four markers and Fit distortion the lens terms are fitted, and never in cylindrical mode", async () => {
  const { page, console: lines, view } = await opened();
  await markLeftAndRight(page, view, lines);
  // Two more peaks, clicked a little outwards of the places the two-marker fit gives them, as a
  // lens with barrel distortion would show them.
  for (const [name, dx] of [["Große Kinigat / Monte Cavallino", -3], ["Weiße Spitze", 3]]) {
    const sessions = fitSessions(lines);
    const at = onPage(view, truth.get(name));
    await page.mouse.click(at.x + dx, at.y);
    await waitForSessions(page, lines, sessions + 1);
  }
  const none = "k0 0.000000, k1 0.000000, x0 0.000000";
  assert.equal(await savedLens(page), none);

  const sessions = fitSessions(lines);
  await page.getByLabel("Fit distortion (needs ≥ 4 markers)").check();
  await waitForSessions(page, lines, sessions + 1);
  assert.ok(lines.includes("tarnik fit session (4 markers, fit_distortion=true)"), lines.join("\n"));
  await fitLine(page).filter({ hasText: /^fit: az / }).waitFor();
  const fitted = await savedLens(page);
  assert.notEqual(fitted, none);

  // The switch re-fits; a marker dragged afterwards re-fits again. The lens terms stay.
  await page.getByLabel("Projection").selectOption("1");
  await waitForSessions(page, lines, sessions + 2);
  assert.equal(await savedLens(page), fitted);
  const start = onPage(view, truth.get(RIGHT));
  await page.mouse.move(start.x, start.y);
  await page.mouse.down();
  await page.mouse.move(start.x + 8, start.y + 2, { steps: 3 });
  await page.mouse.up();
  await waitForSessions(page, lines, sessions + 3);
  assert.equal(await savedLens(page), fitted);
});

test("screenshots: markers with their leaders, and the Find Peak panel, in both themes", async () => {
  mkdirSync(SCREENSHOTS, { recursive: true });
  for (const colorScheme of ["dark", "light"]) {
    const { page, console: lines, view } = await opened({ colorScheme });
    await markLeftAndRight(page, view, lines);
    await page.screenshot({ path: path.join(SCREENSHOTS, `markers-${colorScheme}.png`) });
    await openFindPeak(page, view, { x: 0, y: -300 });
    await page.keyboard.type("gro");
    await page.screenshot({ path: path.join(SCREENSHOTS, `find-peak-${colorScheme}.png`) });
  }
});
