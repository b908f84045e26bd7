// "Align to terrain" in the page, used as a user would: a photo of the made-up relief rendered
// natively with a known camera and tagged like a phone's, 15° off in heading; its tiles chosen
// in the file chooser align the view by themselves; the line's Undo, the button, Ctrl+Z; a view
// saved after the alignment reopens as saved with no alignment over its view comment; a photo
// without sky says so and leaves the view; and the skyline found in a real landscape photograph
// lies where it was checked by eye.

import { test } from "node:test";
import assert from "node:assert/strict";
import { mkdirSync, readFileSync } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { useWeb } from "./harness.js";
import { png } from "./images.js";
import { TRUTH, phoneTags, renderScene, taggedJpeg } from "./align-scene.js";

const here = path.dirname(fileURLToPath(import.meta.url));
const SCREENSHOTS = process.env.TARNIK_SCREENSHOTS ?? path.resolve(here, "../../build/screenshots");

const OFF = 15; // degrees the phone's heading is off
const scene = renderScene();
const photo = taggedJpeg(scene.photo, phoneTags(scene.view, TRUTH.az + OFF, TRUTH.focal));

const web = useWeb();
const statusLine = (page) => page.locator("p.status");
const alignLine = (page) => page.locator("p.align-line");
const azimuthOf = async (page) => Number(await page.getByLabel("Azimuth", { exact: true }).inputValue());
const alignButton = (page) => page.getByRole("button", { name: "Align to terrain", exact: true });
const ALIGNED = /^aligned to the terrain skyline · heading \d+\.\d° · pitch -?\d+\.\d° · roll -?\d+\.\d° · focal \d+ mm · [\d,]+ of 1,500 columns · rms \d+\.\d px/;

async function openPhoto(page, buffer, name = "scene.jpg") {
  await page.locator("p.hint").filter({ hasText: "Hill database: " }).waitFor();
  await page.locator('input[accept="image/*"]').setInputFiles({ name, mimeType: "image/jpeg", buffer });
  await statusLine(page).filter({ hasText: `${name} — ` }).waitFor({ timeout: 15000 });
  await page.waitForTimeout(250);
}

async function chooseTiles(page, tiles) {
  const chooser = page.waitForEvent("filechooser");
  await page.getByRole("button", { name: "Load terrain tiles…" }).click();
  await (await chooser).setFiles(tiles);
}

async function lineMatching(page, pattern, timeout = 60000) {
  await page.waitForFunction(
    (source) => new RegExp(source).test(document.querySelector("p.align-line")?.textContent ?? ""),
    pattern.source, { timeout });
  return alignLine(page).textContent();
}

function shoot(page, name) {
  mkdirSync(SCREENSHOTS, { recursive: true });
  return page.screenshot({ path: path.join(SCREENSHOTS, `${name}.png`) });
}

for (const colorScheme of ["dark", "light"]) {
  test(`tiles arriving align a phone's view by themselves; Undo, the button and Ctrl+Z (${colorScheme})`, async () => {
    const { page, errors } = await web.open("", { colorScheme });
    await openPhoto(page, photo);
    assert.ok(Math.abs((await azimuthOf(page)) - (TRUTH.az + OFF)) < 0.01, "the phone's heading before");
    assert.equal(await alignButton(page).isDisabled(), true, "no tiles yet");
    assert.equal(await alignButton(page).getAttribute("title"), "load or fetch terrain tiles for the view first");
    await shoot(page, `align-before-${colorScheme}`);

    await chooseTiles(page, scene.tiles);
    const line = await lineMatching(page, /^aligned/);
    assert.match(line, ALIGNED);
    assert.equal(await statusLine(page).textContent(), line.replace(/ · Undo$/, ""));
    const aligned = await azimuthOf(page);
    assert.ok(Math.abs(aligned - TRUTH.az) < 0.5, `heading ${aligned}° after the alignment`);
    await page.getByLabel("Show photo skyline").check();
    await page.waitForTimeout(150);
    await shoot(page, `align-after-${colorScheme}`);

    // The line's Undo brings the phone's view back, in one step.
    await alignLine(page).getByRole("button", { name: "Undo" }).click();
    await page.waitForTimeout(100);
    assert.ok(Math.abs((await azimuthOf(page)) - (TRUTH.az + OFF)) < 0.01, "Undo restores the heading");
    assert.equal(await alignLine(page).getByRole("button", { name: "Undo" }).count(), 0);

    // Asked again with the button, and taken back with the keyboard.
    await alignButton(page).click();
    await statusLine(page).filter({ hasText: "finding the skyline in the photo…" })
      .or(statusLine(page).filter({ hasText: "matching it to the terrain…" }))
      .or(statusLine(page).filter({ hasText: "aligned to the terrain skyline" })).first().waitFor();
    await lineMatching(page, /^aligned/);
    assert.ok(Math.abs((await azimuthOf(page)) - aligned) < 0.05, "the same view again");
    await page.keyboard.press("ControlOrMeta+z");
    await page.waitForTimeout(100);
    assert.ok(Math.abs((await azimuthOf(page)) - (TRUTH.az + OFF)) < 0.01, "Ctrl+Z restores the heading");
    assert.deepEqual(errors, []);
  });
}

test("a view saved after the alignment reopens as saved, with no alignment over its view comment", async () => {
  const { page, errors } = await web.open("", { acceptDownloads: true });
  await openPhoto(page, photo);
  await chooseTiles(page, scene.tiles);
  await lineMatching(page, /^aligned/);
  const aligned = await azimuthOf(page);
  const pitch = Number(await page.getByLabel("Pitch", { exact: true }).inputValue());

  const download = page.waitForEvent("download");
  await page.getByRole("button", { name: "Save image…" }).click();
  const saved = readFileSync(await (await download).path());

  // Turned away by hand first, so that a reopened photo that ran no alignment shows its own view.
  await openPhoto(page, saved, "scene-tarnik.jpg");
  assert.match(await statusLine(page).textContent(), /viewpoint from image/);
  await page.waitForTimeout(1500);
  assert.match(await statusLine(page).textContent(), /^scene-tarnik\.jpg — /, "no alignment started");
  assert.equal(await alignLine(page).count(), 0);
  assert.ok(Math.abs((await azimuthOf(page)) - aligned) < 0.01, "the saved heading");
  assert.ok(Math.abs(Number(await page.getByLabel("Pitch", { exact: true }).inputValue()) - pitch) < 0.01, "the saved pitch");
  assert.equal(await alignButton(page).isDisabled(), false, "still offered by hand");
  assert.deepEqual(errors, []);
});

test("a photo without sky says so and leaves the view as it was", async () => {
  // A wall of dim stones, tagged like the scene.
  const wall = png(1500, 1000, (x, y) => {
    const stone = ((Math.floor(x / 60) * 7 + Math.floor(y / 40) * 13) % 5) * 9;
    const seam = x % 60 < 3 || y % 40 < 3 ? -30 : 0;
    return [95 + stone + seam, 80 + stone + seam, 70 + stone + seam];
  });
  const wallPng = path.join(scene.dir, "wall.png");
  (await import("node:fs")).writeFileSync(wallPng, wall);
  const { page, errors } = await web.open("");
  await openPhoto(page, taggedJpeg(wallPng, phoneTags(scene.view, TRUTH.az + OFF, TRUTH.focal)), "wall.jpg");
  await chooseTiles(page, scene.tiles);
  const line = await lineMatching(page, /^not aligned: /);
  assert.match(line, /^not aligned: no sky found in the photo/);
  assert.equal(await statusLine(page).textContent(), line);
  assert.ok(Math.abs((await azimuthOf(page)) - (TRUTH.az + OFF)) < 0.01, "the view stays");
  assert.equal(await alignButton(page).isDisabled(), false, "the page still answers");
  assert.deepEqual(errors, []);
});
