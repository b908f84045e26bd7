// The application's start-up, its message lines, the peak-list flows, the `file` parameter and
// the page patching of the component layer.

import { test } from "node:test";
import assert from "node:assert/strict";
import { gunzipSync, gzipSync } from "node:zlib";
import { readFileSync, readdirSync } from "node:fs";
import path from "node:path";
import { DIST, consoleLine, useWeb } from "./harness.js";

const web = useWeb();

// Records of web/tarnik.dat.gz; the native test ShippedList.CountsEveryRecordOfTheShippedFile
// counts the same file.
const SHIPPED_PEAKS = 9316;
const SHIPPED_LINE = `Hill database: ${SHIPPED_PEAKS} peaks`;
const REJECTED = "?file= must be a path on this host or an http(s) URL";
const DB_ACCEPT = ".dat,.gz,.gzip,application/gzip";

const THREE_PEAKS = "Alpha,,,47.1,13.2,2000\nBeta,,,47.2,13.3,2100\n46.9,13.0,1500\n";

const statusLine = (page) => page.locator("p.status");
const dbLine = (page) => page.locator("p.hint").first();

async function waitForText(locator, text) {
  await locator.filter({ hasText: text }).waitFor({ timeout: 15000 });
  assert.equal(await locator.textContent(), text);
}

// Holds back the responses for one file name until release() is called.
function gate(name) {
  let release;
  const opened = new Promise((resolve) => (release = resolve));
  return {
    release,
    route: (context) => context.route(`**/${name}`, async (route) => {
      await opened;
      await route.continue();
    }),
  };
}

// Every path the page requested, recorded from the start.
function requestLog() {
  const paths = [];
  return {
    paths,
    route: (context) => context.on("request", (r) => paths.push(new URL(r.url()).pathname)),
  };
}

test("the page starts with its initial lines, then reports the shipped peak list", async () => {
  const held = gate("tarnik.dat.gz");
  const { page, console } = await web.open("", { route: held.route });
  await waitForText(dbLine(page), "Loading hill database…");
  assert.equal(await statusLine(page).textContent(), "No image loaded");
  assert.equal(await page.locator("div.canvasstatus").textContent(), "No image loaded");
  held.release();
  await waitForText(dbLine(page), SHIPPED_LINE);
  assert.deepEqual(console.filter((l) => l.startsWith("tarnik")), []);
});

test("a list that is in before the module starts shows in the page's first render", async () => {
  const module = gate("tarnik_bg.wasm");
  let listDone;
  const listIn = new Promise((resolve) => (listDone = resolve));
  const { page } = await web.open("", {
    route: async (context) => {
      // Every text the database line ever has, from its first render on.
      await context.addInitScript(() => {
        window.dbTexts = [];
        new MutationObserver(() => {
          const text = document.querySelector("p.hint")?.textContent;
          if (text !== undefined && window.dbTexts.at(-1) !== text) window.dbTexts.push(text);
        }).observe(document, { subtree: true, childList: true, characterData: true });
      });
      context.on("requestfinished", (r) => r.url().endsWith("/tarnik.dat.gz") && listDone());
      await module.route(context);
    },
  });
  await listIn;
  await page.waitForTimeout(200); // the loader reads the list's body meanwhile
  module.release();
  await waitForText(dbLine(page), SHIPPED_LINE);
  assert.deepEqual(await page.evaluate(() => window.dbTexts), [SHIPPED_LINE]);
});

test("the panel before a photo holds the title block, buttons, lines and footer", async () => {
  const { page } = await web.open();
  await waitForText(dbLine(page), SHIPPED_LINE);
  const panel = await page.evaluate(() => {
    const body = document.body;
    const aside = document.querySelector("div.app > aside.sidebar");
    const subtitle = aside.querySelector(".tag");
    return {
      onlyChild: body.children.length === 1 && body.firstElementChild.className === "app",
      order: [...aside.children].map((e) => `${e.tagName.toLowerCase()}.${e.className}`),
      buttons: [...aside.querySelectorAll(":scope > button")].map((b) => b.textContent),
      subtitle: [subtitle.tagName.toLowerCase(), subtitle.textContent, subtitle.getAttribute("href")],
      inputs: [...aside.querySelectorAll("input")].map((i) => [i.type, i.accept, i.className]),
      footer: [...aside.querySelectorAll("div.infofoot > p")].map((p) => [p.className, p.textContent]),
      canvas: !!document.querySelector("main.main > div.canvaswrap > canvas.viewport"),
    };
  });
  assert.ok(panel.onlyChild);
  assert.deepEqual(panel.order, [
    "button.collapse-btn", "h1.", "p.tag", "button.", "input.hidden-file", "input.hidden-file",
    "p.status", "p.hint", "button.secondary", "input.hidden-file", "div.infofoot",
  ]);
  assert.deepEqual(panel.buttons, ["◀", "Open image…", "Load alternative hill database…"]);
  // A build without a project address shows the subtitle as text, not as a link to nowhere.
  assert.deepEqual(panel.subtitle, ["p", "Photogrammetry for Mountain Images", null]);
  assert.deepEqual(panel.inputs, [
    ["file", "image/*", "hidden-file"],
    ["file", ".gpx,application/gpx+xml", "hidden-file"],
    ["file", DB_ACCEPT, "hidden-file"],
  ]);
  assert.deepEqual(panel.footer, [
    ["hint dim", "tarnik 0.6.0 · build dev"],
    ["hint", "Hover a dot to see the peak · click to mark it (or pick from the list) · drag to adjust · right-click to remove."],
    ["hint dim", "The view is fitted as soon as markers are placed; more markers improve the fit."],
    ["hint dim", "Peak data (c) GeoNames (www.geonames.org), licensed under CC BY 4.0, and (c) OpenStreetMap contributors, available under the Open Database License (ODbL 1.0). Made with Natural Earth."],
    ["hint dim", "Terrain: Terrain Tiles (open data on AWS): SRTM and GMTED2010 courtesy of the U.S. Geological Survey, ETOPO1 courtesy of NOAA, EU-DEM produced using Copernicus data and information funded by the European Union, and further national sources."],
  ]);
  assert.ok(panel.canvas);
});

test("the shipped list falls back to the plain name, and failures name their cause", async () => {
  const plain = gunzipSync(readFileSync(path.join(DIST, "tarnik.dat.gz")));
  const cases = [
    {
      routes: {
        "tarnik.dat.gz": (r) => r.fulfill({ status: 404, body: "" }),
        "tarnik.dat": (r) => r.fulfill({ status: 200, body: plain }),
      },
      line: SHIPPED_LINE,
    },
    {
      routes: {
        "tarnik.dat.gz": (r) => r.fulfill({ status: 404, body: "" }),
        "tarnik.dat": (r) => r.fulfill({ status: 404, body: "" }),
      },
      line: "Hill database failed: tarnik.dat: HTTP 404",
    },
  ];
  for (const { routes, line } of cases) {
    const { page } = await web.open("", {
      route: async (context) => {
        for (const [name, handle] of Object.entries(routes)) await context.route(`**/${name}`, handle);
      },
    });
    await waitForText(dbLine(page), line);
  }
  const { page } = await web.open("", {
    route: (context) => context.route("**/tarnik.dat.gz", (r) => r.fulfill({ status: 200, body: plain })),
  });
  await dbLine(page).filter({ hasText: "Hill database failed: gunzip: " }).waitFor();
});

test("an alternative list loads from gzip or plain bytes whatever its name", async () => {
  const { page } = await web.open();
  await waitForText(dbLine(page), SHIPPED_LINE);
  const chooser = page.waitForEvent("filechooser");
  await page.getByText("Load alternative hill database…").click();
  assert.equal((await chooser).element() !== null, true);

  const input = page.locator(`input[accept="${DB_ACCEPT}"]`);
  const load = (name, buffer) => input.setInputFiles({ name, mimeType: "application/octet-stream", buffer });
  const cases = [
    ["alt.dat.gz", gzipSync(THREE_PEAKS), "Hill database alt.dat.gz: 3 peaks"],
    ["alt.dat", Buffer.from(THREE_PEAKS), "Hill database alt.dat: 3 peaks"],
    ["plain.gz", Buffer.from(THREE_PEAKS.split("\n")[0]), "Hill database plain.gz: 1 peak"],
    ["packed.txt", gzipSync(THREE_PEAKS.split("\n").slice(0, 2).join("\n")), "Hill database packed.txt: 2 peaks"],
    ["empty.dat", Buffer.alloc(0), "Hill database empty.dat: 0 peaks"],
  ];
  for (const [name, buffer, line] of cases) {
    await load(name, buffer);
    await waitForText(dbLine(page), line);
  }

  const corrupt = gzipSync(THREE_PEAKS).subarray(0, 20);
  await load("broken.gz", corrupt);
  await dbLine(page).filter({ hasText: /^gunzip: / }).waitFor();
  assert.equal(await statusLine(page).textContent(), "No image loaded");
});

test("?file= values that are neither host paths nor http(s) URLs are refused unfetched", async () => {
  for (const value of ["c:/a.jpg", "ftp://h/a.jpg", "HTTPS://x", ""]) {
    const log = requestLog();
    const { page } = await web.open(`?file=${encodeURIComponent(value)}`, { route: log.route });
    await waitForText(statusLine(page), REJECTED);
    await waitForText(dbLine(page), SHIPPED_LINE);
    const pageFiles = readdirSync(DIST).map((name) => `/${name}`);
    const unexpected = log.paths.filter((p) => !pageFiles.includes(p));
    assert.deepEqual(unexpected, [], `file=${value}`);
  }
});

test("a missing relative ?file= reports the fetch error", async () => {
  const log = requestLog();
  const { page } = await web.open("?file=photos/a.jpg&pitch=-2.5", { route: log.route });
  await waitForText(statusLine(page), "Could not fetch photos/a.jpg: photos/a.jpg: HTTP 404");
  assert.ok(log.paths.includes("/photos/a.jpg"));
});

test("?debug writes the debug line on every render", async () => {
  const { page, console } = await web.open("?debug");
  const line = await consoleLine(page, console, "tarnik dbg:");
  assert.equal(line, "tarnik dbg: proj=Rectilinear max_view_angle=0.0000 visible=0 img=0x0");
  await waitForText(dbLine(page), SHIPPED_LINE);
  // The first render, and the one showing the loaded list.
  assert.ok(console.filter((l) => l.startsWith("tarnik dbg:")).length >= 2);
});

test("a render that changes one text changes one DOM node", async () => {
  const held = gate("tarnik.dat.gz");
  const { page } = await web.open("", { route: held.route });
  await waitForText(dbLine(page), "Loading hill database…");
  await page.evaluate(() => {
    window.mutations = [];
    new MutationObserver((records) => window.mutations.push(...records.map((r) => [r.type, r.target.nodeName, r.target.nodeValue])))
      .observe(document.body, { subtree: true, childList: true, attributes: true, characterData: true });
  });
  const before = await page.evaluate(() => [document.querySelector("canvas.viewport"), document.querySelector("p.hint").firstChild].map((n) => !!n));
  held.release();
  await waitForText(dbLine(page), SHIPPED_LINE);
  await page.waitForTimeout(100);
  assert.deepEqual(await page.evaluate(() => window.mutations), [["characterData", "#text", SHIPPED_LINE]]);
  assert.deepEqual(before, [true, true]);
});

test("hiding and showing the controls keeps the canvas element", async () => {
  const { page } = await web.open();
  await waitForText(dbLine(page), SHIPPED_LINE);
  await page.evaluate(() => (window.canvasBefore = document.querySelector("canvas.viewport")));
  await page.locator("button.collapse-btn").click();
  await page.locator("aside.sidebar.collapsed").waitFor({ state: "attached" });
  await page.locator('button.nav-toggle[title="Show controls"]').click();
  await page.locator("aside.sidebar:not(.collapsed)").waitFor();
  assert.equal(await page.evaluate(() => window.canvasBefore === document.querySelector("canvas.viewport")), true);
  assert.equal(await page.locator("button.nav-toggle").count(), 0);
});

test("Open image… opens the photo picker, and a drop without a file says so", async () => {
  const { page } = await web.open();
  await waitForText(dbLine(page), SHIPPED_LINE);
  const chooser = page.waitForEvent("filechooser");
  await page.getByRole("button", { name: "Open image…" }).click();
  assert.equal(await (await chooser).element().getAttribute("accept"), "image/*");

  const prevented = await page.evaluate(() => {
    const transfer = new DataTransfer();
    transfer.setData("text/plain", "a link");
    const over = new DragEvent("dragover", { dataTransfer: transfer, bubbles: true, cancelable: true });
    const drop = new DragEvent("drop", { dataTransfer: transfer, bubbles: true, cancelable: true });
    document.querySelector("p.status").dispatchEvent(over);
    document.querySelector("canvas.viewport").dispatchEvent(drop);
    return [over.defaultPrevented, drop.defaultPrevented];
  });
  assert.deepEqual(prevented, [true, true]);
  await waitForText(statusLine(page), "Dropped item was not a file.");
});
