// Prints figures of the compass and the panel in headless Chromium (figures, not tests; make
// bench runs it), on the Gornergrat view at device pixel ratio 2:
// - one compass-drag step: from a pointer move on the strip to the end of the render it causes
//   (model update, page patch, canvas and compass redrawn), median and maximum of 60;
// - the Azimuth slider dragged with one input event per frame (60 per second) for two seconds,
//   five times: each drag's longest work of a frame (input handling and rendering), its frames
//   over 16.7 ms of work, and the longest input handling. The budget: at most one frame over
//   16.7 ms in four drags of five.
//   node tests/web/measure-panel.js
import { budgetLine, landscapePage, median } from "./measure.js";

const FRAME_MS = 16.7;
const DRAGS = 5;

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
const slider = await page.evaluate(async (drags) => {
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
  for (const value of [199, 199.5]) {
    warmup.push((await framed(value)).work);
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  const runs = [];
  for (let drag = 0; drag < drags; drag++) {
    const steps = [];
    for (let i = 0; i < 120; i++) steps.push(await framed(200 + drag * 10 + i * 0.5));
    runs.push({ busy: steps.map((s) => s.handled), frames: steps.map((s) => s.work) });
    await new Promise((resolve) => setTimeout(resolve, 300));
  }
  return { warmup, runs };
}, DRAGS);
console.log(`Azimuth slider, the first two steps after the photo was shown: ${slider.warmup.map((t) => t.toFixed(1)).join(" ms and ")} ms`);
const smooth = slider.runs.filter((run) => run.frames.filter((t) => t > FRAME_MS).length <= 1).length;
slider.runs.forEach((run, i) => {
  const over = run.frames.filter((t) => t > FRAME_MS).length;
  console.log(`Azimuth slider, drag ${i + 1} of ${DRAGS}, one step per frame: ${over} of ${run.frames.length} frames over ${FRAME_MS} ms of work; longest ${Math.max(...run.frames).toFixed(2)} ms (median ${median(run.frames).toFixed(2)}); longest input handling ${Math.max(...run.busy).toFixed(2)} ms (median ${median(run.busy).toFixed(2)}); the five longest: ${[...run.frames].sort((a, b) => b - a).slice(0, 5).map((t) => t.toFixed(1)).join(", ")} ms`);
});
console.log(budgetLine(`Azimuth slider: ${smooth} of ${DRAGS} drags with at most one frame over ${FRAME_MS} ms`, smooth >= 4, `4 of ${DRAGS}`));
await close();
