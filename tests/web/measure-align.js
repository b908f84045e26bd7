// Prints the page's alignment figures in headless Chromium (figures, not a test; make bench runs
// them): a 12-megapixel photo of the made-up relief (tarnik-scene-photo) tagged with a
// heading 15° off, its tiles loaded: the time from the press on "Align to terrain" to the first
// frame after the result line, the longest main-thread task meanwhile, and the memory the run
// added (the module's memory, which only grows, and the JavaScript heap) in the page's first
// alignment; median of the runs, with the budgets beside them.
//   node tests/web/measure-align.js [RUNS]
import { chromium } from "playwright-core";
import { CHROMIUM, CHROMIUM_FLAGS, serve } from "./harness.js";
import { budgetLine, median } from "./measure.js";
import { TRUTH, phoneTags, renderScene, taggedJpeg } from "./align-scene.js";

const RUNS = Number(process.argv[2] ?? 3);
const BUDGET_MS = 1000;
const TASK_BUDGET_MS = 100;
const MEMORY_BUDGET_MB = 64;

const scene = renderScene({ width: 4000, height: 3000 });
const photo = taggedJpeg(scene.photo, phoneTags(scene.view, TRUTH.az + 15, TRUTH.focal), 90);
const server = await serve();
const browser = await chromium.launch({ executablePath: CHROMIUM, args: [...CHROMIUM_FLAGS, "--enable-precise-memory-info"] });

// The module's memory, caught as the page instantiates it.
const CATCH_MEMORY = () => {
  const keep = (result) => {
    const instance = result.instance ?? result;
    const memory = Object.values(instance.exports ?? {}).find((e) => e instanceof WebAssembly.Memory);
    if (memory) window.__tarnikMemory = memory;
    return result;
  };
  for (const name of ["instantiate", "instantiateStreaming"]) {
    const original = WebAssembly[name];
    WebAssembly[name] = (...args) => original.apply(WebAssembly, args).then(keep);
  }
};

async function alignOnce() {
  const context = await browser.newContext({ viewport: { width: 1280, height: 800 }, deviceScaleFactor: 2 });
  try {
    await context.addInitScript(CATCH_MEMORY);
    const page = await context.newPage();
    await page.goto(`${server.url}index.html`);
    await page.getByText("Hill database: ").waitFor();
    await page.locator('input[accept="image/*"]').setInputFiles({ name: "align.jpg", mimeType: "image/jpeg", buffer: photo });
    await page.locator("p.status").filter({ hasText: "align.jpg — " }).waitFor({ timeout: 30000 });
    // The heading nudged by a step, so that the tiles do not start an alignment by themselves:
    // the timed one is the page's first, with the module's memory as the photo left it.
    await page.getByLabel("Azimuth", { exact: true }).focus();
    await page.keyboard.press("ArrowRight");
    await page.locator('input[accept=".hgt,.gz,.zip"]').setInputFiles(scene.tiles);
    const button = page.getByRole("button", { name: "Align to terrain", exact: true });
    await page.waitForFunction(() => [...document.querySelectorAll("aside button")]
      .some((b) => b.textContent === "Align to terrain" && !b.disabled), null, { timeout: 60000 });
    await page.waitForTimeout(500);
    const done = page.evaluate(() => new Promise((resolve) => {
      let pressed;
      const tasks = [];
      new PerformanceObserver((list) => {
        for (const entry of list.getEntries()) if (pressed !== undefined && entry.startTime >= pressed - 1) tasks.push(entry.duration);
      }).observe({ type: "longtask" });
      const heap = () => performance.memory?.usedJSHeapSize ?? 0;
      const wasm = () => window.__tarnikMemory?.buffer.byteLength ?? 0;
      let before;
      document.addEventListener("pointerdown", () => {
        pressed = performance.now();
        before = { heap: heap(), wasm: wasm() };
      }, { capture: true, once: true });
      const line = () => document.querySelector("p.align-line")?.textContent ?? "";
      const watch = new MutationObserver(() => {
        if (!/^(not )?aligned/.test(line())) return;
        watch.disconnect();
        requestAnimationFrame(() => {
          const ms = performance.now() - pressed;
          // Long tasks are reported a little after they end.
          setTimeout(() => resolve({
            ms, line: line(), longest: Math.max(0, ...tasks),
            extra: Math.max(0, wasm() - before.wasm) + Math.max(0, heap() - before.heap),
            wasmFound: wasm() > 0,
          }), 200);
        });
      });
      watch.observe(document.body, { childList: true, characterData: true, subtree: true });
    }));
    await page.waitForTimeout(50);
    await button.click();
    return await done;
  } finally {
    await context.close();
  }
}

const runs = [];
for (let i = 0; i < RUNS; i++) runs.push(await alignOnce());
const ms = runs.map((r) => r.ms);
const longest = Math.max(...runs.map((r) => r.longest));
const extra = Math.max(...runs.map((r) => r.extra)) / 2 ** 20;
console.log(budgetLine(`alignment of a 4000×3000 photo in the page, click to drawn result: median ${median(ms).toFixed(0)} ms ` +
  `(min ${Math.min(...ms).toFixed(0)}, max ${Math.max(...ms).toFixed(0)}, ${RUNS} runs; ${runs.at(-1).line.replace(/ · Undo$/, "")})`,
  median(ms) < BUDGET_MS, `< ${BUDGET_MS} ms`));
console.log(budgetLine(`longest main-thread task during the alignment: ${longest > 0 ? `${longest.toFixed(0)} ms` : "none over 50 ms"} (of ${RUNS} runs)`,
  longest <= TASK_BUDGET_MS, `≤ ${TASK_BUDGET_MS} ms`));
console.log(budgetLine(`memory the alignment added (module memory and JavaScript heap): ${extra.toFixed(1)} MB at most` +
  `${runs.every((r) => r.wasmFound) ? "" : " (the module's memory was not found: heap only)"}`,
  extra < MEMORY_BUDGET_MB, `< ${MEMORY_BUDGET_MB} MB`));
await browser.close();
await server.close();
