// Prints figures of the compass and the panel in headless Chromium (figures, not tests; make
// bench runs it), on the Gornergrat view at device pixel ratio 2:
// - one compass-drag step: from a pointer move on the strip to the end of the render it causes
//   (model update, page patch, canvas and compass redrawn), median and maximum of 60;
// - the Azimuth slider dragged with one input event per frame (60 per second) for two seconds,
//   five times: each drag's longest work of a frame (input handling and rendering), its frames
//   over 16.7 ms of work, and the longest input handling. The budget: at most one frame over
//   16.7 ms in four drags of five. The drags run on three pages: the Gornergrat view as the photo
//   opens, a wide view of the same place with about 300 peaks in view, and the Gornergrat view
//   with terrain tiles loaded for part of its reach (the rest unknown).
//   node tests/web/measure-panel.js
// With TRACE_DIR set, it also writes a Chromium trace of one more drag on each page there, and
// prints what that drag cost Chromium per frame in thread time, which a busy machine stretches
// far less than the frames' wall time.
import path from "node:path";
import { budgetLine, landscapePage, median } from "./measure.js";
import { sceneTiles } from "./tiles.js";

const FRAME_MS = 16.7;
const DRAGS = 5;
// Wider than the photo's 28 mm, with more of the far peaks kept: the view of the wide page.
const WIDE_QUERY = "?focal=14&vis=0.05";

const { page, close } = await landscapePage();

// The render a pointer event causes runs as a microtask queued during the event; one queued
// after the event runs after it.
const steps = await page.evaluate(async () => {
  const strip = document.querySelector("canvas.compass");
  const r = strip.getBoundingClientRect();
  const y = r.top + r.height / 2;
  const at = (x) => ({ clientX: r.left + x, clientY: y, pointerId: 1, bubbles: true, cancelable: true });
  strip.dispatchEvent(new PointerEvent("pointerdown", at(r.width / 2)));
  const times = [];
  for (let i = 1; i <= 60; i++) {
    const start = performance.now();
    strip.dispatchEvent(new PointerEvent("pointermove", at(r.width / 2 + 3 * i)));
    await new Promise((resolve) => queueMicrotask(resolve));
    times.push(performance.now() - start);
    await new Promise((resolve) => setTimeout(resolve, 16));
  }
  strip.dispatchEvent(new PointerEvent("pointerup", at(r.width / 2 + 180)));
  return times;
});
console.log(budgetLine(`compass-drag step (model, page, canvas and compass): median ${median(steps).toFixed(2)} ms (max ${Math.max(...steps).toFixed(2)})`, median(steps) < 8, "< 8 ms"));

// Chromium hands continuous input to the page once per frame, just before the frame's animation
// callbacks; so does this drag, at 60 frames per second. A frame's work runs from its input event
// through the frame's style, layout, paint and commit, up to the first task after it. The first
// two changes after the photo was shown are measured apart: Chromium allocates the canvases'
// second buffers then, once per page.
const drag = (tab, { drags, warm, from }) => tab.evaluate(async ({ drags, warm, from }) => {
  const input = document.getElementById("slider-azimuth");
  const nextTask = () => new Promise((resolve) => {
    const channel = new MessageChannel();
    channel.port1.onmessage = resolve;
    channel.port2.postMessage(0);
  });
  const nextFrame = () => new Promise((resolve) => requestAnimationFrame(resolve));
  const step = (value) => {
    input.value = String(value);
    input.dispatchEvent(new Event("input", { bubbles: true }));
  };
  // One drag step in the next frame: its input handling, and the whole frame's work.
  const framed = async (value) => {
    await nextFrame();
    const start = performance.now();
    step(value);
    await new Promise((resolve) => queueMicrotask(resolve));
    const handled = performance.now() - start;
    await nextTask();
    return { handled, work: performance.now() - start };
  };
  const warmup = [];
  for (const value of warm ? [199, 199.5] : []) {
    warmup.push((await framed(value)).work);
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  const runs = [];
  for (let drag = 0; drag < drags; drag++) {
    const steps = [];
    for (let i = 0; i < 120; i++) steps.push(await framed(from + drag * 10 + i * 0.5));
    runs.push({ busy: steps.map((s) => s.handled), frames: steps.map((s) => s.work) });
    await new Promise((resolve) => setTimeout(resolve, 300));
  }
  return { warmup, runs };
}, { drags, warm, from });

// "112 peaks visible", from the status line of a photo just opened.
const peaksVisible = (tab) => tab.evaluate(() => document.querySelector("div.canvasstatus").textContent.match(/\d+ peaks visible/)?.[0]);

// Wider than Playwright's default: the canvases' hand-over to the compositor and the display
// compositor's drawing.
const TRACE_CATEGORIES = ["devtools.timeline", "disabled-by-default-devtools.timeline", "toplevel", "blink", "cc", "viz", "gpu"];

// From a traced drag, per frame: the thread time of the page's main thread, of its animation
// frames (input handling and the page's rendering), of style, layout and paint, of the commit
// and of the canvases' raster and hand-over within it; the canvases handed over, by backing
// size; and the thread time of the display compositor, which draws the window in software.
function frameCosts(trace) {
  const events = JSON.parse(trace).traceEvents.filter((e) => e.ph === "X");
  const frames = events.filter((e) => e.name === "ProxyMain::BeginMainFrame");
  const onMain = (e) => e.pid === frames[0].pid && e.tid === frames[0].tid;
  const perFrame = (name) => events.filter((e) => e.name === name && onMain(e)).reduce((sum, e) => sum + (e.tdur ?? 0), 0) / 1000 / frames.length;
  const handedOver = new Map();
  for (const e of events) {
    if (e.name === "ClientSharedImage::Map" && onMain(e)) handedOver.set(e.args.size, (handedOver.get(e.args.size) ?? 0) + 1);
  }
  const display = events.filter((e) => e.name === "Display::DrawAndSwap").reduce((sum, e) => sum + (e.tdur ?? 0), 0) / 1000 / frames.length;
  const ms = (name) => perFrame(name).toFixed(2);
  const canvases = [...handedOver].map(([size, n]) => `${(n / frames.length).toFixed(1)} × ${size}`).join(", ");
  return `main thread ${ms("ProxyMain::BeginMainFrame")} ms (animation frames ${ms("FireAnimationFrame")}, style, layout and paint ${ms("WebFrameWidgetImpl::UpdateLifecycle")}, commit ${ms("Commit")}, of which the canvases' raster and hand-over ${ms("LayerTreeHost::DoUpdateLayers")}); canvases handed to the compositor: ${canvases || "none"}; display compositor ${display.toFixed(2)} ms`;
}

// The five drags on `tab`, printed under `name`, then with TRACE_DIR one more drag traced.
async function measureSlider(tab, name, file, peaks) {
  const slider = await drag(tab, { drags: DRAGS, warm: true, from: 200 });
  const title = `Azimuth slider, ${name} (${peaks ?? "no peaks visible"})`;
  console.log(`${title}, the first two steps after the photo was shown: ${slider.warmup.map((t) => t.toFixed(1)).join(" ms and ")} ms`);
  const smooth = slider.runs.filter((run) => run.frames.filter((t) => t > FRAME_MS).length <= 1).length;
  slider.runs.forEach((run, i) => {
    const over = run.frames.filter((t) => t > FRAME_MS).length;
    console.log(`${title}, drag ${i + 1} of ${DRAGS}, one step per frame: ${over} of ${run.frames.length} frames over ${FRAME_MS} ms of work; longest ${Math.max(...run.frames).toFixed(2)} ms (median ${median(run.frames).toFixed(2)}); longest input handling ${Math.max(...run.busy).toFixed(2)} ms (median ${median(run.busy).toFixed(2)}); the five longest: ${[...run.frames].sort((a, b) => b - a).slice(0, 5).map((t) => t.toFixed(1)).join(", ")} ms`);
  });
  console.log(budgetLine(`${title}: ${smooth} of ${DRAGS} drags with at most one frame over ${FRAME_MS} ms`, smooth >= 4, `4 of ${DRAGS}`));
  if (process.env.TRACE_DIR) {
    const trace = path.join(process.env.TRACE_DIR, `slider-${file}-trace.json`);
    const browser = tab.context().browser();
    await browser.startTracing(tab, { path: trace, screenshots: false, categories: TRACE_CATEGORIES });
    await drag(tab, { drags: 1, warm: false, from: 260 });
    console.log(`${title}, a traced drag, thread time per frame: ${frameCosts(await browser.stopTracing())}`);
  }
}

await measureSlider(page, "the Gornergrat view", "gornergrat", await peaksVisible(page));
await close();

const wide = await landscapePage({ query: WIDE_QUERY });
await measureSlider(wide.page, "a wide view", "wide", await peaksVisible(wide.page));
await wide.close();

// Two tiles around the viewpoint; the cells west of them, which the view looks over, stay unknown.
const terrain = await landscapePage();
const terrainPeaks = await peaksVisible(terrain.page);
await terrain.page.locator('input[accept=".hgt,.gz,.zip"]').setInputFiles(sceneTiles());
await terrain.page.locator("p.hint").filter({ hasText: "Terrain: 2 tiles" }).waitFor({ timeout: 60000 });
await terrain.page.waitForTimeout(300);
await measureSlider(terrain.page, "the Gornergrat view with two terrain tiles", "terrain", terrainPeaks);
await terrain.close();
