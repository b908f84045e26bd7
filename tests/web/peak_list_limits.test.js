// Peak lists that are not: one that would unpack without bound stops at the bound with a gunzip
// message, and other files picked by mistake are refused; either way the page keeps the previous
// list and goes on working.

import { test } from "node:test";
import assert from "node:assert/strict";
import { constants, deflateRawSync, gzipSync } from "node:zlib";
import { readFileSync } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { DIST, canvasPrint, useWeb } from "./harness.js";
import { GORNERGRAT, jpeg, landscapePng, png } from "./images.js";
import { sceneDem, scenePeaks, sceneTiles } from "./tiles.js";

const web = useWeb();
const here = path.dirname(fileURLToPath(import.meta.url));
const DB_ACCEPT = ".dat,.gz,.gzip,application/gzip";

// A gzip file of `count` mebibytes of peak records: one compressed mebibyte repeated (each piece
// ends on a byte boundary with an empty dictionary, so the pieces chain). The trailer's checksum
// is left 0: unpacking has to stop long before it.
function gzipBomb(count) {
  const line = "peak_1,GROSSER BERG,,47.123456,11.654321,2871\n";
  const chunk = Buffer.from(line.repeat(Math.floor((1 << 20) / line.length)));
  const piece = deflateRawSync(chunk, { level: 9, finishFlush: constants.Z_FULL_FLUSH });
  const end = deflateRawSync(Buffer.alloc(0));
  const header = Buffer.from([0x1f, 0x8b, 8, 0, 0, 0, 0, 0, 0, 0xff]);
  const trailer = Buffer.alloc(8);
  trailer.writeUInt32LE((chunk.length * count) % 2 ** 32, 4);
  return Buffer.concat([header, ...Array(count).fill(piece), end, trailer]);
}

test("a list that unpacks to 1.5 GB stops at the bound; a good list and a photo load after it", async () => {
  const { page, console, errors } = await web.open();
  const dbLine = page.locator("p.hint").first();
  await dbLine.filter({ hasText: /^Hill database: \d+ peaks$/ }).waitFor();
  const shipped = await dbLine.textContent();

  const bomb = gzipBomb(1536);
  assert.ok(bomb.length < 8 << 20, `${bomb.length} bytes`);
  const input = page.locator(`input[accept="${DB_ACCEPT}"]`);
  await input.setInputFiles({ name: "bomb.dat.gz", mimeType: "application/gzip", buffer: bomb });
  await dbLine.filter({ hasText: "gunzip: unpacks to more than 256 MiB" }).waitFor({ timeout: 60000 });

  // The module survived: the next list loads and reports, and a photo is taken in.
  const good = readFileSync(path.join(DIST, "tarnik.dat.gz"));
  await input.setInputFiles({ name: "good.dat.gz", mimeType: "application/gzip", buffer: good });
  await dbLine.filter({ hasText: shipped.replace("Hill database:", "Hill database good.dat.gz:") }).waitFor();

  const status = page.locator("p.status");
  assert.equal(await status.textContent(), "No image loaded");
  const photo = path.join(here, "../fixtures/metadata/plain.jpg");
  await page.locator('input[accept="image/*"]').setInputFiles(photo);
  await status.filter({ hasText: "plain.jpg" }).waitFor();

  assert.deepEqual(errors, []);
  assert.deepEqual(console.filter((l) => /abort|out of memory/i.test(l)), []);
});

// Files picked by mistake as the peak list: each is refused with its reason, and the photo, the
// marker, the track and the list in use stay exactly as they were (the canvas is unchanged).
test("a photo, random bytes, a track or UTF-16 text picked as the list change nothing", async () => {
  const { page, errors } = await web.open();
  const dbLine = page.locator("p.hint").first();
  await dbLine.filter({ hasText: /^Hill database: \d+ peaks$/ }).waitFor();
  const shipped = await dbLine.textContent();

  const WIDTH = 1500, HEIGHT = 1000;
  const peaks = scenePeaks(sceneDem(sceneTiles()), WIDTH, HEIGHT);
  const photo = jpeg(landscapePng(WIDTH, HEIGHT), GORNERGRAT, "junk-lists");
  await page.locator('input[accept="image/*"]').setInputFiles({ name: "view.jpg", mimeType: "image/jpeg", buffer: photo });
  const status = page.locator("p.status");
  await status.filter({ hasText: "view.jpg — " }).waitFor({ timeout: 15000 });
  await page.waitForTimeout(250);

  // A marker on the Riffelhorn's dot.
  const canvas = await page.evaluate(() => {
    const r = document.querySelector("canvas.viewport").getBoundingClientRect();
    return { left: r.left, top: r.top, width: r.width, height: r.height };
  });
  const zoom = Math.min(canvas.width / WIDTH, canvas.height / HEIGHT);
  const riffelhorn = peaks.get("Riffelhorn");
  await page.mouse.click(
    canvas.left + (canvas.width - WIDTH * zoom) / 2 + zoom * (riffelhorn.x + WIDTH / 2),
    canvas.top + (canvas.height - HEIGHT * zoom) / 2 + zoom * (riffelhorn.y + HEIGHT / 2),
  );
  const markers = page.locator("aside p.hint").filter({ hasText: / · zoom / });
  await markers.filter({ hasText: /^1 markers? · / }).waitFor();

  // A walk west from the viewpoint, in front of the camera.
  const points = Array.from({ length: 30 }, (_, i) => `<trkpt lat="45.98" lon="${(7.77 - i * 0.004).toFixed(4)}"><ele>2600</ele></trkpt>`);
  const gpx = Buffer.from(`<?xml version="1.0"?>\n<gpx version="1.1" creator="test"><trk><trkseg>\n${points.join("\n")}\n</trkseg></trk></gpx>\n`);
  await page.locator('input[accept=".gpx,application/gpx+xml"]').setInputFiles({ name: "walk.gpx", mimeType: "application/gpx+xml", buffer: gpx });
  await status.filter({ hasText: "Track walk.gpx: 30 points" }).waitFor();
  await page.mouse.move(1, 1);
  await page.waitForTimeout(100);
  const drawn = await canvasPrint(page);
  const markerLine = await markers.textContent();

  const random = (size, seed) => Buffer.from(Array.from({ length: size }, (_, i) => (Math.imul(i + seed, 2654435761) >>> 13) & 255));
  const utf16 = Buffer.from("\ufeffpeak_1,GROSSER BERG,,47.123456,11.654321,2871\n", "utf16le");
  const junk = [
    ["random.dat", random(5000, 1), "binary data"],
    ["photo.dat.gz", photo, "binary data"],
    ["image.png", png(40, 30, () => [10, 200, 30]), "binary data"],
    ["random.gz", gzipSync(random(20000, 2)), "binary data"],
    ["walk.gpx", gpx, "0 of 33 lines are records"],
    ["utf16.dat", utf16, "binary data"],
  ];
  for (const [name, buffer, why] of junk) {
    await page.locator(`input[accept="${DB_ACCEPT}"]`).setInputFiles({ name, mimeType: "application/octet-stream", buffer });
    await dbLine.filter({ hasText: `Database failed: not a peak list (${why})` }).waitFor();
    await page.waitForTimeout(100);
    assert.equal(await canvasPrint(page), drawn, `the canvas after ${name}`);
    assert.equal(await markers.textContent(), markerLine, `the markers after ${name}`);
    assert.match(await status.textContent(), /^Track walk\.gpx: 30 points$/);
  }
  // The list in use is the shipped one still: a good list replaces it, with the usual count.
  const good = readFileSync(path.join(DIST, "tarnik.dat.gz"));
  await page.locator(`input[accept="${DB_ACCEPT}"]`).setInputFiles({ name: "good.dat.gz", mimeType: "application/gzip", buffer: good });
  await dbLine.filter({ hasText: shipped.replace("Hill database:", "Hill database good.dat.gz:") }).waitFor();
  assert.deepEqual(errors, []);
});
