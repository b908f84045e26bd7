// The page shell: head, security policy, colour themes and the style sheet's rules.

import { test } from "node:test";
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { useWeb } from "./harness.js";

const web = useWeb();

// Every theme variable: [name, dark value, light value], as getComputedStyle reports them.
const THEME = [
  ["--bg", "#101014", "#e9eaf0"],
  ["--panel", "#1a1a20", "#ffffff"],
  ["--panel-border", "#2c2c34", "#d6d8de"],
  ["--text", "#e8e8ea", "#1e1e26"],
  ["--text-dim", "#c8c8d0", "#44464e"],
  ["--text-faint", "#8a8a94", "#7c7e88"],
  ["--input-bg", "#24242c", "#f0f1f5"],
  ["--input-border", "#34343e", "#c9ccd4"],
  ["--chip-bg", "#2c2c34", "#e2e3e9"],
  ["--chip-hover", "#3b3b46", "#d0d2da"],
  ["--btn", "#3b6fd4", "#3b6fd4"],
  ["--btn-hover", "#4a7ee4", "#2f5fbd"],
  ["--accent", "#7fa5e8", "#2b5cb8"],
  ["--fitinfo", "#9fd09f", "#2e7d32"],
  ["--canvas-bg", "#101014", "#d9dbe2"],
  ["--compass-bg", "rgb(41, 41, 41)", "rgb(240, 241, 245)"],
  ["--compass-fg", "rgb(217, 217, 217)", "rgb(40, 40, 48)"],
  ["--compass-divider", "rgb(82, 82, 82)", "rgb(170, 173, 182)"],
  ["--popover-bg", "#1e1e26", "#ffffff"],
  ["--popover-border", "#3a3a46", "#c9ccd4"],
  ["--popover-shadow", "rgba(0, 0, 0, 0.5)", "rgba(40, 40, 60, 0.25)"],
];

// Every class the interface module uses, each of which needs a rule of its own ("val" has none).
const CLASSES = [
  "app", "sidebar", "collapsed", "collapse-btn", "nav-toggle", "canvasstatus", "tag", "secondary",
  "status", "hint", "row", "gap", "fitinfo", "hover", "dim", "hidden-file", "infofoot", "main",
  "canvaswrap", "viewport", "compass", "section", "subsection", "slider", "sliderhead", "numrow",
  "textinput", "distortion", "zoomctrl", "fpbackdrop", "findpeak", "fphead", "fpsearch", "fplist",
  "fpitem", "fpempty", "fpfoot", "fpcancel", "firstscreen", "firstscreen-do", "firstscreen-what",
  "helpbackdrop", "helppanel", "helphead", "helptable", "helpclose",
];

const themeValues = (page) =>
  page.evaluate((names) => {
    const style = getComputedStyle(document.documentElement);
    return names.map((n) => style.getPropertyValue(n).trim());
  }, THEME.map(([name]) => name));

// The content of the theme-color meta element whose media query currently matches.
const activeThemeColor = (page) =>
  page.evaluate(() => {
    const metas = [...document.querySelectorAll('meta[name="theme-color"]')];
    return metas.filter((m) => matchMedia(m.media).matches).map((m) => m.content);
  });

test("the head carries the policy, viewport, theme colours, title and style sheet in order", async () => {
  const { page } = await web.open();
  const head = await page.evaluate(() => ({
    lang: document.documentElement.lang,
    charset: document.characterSet,
    title: document.title,
    elements: [...document.head.children].map((e) =>
      [e.tagName.toLowerCase(), e.getAttribute("charset") ?? e.getAttribute("http-equiv") ?? e.getAttribute("name") ?? e.getAttribute("rel") ?? "",
        e.getAttribute("content") ?? e.getAttribute("href") ?? e.textContent, e.getAttribute("media") ?? ""]),
  }));
  assert.equal(head.lang, "en");
  assert.equal(head.charset, "UTF-8");
  assert.equal(head.title, "tarnik \u2014 Photogrammetry for Mountain Images");
  assert.deepEqual(head.elements, [
    ["meta", "utf-8", "", ""],
    ["meta", "Content-Security-Policy",
      "default-src 'self'; script-src 'self' 'wasm-unsafe-eval'; img-src 'self' blob: data:; connect-src 'self' blob: data: https://elevation-tiles-prod.s3.amazonaws.com https://overpass-api.de; style-src 'self' 'unsafe-inline'", ""],
    ["meta", "viewport", "width=device-width, initial-scale=1.0, maximum-scale=1.0, user-scalable=no", ""],
    ["meta", "theme-color", "#101014", "(prefers-color-scheme: dark)"],
    ["meta", "theme-color", "#e9eaf0", "(prefers-color-scheme: light)"],
    ["title", "", "tarnik \u2014 Photogrammetry for Mountain Images", ""],
    ["link", "stylesheet", "style.css", ""],
    ["link", "modulepreload", "tarnik.js", ""],
    ["link", "preload", "tarnik_bg.wasm", ""],
    ["link", "preload", "tarnik.dat.gz", ""],
    ["link", "icon", "favicon.png", ""],
    ["link", "manifest", "manifest.webmanifest", ""],
  ]);
});

test("the peak list is requested beside the module, before the module runs, and each file once", async () => {
  const requested = [];
  let releaseModule;
  const moduleHeld = new Promise((resolve) => (releaseModule = resolve));
  let listRequested;
  const listSeen = new Promise((resolve) => (listRequested = resolve));
  const { page } = await web.open("", {
    route: async (context) => {
      context.on("request", (r) => {
        const name = new URL(r.url()).pathname;
        requested.push(name);
        if (name === "/tarnik.dat.gz") listRequested();
      });
      await context.route("**/tarnik_bg.wasm", async (route) => {
        await moduleHeld;
        await route.continue();
      });
    },
  });
  // The module has not even arrived, yet the list is on its way.
  const inTime = await Promise.race([listSeen.then(() => true), new Promise((resolve) => setTimeout(resolve, 10000, false))]);
  assert.ok(inTime, "the list was not requested while the module was held back");
  assert.equal(await page.locator("div.app").count(), 0);
  releaseModule();
  await page.getByText(/^Hill database: \d+ peaks$/).waitFor();
  const counts = {};
  for (const name of requested) counts[name] = (counts[name] ?? 0) + 1;
  for (const name of ["/tarnik.js", "/tarnik_bg.wasm", "/tarnik.dat.gz"]) assert.equal(counts[name], 1, name);
});

test("the page's icon is the desktop program's, and a load requests nothing that is missing", async () => {
  const failed = [];
  const { page } = await web.open("", {
    route: (context) => context.on("response", (r) => r.status() >= 400 && failed.push(`${r.status()} ${r.url()}`)),
  });
  await page.getByText("Hill database: ", { exact: false }).waitFor();
  const icon = await page.request.get(new URL("favicon.png", web.url).toString());
  assert.equal(icon.headers()["content-type"], "image/png");
  assert.ok((await icon.body()).equals(readFileSync(new URL("../../desktop/icons/icon-32.png", import.meta.url))));
  await page.waitForTimeout(500);
  assert.deepEqual(failed, []);
});

test("the module starts under the policy and replaces the loader's script element", async () => {
  const { page, errors, console } = await web.open();
  await page.waitForFunction(() => !document.querySelector('script[src="loader.js"]'));
  assert.deepEqual(errors, []);
  assert.equal(console.filter((l) => /Content Security Policy|EvalError/.test(l)).length, 0, console.join("\n"));
});

test("a module served with another media type still starts, with a console warning", async () => {
  const { page, console, errors } = await web.open("", {
    route: (context) =>
      context.route("**/tarnik_bg.wasm", async (route) => {
        const response = await route.fetch();
        await route.fulfill({ response, headers: { ...response.headers(), "content-type": "application/octet-stream" } });
      }),
  });
  await page.waitForFunction(() => !document.querySelector('script[src="loader.js"]'));
  assert.ok(console.some((l) => l.startsWith("wasm streaming compile failed")), console.join("\n"));
  assert.deepEqual(errors, []);
});

test("an inline script added to the page does not run", async () => {
  const { page } = await web.open();
  const outcome = await page.evaluate(
    () =>
      new Promise((resolve) => {
        setTimeout(() => resolve({ directive: null, ran: window.inlineRan === true }), 3000);
        document.addEventListener("securitypolicyviolation", (e) =>
          resolve({ directive: e.violatedDirective, ran: window.inlineRan === true }), { once: true });
        const script = document.createElement("script");
        script.textContent = "window.inlineRan = true;";
        document.body.append(script);
      }),
  );
  assert.equal(outcome.directive, "script-src-elem");
  assert.equal(outcome.ran, false);
  assert.equal(await page.evaluate(() => window.inlineRan), undefined);
});

// Chromium always reports light or dark now, so "no preference" shows in the sheet itself: the
// unconditional :root rule holds the dark values and only a light query overrides them.
test("dark is the default theme and a light preference switches every variable", async () => {
  const dark = THEME.map(([, d]) => d);
  const light = THEME.map(([, , l]) => l);
  const { page } = await web.open("", { colorScheme: "dark" });
  const declared = await page.evaluate((names) => {
    const roots = [];
    for (const sheet of document.styleSheets)
      for (const r of sheet.cssRules) if (r.selectorText === ":root") roots.push(r.style);
    return roots.map((style) => names.map((n) => style.getPropertyValue(n).trim()));
  }, THEME.map(([name]) => name));
  assert.deepEqual(declared, [dark]);
  assert.deepEqual(await themeValues(page), dark);
  assert.deepEqual(await activeThemeColor(page), ["#101014"]);

  await page.emulateMedia({ colorScheme: "light" });
  assert.deepEqual(await themeValues(page), light);
  assert.deepEqual(await activeThemeColor(page), ["#e9eaf0"]);

  await page.emulateMedia({ colorScheme: "dark" });
  assert.deepEqual(await themeValues(page), dark);
});

test("the style sheet has a rule for every class of the interface", async () => {
  const { page } = await web.open();
  const missing = await page.evaluate((classes) => {
    const selectors = [];
    const collect = (rules) => {
      for (const r of rules) {
        if (r.selectorText) selectors.push(r.selectorText);
        if (r.cssRules) collect(r.cssRules);
      }
    };
    for (const sheet of document.styleSheets) collect(sheet.cssRules);
    return classes.filter((c) => !selectors.some((s) => new RegExp(`\\.${c}(?![\\w-])`).test(s)));
  }, CLASSES);
  assert.deepEqual(missing, []);
});

test("a long status text is cut with an ellipsis and never widens the canvas area", async () => {
  const { page } = await web.open();
  const sizes = await page.evaluate(() => {
    // A stand-alone copy of the canvas column, so the check does not depend on the app's layout.
    const app = document.createElement("div");
    app.className = "app";
    app.style.position = "fixed";
    app.style.inset = "0";
    app.style.zIndex = "100";
    app.innerHTML =
      '<div class="sidebar"></div><div class="main"><div class="canvaswrap">' +
      '<canvas class="viewport"></canvas><div class="canvasstatus"></div></div>' +
      '<canvas class="compass" height="40"></canvas></div>';
    document.body.append(app);
    const wrap = app.querySelector(".canvaswrap");
    const status = app.querySelector(".canvasstatus");
    const before = wrap.getBoundingClientRect().width;
    status.textContent = "Could not fetch ".concat("a-very-long-name/".repeat(200));
    const style = getComputedStyle(status);
    return {
      before,
      after: wrap.getBoundingClientRect().width,
      sidebar: app.querySelector(".sidebar").getBoundingClientRect().width,
      status: status.getBoundingClientRect().width,
      cut: status.scrollWidth > status.clientWidth,
      overflow: style.textOverflow,
      wrap: style.whiteSpace,
    };
  });
  assert.equal(sizes.after, sizes.before);
  assert.equal(sizes.sidebar, 300);
  assert.equal(sizes.status, sizes.after - 16);
  assert.ok(sizes.cut);
  assert.equal(sizes.overflow, "ellipsis");
  assert.equal(sizes.wrap, "nowrap");
});
