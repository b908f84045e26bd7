// Test harness for the page: serves dist/ on 127.0.0.1 and drives Debian's Chromium headless.
//
//   import { test } from "node:test";
//   import { useWeb } from "./harness.js";
//   const web = useWeb();                       // one server and browser for the file
//   test("…", async () => {
//     const { page, console } = await web.open("?debug", { colorScheme: "light" });
//     await page.getByText("Hill database: ", { exact: false }).waitFor();
//   });
//
// Every open() gets a fresh browser context (own local storage); contexts close after each test.

import { after, afterEach, before } from "node:test";
import { createServer } from "node:http";
import { readFile, stat } from "node:fs/promises";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { chromium } from "playwright-core";

const here = path.dirname(fileURLToPath(import.meta.url));
export const DIST = path.resolve(process.env.TARNIK_DIST ?? path.join(here, "../../dist"));

export const CHROMIUM = process.env.CHROMIUM ?? "/usr/bin/chromium";
export const CHROMIUM_FLAGS = [
  "--no-sandbox",
  "--disable-gpu",
  "--disable-background-networking",
  "--disable-component-update",
  "--disable-sync",
  "--no-first-run",
  "--disable-quic",
  // Headless Chromium still builds its own address-bar popup as web pages, in a renderer per
  // browser context that takes as much CPU as the page under test; nothing here uses it.
  "--disable-features=WebUIOmniboxPopup,WebUIOmniboxAimPopup,WebUIOmniboxFullPopup",
];

const MIME = {
  ".html": "text/html; charset=utf-8",
  ".css": "text/css; charset=utf-8",
  ".js": "text/javascript; charset=utf-8",
  ".wasm": "application/wasm",
  ".gz": "application/gzip",
  ".json": "application/json",
  ".webmanifest": "application/manifest+json",
  ".jpg": "image/jpeg",
  ".jpeg": "image/jpeg",
  ".png": "image/png",
  ".gpx": "application/gpx+xml",
};

// The URL parameters that name sources on the network (desktop/page_policy.hpp).
const SOURCE_PARAMS = ["terrain", "peaks"];

// The page with the origins its source parameters name added to its policy's connect-src, as the
// desktop window serves it (desktop/page_policy.cpp); a static host cannot do this.
export function pageAllowingSources(html, params) {
  const origins = [];
  for (const name of SOURCE_PARAMS) {
    const value = params.get(name);
    try {
      if (value && /^https?:$/.test(new URL(value).protocol)) origins.push(new URL(value).origin);
    } catch {
      // not an address: nothing to allow
    }
  }
  if (!origins.length) return html;
  return html.replace(/(http-equiv="Content-Security-Policy" content="[^"]*connect-src[^;"]*)/, `$1 ${origins.join(" ")}`);
}

// Serves the files under root on 127.0.0.1 at a free port, as they are (no content encoding).
// A function as root is asked for the directory at every request (a test can swap builds). With
// widenPolicy, the page's policy allows the sources its `terrain` and `peaks` parameters name.
export async function serve(root = DIST, { widenPolicy = false } = {}) {
  const server = createServer(async (req, res) => {
    const url = new URL(req.url, "http://127.0.0.1");
    let rel = decodeURIComponent(url.pathname);
    if (rel.endsWith("/")) rel += "index.html";
    const dir = typeof root === "function" ? root() : root;
    const file = path.join(dir, path.normalize(rel));
    try {
      if (!file.startsWith(dir + path.sep) || !(await stat(file)).isFile()) throw new Error("no file");
      let body = await readFile(file);
      if (widenPolicy && path.basename(file) === "index.html") body = pageAllowingSources(body.toString(), url.searchParams);
      res.writeHead(200, {
        "Content-Type": MIME[path.extname(file)] ?? "application/octet-stream",
        "Cache-Control": "no-store",
      });
      res.end(body);
    } catch {
      res.writeHead(404, { "Content-Type": "text/plain" });
      res.end("not found");
    }
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  return {
    url: `http://127.0.0.1:${server.address().port}/`,
    close: () => new Promise((resolve) => server.close(resolve)),
  };
}

// Registers before/after hooks for the calling test file and returns the page opener.
export function useWeb({ root = DIST, widenPolicy = false } = {}) {
  let server;
  let browser;
  const open = [];
  before(async () => {
    server = await serve(root, { widenPolicy });
    // launch() runs Chromium on a fresh temporary profile (its --user-data-dir), removed at close.
    browser = await chromium.launch({ executablePath: CHROMIUM, headless: true, args: CHROMIUM_FLAGS });
  });
  afterEach(async () => {
    await Promise.all(open.splice(0).map((c) => c.close()));
  });
  after(async () => {
    await browser?.close();
    await server?.close();
  });
  return {
    get url() {
      return server.url;
    },
    // Opens index.html with the given query string ("?debug", "?file=a.jpg", or ""). Options:
    // colorScheme ("dark" | "light", default "dark"), viewport,
    // route(context) to install request routes before the page loads, and any further options
    // of a browser context (hasTouch, deviceScaleFactor, …). Returns the page,
    // the console lines and the uncaught page errors seen so far (arrays that keep filling).
    async open(query = "", { colorScheme = "dark", viewport = { width: 1280, height: 800 }, route, ...options } = {}) {
      const context = await browser.newContext({ colorScheme, viewport, ...options });
      open.push(context);
      if (route) await route(context);
      const page = await context.newPage();
      const console = [];
      const errors = [];
      page.on("console", (m) => console.push(m.text()));
      page.on("pageerror", (e) => errors.push(e.message));
      await page.goto(new URL(`index.html${query}`, server.url).toString());
      return { page, context, console, errors };
    },
  };
}

// Resolves with the first console line that satisfies test (a string prefix or a predicate).
// A fingerprint of everything drawn on the canvas.
export function canvasPrint(page) {
  return page.evaluate(() => {
    const canvas = document.querySelector("canvas.viewport");
    const data = new Uint32Array(canvas.getContext("2d").getImageData(0, 0, canvas.width, canvas.height).data.buffer);
    let hash = 2166136261;
    for (const v of data) hash = Math.imul(hash ^ v, 16777619) >>> 0;
    return hash;
  });
}

export async function consoleLine(page, lines, test, timeout = 10000) {
  const match = typeof test === "string" ? (l) => l.startsWith(test) : test;
  const found = lines.find(match);
  if (found !== undefined) return found;
  const msg = await page.waitForEvent("console", { predicate: (m) => match(m.text()), timeout });
  return msg.text();
}

// Opens the page, waits for the hill database, opens the photo `buffer` (a JPEG `width` ×
// `height` pixels named `name`) and waits until it is shown and fitted for good (the second fit
// comes 120 ms on). Returns the session with the view the photo was fitted with: { zoom, panX,
// panY }, screen pixels.
export async function openPhoto(web, { name, buffer, width, height }, options = {}) {
  const session = await web.open("", options);
  const { page } = session;
  await page.locator("p.hint").filter({ hasText: "Hill database: " }).waitFor({ state: "attached" });
  await page.locator('input[accept="image/*"]').setInputFiles({ name, mimeType: "image/jpeg", buffer });
  await page.locator("p.status").filter({ hasText: `${name} — ` }).waitFor({ state: "attached", timeout: 15000 });
  await page.waitForTimeout(250);
  const box = await page.evaluate(() => {
    const c = document.querySelector("canvas.viewport");
    return { width: c.clientWidth, height: c.clientHeight };
  });
  const zoom = Math.min(box.width / width, box.height / height);
  const view = { zoom, panX: (box.width - width * zoom) / 2, panY: (box.height - height * zoom) / 2 };
  return { ...session, view };
}
