// The keyboard, undo and redo: every shortcut pressed with real keys on the ridge photo
// (ridge_scene.js), undo and redo through marker add, drag, remove and a slider, and no shortcut
// while typing in a field.

import { test } from "node:test";
import assert from "node:assert/strict";
import { useWeb } from "./harness.js";
import {
  LEFT, RIGHT, crossAt, fitLine, fitSessions, markLeftAndRight, onPage, openFindPeak, openRidge,
  panel, photo, statusLine, truth, waitForSessions,
} from "./ridge_scene.js";

const web = useWeb();
const opened = (options) => openRidge(web, options);

// "2 markers · zoom 41 %", parsed.
async function hint(page) {
  const text = await page.locator("p.hint").filter({ hasText: " · zoom " }).textContent();
  const [, markers, noun, zoom] = text.match(/^(\d+) (markers?) · zoom (\d+) %$/);
  return { markers: Number(markers), noun, zoom: Number(zoom), text };
}

const readout = (page, label) =>
  page.locator("div.slider").filter({ has: page.getByLabel(label, { exact: true }) }).locator("span.val").textContent();

// Waits until check() holds (the page renders after the key's event), then asserts it.
async function until(check, message) {
  for (let i = 0; i < 50; i++) {
    if (await check()) return;
    await new Promise((resolve) => setTimeout(resolve, 40));
  }
  assert.ok(await check(), message);
}

const fitText = async (page) => ((await fitLine(page).count()) ? fitLine(page).textContent() : "");

// The photo's place on the canvas, from the drawn marker crosses: the first cross found near
// each page point, or null.
async function crossesAt(page, view, points) {
  return Promise.all(points.map((p) => crossAt(page, view, p)));
}

test("zoom, fit and the arrow keys move the photo about the canvas centre", async () => {
  const { page, console: lines, view } = await opened();
  await markLeftAndRight(page, view, lines);
  const start = await hint(page);
  const right = onPage(view, truth.get(RIGHT));
  const centre = { x: view.box.left + view.box.width / 2, y: view.box.top + view.box.height / 2 };

  // "−" zooms out by 1.4 about the centre: the marker moves towards it; "+" zooms back.
  await page.keyboard.press("-");
  const zoomed = { x: centre.x + (right.x - centre.x) / 1.4, y: centre.y + (right.y - centre.y) / 1.4 };
  await until(() => crossAt(page, view, zoomed), "zoomed out about the centre");
  assert.equal((await hint(page)).zoom, Math.round((view.zoom * 100) / 1.4));
  await page.keyboard.press("+");
  await until(() => crossAt(page, view, right), "zoomed in again");
  await page.keyboard.press("=");
  await until(async () => (await hint(page)).zoom === Math.round(view.zoom * 100 * 1.4), "= zooms in too");
  await page.keyboard.press("0");
  await until(() => crossAt(page, view, right), "fitted to the window");

  // Each arrow looks further its way: the photo moves the other way, 60 pixels.
  for (const [key, dx, dy] of [["ArrowLeft", 60, 0], ["ArrowUp", 0, 60], ["ArrowRight", -60, 0], ["ArrowDown", 0, -60]]) {
    await page.keyboard.press(key);
    await until(() => crossAt(page, view, { x: right.x + dx, y: right.y + dy }), key);
    await page.keyboard.press("0");
    await until(() => crossAt(page, view, right), `${key}, then fitted`);
  }
  // Ctrl with + or 0 stays the browser's own page zoom.
  await page.keyboard.press("Control+0");
  await page.waitForTimeout(100);
  assert.equal((await hint(page)).zoom, start.zoom);
});

test("Delete and Backspace remove the marker under the pointer; Escape cancels a drag", async () => {
  const { page, console: lines, view } = await opened();
  await markLeftAndRight(page, view, lines);
  const left = onPage(view, truth.get(LEFT));
  const right = onPage(view, truth.get(RIGHT));

  // Escape in the middle of a drag: the marker goes back, nothing is fitted, the release drops
  // nothing.
  const sessions = fitSessions(lines);
  await page.mouse.move(right.x, right.y);
  await page.mouse.down();
  // One step past the drag threshold first: smaller steps before it are not passed on.
  await page.mouse.move(right.x + 5, right.y + 3);
  await page.mouse.move(right.x + 10, right.y + 6, { steps: 3 });
  await until(() => crossAt(page, view, { x: right.x + 10, y: right.y + 6 }), "dragged");
  await page.keyboard.press("Escape");
  await until(() => crossAt(page, view, right), "the marker is back");
  await page.mouse.move(right.x + 20, right.y + 12, { steps: 3 });
  await page.mouse.up();
  await page.waitForTimeout(100);
  assert.ok(await crossAt(page, view, right), "the release moved nothing");
  assert.equal(fitSessions(lines), sessions);

  await page.mouse.move(right.x + 3, right.y - 2);
  await page.keyboard.press("Delete");
  await statusLine(page).filter({ hasText: "Marker removed." }).waitFor();
  await until(async () => JSON.stringify(await crossesAt(page, view, [left, right])) === "[true,false]", "one marker gone");
  assert.equal((await hint(page)).text.split(" · ")[0], "1 marker");

  // Away from any marker: the hint to point at one.
  await page.mouse.move(left.x + 100, left.y + 100);
  await page.keyboard.press("Backspace");
  await statusLine(page).filter({ hasText: "Right-click a marker to remove it." }).waitFor();
  await page.mouse.move(left.x, left.y);
  await page.keyboard.press("Backspace");
  await statusLine(page).filter({ hasText: "Marker removed." }).waitFor();
  assert.equal((await hint(page)).markers, 0);
});

test("Ctrl+O opens the photo picker, Ctrl+S saves, Escape closes Find Peak, and Cmd works as Ctrl", async () => {
  const { page, view } = await opened();
  const chooser = page.waitForEvent("filechooser");
  await page.keyboard.press("Control+o");
  await (await chooser).setFiles({ name: "again.jpg", mimeType: "image/jpeg", buffer: photo });
  await statusLine(page).filter({ hasText: "again.jpg — " }).waitFor();

  for (const modifier of ["Control", "Meta"]) {
    const download = page.waitForEvent("download");
    await page.keyboard.press(`${modifier}+s`);
    assert.equal((await download).suggestedFilename(), "again-tarnik.jpg");
  }

  // From the search field, where the user types: Escape still closes the panel.
  await openFindPeak(page, view, { x: -300, y: -300 });
  await page.keyboard.type("gro");
  await page.keyboard.press("Escape");
  await panel(page).waitFor({ state: "detached" });
});

test("undo and redo step through marker add, drag, remove and a slider, and a new photo clears them", async () => {
  const { page, console: lines, view } = await opened();
  const left = onPage(view, truth.get(LEFT));
  const right = onPage(view, truth.get(RIGHT));
  const seen = async () => ({
    markers: (await hint(page)).text.split(" · ")[0],
    fit: await fitText(page),
    pitch: await readout(page, "Pitch"),
    crosses: await crossesAt(page, view, [left, right, { x: right.x + 12, y: right.y + 6 }]),
  });
  const states = [await seen()];

  await markLeftAndRight(page, view, lines); // two steps
  states.push(null, await seen());
  const sessions = fitSessions(lines);
  await page.mouse.move(right.x, right.y);
  await page.mouse.down();
  await page.mouse.move(right.x + 6, right.y + 3);
  await page.mouse.move(right.x + 12, right.y + 6, { steps: 3 });
  await page.mouse.up();
  await waitForSessions(page, lines, sessions + 1);
  states.push(await seen());
  // The Pitch slider, clicked three quarters along its track.
  const slider = await page.getByLabel("Pitch", { exact: true }).boundingBox();
  await page.mouse.click(slider.x + slider.width * 0.75, slider.y + slider.height / 2);
  states.push(await seen());
  assert.notEqual(states.at(-1).pitch, states.at(-2).pitch);
  await page.mouse.click(left.x, left.y, { button: "right" });
  await statusLine(page).filter({ hasText: "Marker removed." }).waitFor();
  states.push(await seen());
  assert.equal(states.at(-1).markers, "1 marker");

  // Step 1, the first marker alone, is known by its count only.
  const expectState = async (i, how) => {
    const same = (got) => (states[i] ? JSON.stringify(got) === JSON.stringify(states[i]) : got.markers === "1 marker");
    await until(async () => same(await seen()), `${how} to step ${i}: ${JSON.stringify(await seen())}`);
  };
  for (let i = states.length - 2; i >= 0; i--) {
    await page.keyboard.press("Control+z");
    await expectState(i, "undo");
  }
  await page.keyboard.press("Control+z"); // nothing earlier
  await expectState(0, "undo past the start");
  await page.keyboard.press("Control+Shift+z");
  await expectState(1, "redo (Ctrl+Shift+Z)");
  for (let i = 2; i < states.length; i++) {
    await page.keyboard.press("Control+y");
    await expectState(i, "redo (Ctrl+Y)");
  }
  await page.keyboard.press("Meta+z");
  await expectState(states.length - 2, "undo (Cmd+Z)");

  // A new photo starts a new history.
  await page.locator('input[accept="image/*"]').setInputFiles({ name: "next.jpg", mimeType: "image/jpeg", buffer: photo });
  await statusLine(page).filter({ hasText: "next.jpg — " }).waitFor();
  await page.keyboard.press("Control+z");
  await page.waitForTimeout(100);
  assert.equal((await hint(page)).markers, 0);
  assert.equal(await fitText(page), "");
});

test("no shortcut fires while typing into a number field", async () => {
  const { page, console: lines, view } = await opened();
  await markLeftAndRight(page, view, lines);
  const right = onPage(view, truth.get(RIGHT));
  await page.mouse.move(right.x, right.y); // Delete would remove this marker
  const before = await hint(page);
  const height = page.getByLabel("Height (m)", { exact: true });
  await height.focus();
  await page.keyboard.press("Control+a");
  await page.keyboard.type("2+1-0?");
  for (const key of ["Backspace", "Delete", "ArrowLeft", "0", "Control+z"]) await page.keyboard.press(key);
  await page.waitForTimeout(100);
  assert.deepEqual(await hint(page), before);
  assert.equal(await page.locator("div.helpbackdrop").count(), 0);
  assert.ok(await crossAt(page, view, right), "the marker stays");
  assert.equal(await page.evaluate(() => document.activeElement.type), "number");
});
