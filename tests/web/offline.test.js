// The page without a network: after one visit its worker (sw.js) answers exactly the page's files
// from a cache named after the build, so that the page starts, loads its peak list and opens
// photos offline; a new build's worker replaces the old cache.

import { after, test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { cpSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { DIST, useWeb } from "./harness.js";
import { photo } from "./ridge_scene.js";

const here = path.dirname(fileURLToPath(import.meta.url));
const WRITE_WORKER = path.resolve(here, "../../scripts/write-service-worker");
const WORKER_SOURCE = path.resolve(here, "../../web/sw.js");

// Each test serves a build of its own, a copy of dist/ that it may change.
const builds = mkdtempSync(path.join(tmpdir(), "tarnik-builds-"));
after(() => rmSync(builds, { recursive: true, force: true }));
let served = DIST;
const web = useWeb({ root: () => served });

function copyOfDist(name) {
  const dir = path.join(builds, name);
  cpSync(DIST, dir, { recursive: true });
  return dir;
}

// The files of a build the worker keeps (all but the worker itself), and its version.
function pageFiles(dir) {
  return readdirSync(dir, { withFileTypes: true })
    .filter((entry) => entry.isFile() && entry.name !== "sw.js")
    .map((entry) => entry.name)
    .sort();
}
const versionOf = (dir) => readFileSync(path.join(dir, "sw.js"), "utf8").match(/^const PAGE_VERSION = "(\w+)";$/m)[1];

// Every cache of the origin with the names of the files it holds.
const caches = (page) =>
  page.evaluate(async () => {
    const out = {};
    for (const name of await self.caches.keys()) {
      const requests = await (await self.caches.open(name)).keys();
      out[name] = requests.map((r) => new URL(r.url).pathname.slice(1)).sort();
    }
    return out;
  });

const dbLine = (page) => page.locator("p.hint").filter({ hasText: /^Hill database: / });
const statusLine = (page) => page.locator("p.status");

async function started(page) {
  await dbLine(page).waitFor({ timeout: 15000 });
  return dbLine(page).textContent();
}

test("after one visit the page starts, loads its peaks and opens a photo offline; only its files are kept", async () => {
  served = copyOfDist("one");
  mkdirSync(path.join(served, "photos"));
  writeFileSync(path.join(served, "photos", "ridge.jpg"), photo);

  const { page, context } = await web.open("?file=photos/ridge.jpg");
  const online = await started(page);
  await statusLine(page).filter({ hasText: "ridge.jpg — " }).waitFor({ timeout: 15000 });
  await page.evaluate(() => navigator.serviceWorker.ready);
  // Once more online, now through the worker: the photo named in the URL passes by it.
  await page.reload();
  await started(page);
  await statusLine(page).filter({ hasText: "ridge.jpg — " }).waitFor({ timeout: 15000 });
  assert.equal(await page.evaluate(() => navigator.serviceWorker.controller?.scriptURL), `${web.url}sw.js`);
  assert.deepEqual(await caches(page), { [`tarnik-page-${versionOf(served)}`]: pageFiles(served) });

  await context.setOffline(true);
  await page.goto(`${web.url}index.html`);
  assert.equal(await started(page), online);
  await page.locator('input[accept="image/*"]').setInputFiles({ name: "offline.jpg", mimeType: "image/jpeg", buffer: photo });
  await statusLine(page).filter({ hasText: "offline.jpg — " }).waitFor({ timeout: 15000 });
  // The photo was never kept: offline it cannot be fetched.
  await page.goto(`${web.url}index.html?file=photos/ridge.jpg`);
  await started(page);
  await statusLine(page).filter({ hasText: "Could not fetch photos/ridge.jpg: " }).waitFor();
});

test("a new build's worker takes over and removes the old build's cache", async () => {
  const first = copyOfDist("first");
  served = first;
  const { page } = await web.open();
  await started(page);
  await page.evaluate(() => navigator.serviceWorker.ready);
  assert.deepEqual(Object.keys(await caches(page)), [`tarnik-page-${versionOf(first)}`]);

  // The next build: one page file changed, and its worker written anew.
  const second = copyOfDist("second");
  const index = path.join(second, "index.html");
  writeFileSync(index, readFileSync(index, "utf8").replace("</head>", "<!-- the second build -->\n</head>"));
  execFileSync(WRITE_WORKER, [second, WORKER_SOURCE]);
  assert.notEqual(versionOf(second), versionOf(first));
  served = second;

  await page.reload(); // still the first build's files, from its cache
  await started(page);
  const wanted = JSON.stringify([`tarnik-page-${versionOf(second)}`]);
  for (let i = 0; i < 150 && JSON.stringify(Object.keys(await caches(page))) !== wanted; i++) await page.waitForTimeout(100);
  assert.deepEqual(await caches(page), { [`tarnik-page-${versionOf(second)}`]: pageFiles(second) });
  await page.reload();
  await started(page);
  assert.match(await page.content(), /<!-- the second build -->/);
});
