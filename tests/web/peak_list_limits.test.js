// A peak list that would unpack without bound: the page stops at the bound with a gunzip message,
// keeps the previous list and goes on working.

import { test } from "node:test";
import assert from "node:assert/strict";
import { constants, deflateRawSync } from "node:zlib";
import { readFileSync } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { DIST, useWeb } from "./harness.js";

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
