// Markers, the fit and the Find Peak panel with real pointer and keyboard input, on the ridge
// photo whose view the tests know (ridge_scene.js).

import { test } from "node:test";
import assert from "node:assert/strict";
import { mkdirSync, readFileSync } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { canvasPrint, useWeb } from "./harness.js";
import { jpegComment } from "./images.js";
import {
  CHECK, LEFT, RIGHT, TRUE_CAMERA, choose, crossAt, distance, dotNear, fitLine,
  fitSessions, markLeftAndRight, onPage, openFindPeak, openRidge, panel, statusLine, truth,
  waitForSessions, zoomedView,
} from "./ridge_scene.js";

const here = path.dirname(fileURLToPath(import.meta.url));
const SCREENSHOTS = process.env.TARNIK_SCREENSHOTS ?? path.resolve(here, "../../build/screenshots");

const web = useWeb();
const opened = (options) => openRidge(web, options);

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
