// What the page shows a newcomer: the first screen, the help overlay that lists the keyboard
// shortcuts, and the panel as a drawer on a phone; with screenshots in both themes.

import { test } from "node:test";
import assert from "node:assert/strict";
import { mkdirSync } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { useWeb } from "./harness.js";
import { photo, statusLine } from "./ridge_scene.js";

const here = path.dirname(fileURLToPath(import.meta.url));
const SCREENSHOTS = process.env.TARNIK_SCREENSHOTS ?? path.resolve(here, "../../build/screenshots");

const web = useWeb();

test("? shows every shortcut; Escape, ? and Close hide them", async () => {
  const { page } = await web.open();
  await page.getByText("Hill database: ", { exact: false }).waitFor();
  const help = page.locator("div.helpbackdrop");
  await page.keyboard.press("?");
  await help.waitFor();
  assert.equal(await page.getByRole("dialog", { name: "Keyboard shortcuts" }).count(), 1);
  const rows = await page.locator("table.helptable tr").evaluateAll((trs) => trs.map((tr) => tr.innerText.replace(/\s+/g, " ")));
  assert.deepEqual(rows, [
    "Ctrl+O Open image…",
    "Ctrl+S Save image…",
    "Ctrl+Z Undo",
    "Ctrl+Shift+Z, Ctrl+Y Redo",
    "+ − Zoom in, zoom out",
    "0 Fit to window",
    "← ↑ → ↓ Move the photo",
    "Delete, Backspace Remove the marker under the pointer",
    "Escape Close Find Peak or this help, cancel a drag",
    "? Show or hide this help",
  ]);
  await page.keyboard.press("Escape");
  await help.waitFor({ state: "detached" });
  await page.keyboard.press("?");
  await help.waitFor();
  await page.locator("table.helptable").click(); // inside the panel: stays
  assert.equal(await help.count(), 1);
  await page.keyboard.press("?");
  await help.waitFor({ state: "detached" });
  await page.keyboard.press("?");
  await page.getByRole("button", { name: "Close" }).click();
  await help.waitFor({ state: "detached" });
  await page.keyboard.press("?");
  await page.mouse.click(5, 5); // the backdrop
  await help.waitFor({ state: "detached" });
});

test("the first screen says what to do and what tarnik does, and takes a drop", async () => {
  const { page } = await web.open();
  const first = page.locator("div.firstscreen");
  assert.deepEqual(await first.locator("p").allTextContents(), [
    "Drop a mountain photo here, or choose Open image…",
    "tarnik names the summits in your photo and fits the camera's view to the peaks you mark.",
  ]);
  // A drop lands on whatever is under the pointer: the words let it through to the canvas.
  const box = await first.boundingBox();
  const target = await page.evaluate(([x, y, bytes]) => {
    const data = new DataTransfer();
    data.items.add(new File([new Uint8Array(bytes)], "dropped.jpg", { type: "image/jpeg" }));
    const under = document.elementFromPoint(x, y);
    under.dispatchEvent(new DragEvent("drop", { dataTransfer: data, bubbles: true, cancelable: true, clientX: x, clientY: y }));
    return under.className;
  }, [box.x + box.width / 2, box.y + box.height / 2, [...photo]]);
  assert.equal(target, "viewport");
  await statusLine(page).filter({ hasText: "dropped.jpg — " }).waitFor({ timeout: 15000 });
  await first.waitFor({ state: "detached" });
});

test("on a phone the open panel lies over the canvas as a drawer", async () => {
  const { page } = await web.open("", { viewport: { width: 390, height: 844 } });
  await page.getByText("Hill database: ", { exact: false }).waitFor();
  const sidebar = await page.locator("aside.sidebar").boundingBox();
  const canvas = await page.locator("canvas.viewport").boundingBox();
  assert.equal(canvas.width, 390, "the canvas keeps the whole width");
  assert.ok(sidebar.width <= 0.85 * 390 + 0.5 && sidebar.x === 0, JSON.stringify(sidebar));
  await page.getByRole("button", { name: "Hide controls" }).click();
  await page.getByRole("button", { name: "Show controls" }).waitFor();
  assert.equal((await page.locator("canvas.viewport").boundingBox()).width, 390);

  // Wide enough, the panel stands beside the canvas as before.
  await page.setViewportSize({ width: 1000, height: 700 });
  await page.getByRole("button", { name: "Show controls" }).click();
  assert.equal((await page.locator("canvas.viewport").boundingBox()).width, 1000 - 300);
});

test("screenshots: first screen, help overlay, the drawer at 390 px and the placeholder, both themes", async () => {
  mkdirSync(SCREENSHOTS, { recursive: true });
  for (const colorScheme of ["dark", "light"]) {
    const { page } = await web.open("", { colorScheme });
    await page.getByText("Hill database: ", { exact: false }).waitFor();
    await page.screenshot({ path: path.join(SCREENSHOTS, `first-screen-${colorScheme}.png`) });
    await page.keyboard.press("?");
    await page.locator("div.helpbackdrop").waitFor();
    await page.screenshot({ path: path.join(SCREENSHOTS, `help-${colorScheme}.png`) });

    // On a phone the panel closes when a photo opens; opened again, it lies over the photo.
    const phone = (await web.open("", { colorScheme, viewport: { width: 390, height: 844 } })).page;
    await phone.getByText("Hill database: ", { exact: false }).waitFor();
    await phone.locator('input[accept="image/*"]').setInputFiles({ name: "ridge.jpg", mimeType: "image/jpeg", buffer: photo });
    await phone.getByRole("button", { name: "Show controls" }).click();
    await phone.getByLabel("Profile name").scrollIntoViewIfNeeded();
    const placeholder = await phone.getByLabel("Profile name").evaluate((e) => getComputedStyle(e, "::placeholder").color);
    assert.equal(placeholder, "rgb(255, 255, 255)");
    await phone.screenshot({ path: path.join(SCREENSHOTS, `drawer-390-${colorScheme}.png`) });
  }
});
