// Peaks for anywhere (the scene is peaks-scene.js): nothing is sent before the user asks; the
// fetched summits join the list, hover names their source, Forget restores the list, a reload
// without the server takes them from the store, Clear empties it, and a summit the shipped list
// has is kept once.

import { test } from "node:test";
import assert from "node:assert/strict";
import { jpeg, landscapePng, GORNERGRAT } from "./images.js";
import { overpassServer, pointAt } from "./overpass.js";
import {
  JOINED, SUMMITS, canvasCentre, dbLine, fetchButton, loadPhoto, openWithPhoto, peaksLine, web, withSource,
} from "./peaks-scene.js";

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
    const { page } = await web.open(withSource(server));
    await dbLine(page).filter({ hasText: "peaks" }).waitFor();
    await page.locator('input[accept="image/*"]').setInputFiles({ name: "gg.jpg", mimeType: "image/jpeg", buffer: jpeg(landscapePng(), GORNERGRAT, "gg") });
    await page.locator("p.status").filter({ hasText: "gg.jpg — " }).waitFor({ timeout: 15000 });
    await fetchButton(page).click();
    await dbLine(page).filter({ hasText: "Hill database: 9316 peaks + 1 from OpenStreetMap" }).waitFor({ timeout: 20000 });
    assert.equal(await peaksLine(page).innerText(), "Peaks from OpenStreetMap: 1 added for this view, 1 already listed");
  } finally {
    await server.stop();
  }
});
