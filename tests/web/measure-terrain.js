// Prints the page's horizon figure in headless Chromium (a figure, not a test; make bench runs
// it): the native benchmark's 35 made-up Alpine 3″ tiles (44°..49° N, 4°..11° E) loaded as .hgt
// files, and the horizon over 360° to 200 km from 46.2° N 7.4° E at 800 m, computed again for
// each of 8 viewpoint heights; the page logs each computation's time. The computations before
// those (at the tiles' load and at the new viewpoint) are printed apart. Then the same cells as a
// flat plain at 400 m, seen from 1500 m above it: the walk's worst case.
//   node tests/web/measure-terrain.js
import { mkdirSync, mkdtempSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { landscapePage, median } from "./measure.js";
import { alpineHgt } from "./tiles.js";

// Written to files: the browser takes at most 50 MB of file contents handed over in memory.
const dir = mkdtempSync(path.join(tmpdir(), "tarnik-alpine-"));
const files = [];
for (let lat = 44; lat <= 48; lat++) {
  for (let lon = 4; lon <= 10; lon++) {
    const file = path.join(dir, `N${lat}E${String(lon).padStart(3, "0")}.hgt`);
    writeFileSync(file, alpineHgt(lat, lon));
    files.push(file);
  }
}

const { page, close } = await landscapePage();
const times = [];
page.on("console", (m) => {
  const found = /^Horizon: (\d+) azimuths to 200 km in ([\d.]+) ms$/.exec(m.text());
  if (found) times.push(Number(found[2]));
});
const loadStart = performance.now();
await page.locator('input[accept=".hgt,.gz,.zip"]').setInputFiles(files);
await page.locator("p.hint").filter({ hasText: "Terrain: 35 tiles" }).waitFor({ timeout: 120000 });
const loadTook = performance.now() - loadStart;

const field = (label) => page.getByLabel(label, { exact: true });
async function commit(label, text) {
  await field(label).click();
  await page.keyboard.press("ControlOrMeta+A");
  await page.keyboard.type(text);
  await page.keyboard.press("Enter");
}
await commit("GPS paste", "46.2, 7.4");
const before = times.length;
for (let i = 0; i < 8; i++) {
  await commit("Height (m)", String(800 + (i % 2)));
  await page.waitForTimeout(50);
}
const runs = times.slice(before);

// The plain replaces the relief cell for cell.
const plain = Buffer.alloc(1201 * 1201 * 2);
for (let i = 0; i < 1201 * 1201; i++) plain.writeInt16BE(400, 2 * i);
mkdirSync(path.join(dir, "plain"));
const plainFiles = files.map((file) => {
  const made = path.join(dir, "plain", path.basename(file));
  writeFileSync(made, plain);
  return made;
});
const reliefRuns = times.length;
await page.locator('input[accept=".hgt,.gz,.zip"]').setInputFiles(plainFiles);
while (times.length === reliefRuns) await page.waitForTimeout(50); // the plain's first horizon
const plainBefore = times.length;
for (let i = 0; i < 8; i++) {
  await commit("Height (m)", String(1900 + (i % 2)));
  await page.waitForTimeout(50);
}
const plainRuns = times.slice(plainBefore);

// The first computations run before the engine has optimised the module's hot code.
console.log(`loading the 35 tiles (files read, tiles read, first horizon and verdicts, page shown): ${loadTook.toFixed(0)} ms`);
console.log(`horizon in the page, the first ${before} after the tiles were loaded: ${times.slice(0, before).map((t) => t.toFixed(1)).join(" ms, ")} ms`);
console.log(`horizon in the page, 360° to 200 km over 35 3″ tiles: median ${median(runs).toFixed(1)} ms (min ${Math.min(...runs).toFixed(1)}, max ${Math.max(...runs).toFixed(1)}, ${runs.length} runs)`);
console.log(`horizon in the page over a plain, 1500 m above it: median ${median(plainRuns).toFixed(1)} ms (min ${Math.min(...plainRuns).toFixed(1)}, max ${Math.max(...plainRuns).toFixed(1)}, ${plainRuns.length} runs)`);
await close();
