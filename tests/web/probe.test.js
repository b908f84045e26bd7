// The virtual-page layer and the browser bridge, driven through the probe module
// (tests/web/probe): one small component and the bridge's calls exported to JavaScript.

import { test } from "node:test";
import assert from "node:assert/strict";
import { copyFileSync, mkdtempSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { useWeb } from "./harness.js";

const here = path.dirname(fileURLToPath(import.meta.url));
const BUILT = path.resolve(process.env.TARNIK_PROBE ?? path.join(here, "../../build/wasm/probe"));
const root = mkdtempSync(path.join(tmpdir(), "tarnik-probe-"));
for (const file of ["index.html", "loader.js"]) copyFileSync(path.join(here, "probe", file), path.join(root, file));
for (const file of ["probe.js", "probe.wasm"]) copyFileSync(path.join(BUILT, file), path.join(root, file));
writeFileSync(path.join(root, "empty.bin"), "");
writeFileSync(path.join(root, "text.txt"), "peaks\n");

const web = useWeb({ root });

async function openProbe() {
  const opened = await web.open();
  await opened.page.waitForFunction(() => window.probe && document.getElementById("probe"));
  return opened;
}

test("a render that changes one text touches one node and keeps the canvas", async () => {
  const { page } = await openProbe();
  await page.evaluate(() => {
    const ctx = document.getElementById("canvas").getContext("2d");
    ctx.fillStyle = "rgb(200, 10, 10)";
    ctx.fillRect(0, 0, 5, 5);
    window.canvasBefore = document.getElementById("canvas");
    window.records = [];
    new MutationObserver((list) => window.records.push(...list.map((r) => [r.type, r.target.nodeName, r.target.nodeValue])))
      .observe(document.body, { subtree: true, childList: true, attributes: true, characterData: true });
  });
  await page.evaluate(() => window.probe.set_label("changed"));
  await page.waitForFunction(() => document.getElementById("label").textContent === "changed");
  assert.deepEqual(await page.evaluate(() => window.records), [["characterData", "#text", "changed"]]);
  const kept = await page.evaluate(() => {
    const canvas = document.getElementById("canvas");
    return [canvas === window.canvasBefore, [...canvas.getContext("2d").getImageData(1, 1, 1, 1).data], window.probe.canvas_ref_present()];
  });
  assert.deepEqual(kept, [true, [200, 10, 10, 255], true]);
});

test("a focused text field keeps its focus, text and caret across renders", async () => {
  const { page } = await openProbe();
  const field = page.locator("#field");
  await field.click();
  await page.keyboard.type("hello");
  await page.evaluate(() => document.getElementById("field").setSelectionRange(2, 2));
  await page.evaluate(() => {
    window.probe.set_label("other");
    window.probe.bump();
  });
  await page.waitForFunction(() => document.getElementById("label").textContent === "other");
  await page.keyboard.type("X");
  const state = await page.evaluate(() => {
    const f = document.getElementById("field");
    return [document.activeElement === f, f.value, f.selectionStart];
  });
  assert.deepEqual(state, [true, "heXllo", 3]);
  // A new value from the application still reaches the field.
  await page.evaluate(() => window.probe.set_field("reset"));
  await page.waitForFunction(() => document.getElementById("field").value === "reset");
});

test("keyed children move instead of being rebuilt", async () => {
  const { page } = await openProbe();
  const items = () => page.evaluate(() => [...document.querySelectorAll("li")].map((li) => li.textContent));
  await page.evaluate(() => window.probe.set_items("a,b,c"));
  await page.waitForFunction(() => document.querySelectorAll("li").length === 3);
  await page.evaluate(() => (window.before = Object.fromEntries([...document.querySelectorAll("li")].map((li) => [li.textContent, li]))));
  await page.evaluate(() => window.probe.set_items("c,a,b"));
  await page.waitForFunction(() => document.querySelector("li").textContent === "c");
  assert.deepEqual(await items(), ["c", "a", "b"]);
  await page.evaluate(() => window.probe.set_items("a,c"));
  await page.waitForFunction(() => document.querySelectorAll("li").length === 2);
  assert.deepEqual(await items(), ["a", "c"]);
  assert.equal(await page.evaluate(() => [...document.querySelectorAll("li")].every((li) => window.before[li.textContent] === li)), true);
});

test("effects run after a render in declaration order, only when their inputs changed", async () => {
  const { page } = await openProbe();
  const log = () => page.evaluate(() => window.effectLog.slice());
  assert.deepEqual(await log(), ["once", "counter", "items"]);
  // Two stores in one handler: one render, and the second store read the rendered value.
  await page.evaluate(() => {
    window.probe.bump();
    window.probe.bump();
    window.probe.set_items("x");
  });
  await page.waitForFunction(() => window.effectLog.length >= 5);
  await page.evaluate(() => window.probe.set_label("no effect"));
  await page.waitForFunction(() => document.getElementById("label").textContent === "no effect");
  assert.deepEqual(await log(), ["once", "counter", "items", "counter", "items"]);
});

test("named effects compare doubles, and clean up when they change or are no longer declared", async () => {
  const { page } = await openProbe();
  const log = () => page.evaluate(() => window.effectLog.slice(3));
  const label = async (text) => {
    await page.evaluate((t) => window.probe.set_label(t), text);
    await page.waitForFunction((t) => document.getElementById("label").textContent === t, text);
  };
  await label("with a");
  await label("with b"); // same length: same input, nothing runs
  await label("with ab");
  await label("plain");
  await label("with c");
  assert.deepEqual(await log(), [
    "conditional", "conditional cleanup", "conditional", "conditional cleanup", "conditional",
  ]);
});

test("fetch_bytes and read_blob give the bytes or the bridge's error texts", async () => {
  const { page } = await openProbe();
  const call = (name, arg) =>
    page.evaluate(([n, a]) => new Promise((resolve) => window.probe[n](n === "read_blob" ? new Blob([a]) : a, resolve)), [name, arg]);
  assert.deepEqual(await call("fetch_bytes", "text.txt"), { ok: true, value: "peaks\n" });
  assert.deepEqual(await call("fetch_bytes", "empty.bin"), { ok: true, value: "" });
  assert.deepEqual(await call("fetch_bytes", "missing.txt"), { ok: false, value: "missing.txt: HTTP 404" });
  const refused = await call("fetch_bytes", "http://[bad");
  assert.equal(refused.ok, false);
  assert.match(refused.value, /^fetch http:\/\/\[bad: TypeError: /);
  assert.deepEqual(await call("read_blob", "abc"), { ok: true, value: "abc" });
});

test("css_var, local storage, ctx2d and delay_promise", async () => {
  const { page } = await openProbe();
  const values = await page.evaluate(async () => {
    const p = window.probe;
    const started = performance.now();
    await p.delay_promise(120);
    const waited = performance.now() - started;
    const before = p.store_get();
    const written = p.store_set("Profile text");
    return {
      css: [p.css_var("--probe-set", "fb"), p.css_var("--undefined-var", "fb"), p.css_var("--probe-blank", "fb")],
      waited,
      storage: [before, written, p.store_get(), localStorage.getItem("tarnik-distortion-profiles")],
      ctx: [p.ctx2d(document.getElementById("canvas")), p.ctx2d(document.body)],
    };
  });
  assert.deepEqual(values.css, ["rgb(1, 2, 3)", "fb", "fb"]);
  assert.ok(values.waited >= 119, `waited ${values.waited} ms`);
  assert.deepEqual(values.storage, [null, "", "Profile text", "Profile text"]);
  assert.deepEqual(values.ctx, [true, false]);

  const failing = await page.evaluate(() => {
    Storage.prototype.setItem = () => { throw new DOMException("full", "QuotaExceededError"); };
    Storage.prototype.getItem = () => { throw new Error("denied"); };
    return [window.probe.store_set("x"), window.probe.store_get()];
  });
  assert.deepEqual(failing, ["localStorage denied or full", null]);
});

test("download hands even an empty file to the browser under its name", async () => {
  const { page } = await openProbe();
  const download = page.waitForEvent("download");
  assert.equal(await page.evaluate(() => window.probe.download("", "empty-tarnik.jpg", "image/jpeg")), "");
  assert.equal((await download).suggestedFilename(), "empty-tarnik.jpg");
});

test("a failure inside a callback is reported on the console with a stack", async () => {
  const { page } = await openProbe();
  const reported = page.waitForEvent("console", { predicate: (m) => m.type() === "error" && m.text().startsWith("tarnik: ") });
  await page.locator("#crash").click();
  const text = (await reported).text();
  assert.match(text, /^tarnik: unexpected failure: RuntimeError: unreachable/);
  assert.match(text, /\n\s+at /);
});
