// Prints figures of the compass and the panel in headless Chromium (figures, not tests; make
// bench runs it), on the Gornergrat view at device pixel ratio 2:
// - one compass-drag step: from a pointer move on the strip to the end of the render it causes
//   (model update, page patch, canvas and compass redrawn), median and maximum of 60;
// - the Azimuth slider moved at 60 input events per second for two seconds: the longest work of a
//   frame (input handling and rendering), the longest event, and frames that came late.
//   node tests/web/measure-panel.js
import { landscapePage, median } from "./measure.js";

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
console.log(`compass-drag step (model, page, canvas and compass): median ${median(steps).toFixed(2)} ms (max ${Math.max(...steps).toFixed(2)})`);

// A frame's work is the input handling since the frame before it plus the frame's own rendering
// (from its animation-frame callbacks through style, layout, paint and commit, up to the first
// task after it). The first two changes after the photo was shown are measured apart: Chromium
// allocates the canvases' second buffers then, once per page.
const slider = await page.evaluate(async () => {
  const input = document.getElementById("slider-azimuth");
  const nextTask = () => new Promise((resolve) => {
    const channel = new MessageChannel();
    channel.port1.onmessage = resolve;
    channel.port2.postMessage(0);
  });
  const step = async (value) => {
    const start = performance.now();
    input.value = String(value);
    input.dispatchEvent(new Event("input", { bubbles: true }));
    await new Promise((resolve) => queueMicrotask(resolve));
    return performance.now() - start;
  };
  const warmup = [];
  for (const value of [199, 199.5]) {
    const start = performance.now();
    await step(value);
    await new Promise((resolve) => requestAnimationFrame(resolve));
    await nextTask();
    warmup.push(performance.now() - start);
    await new Promise((resolve) => setTimeout(resolve, 100));
  }

  const busy = [];
  const frames = []; // the work of each frame, ms
  const intervals = [];
  let inputWork = 0;
  let last = null;
  let running = true;
  const frame = (t) => {
    const start = performance.now();
    const handled = inputWork;
    inputWork = 0;
    nextTask().then(() => frames.push(handled + performance.now() - start));
    if (last !== null) intervals.push(t - last);
    last = t;
    if (running) requestAnimationFrame(frame);
  };
  requestAnimationFrame(frame);
  for (let i = 0; i < 120; i++) {
    await new Promise((resolve) => setTimeout(resolve, 1000 / 60));
    const took = await step(200 + i * 0.5);
    busy.push(took);
    inputWork += took;
  }
  running = false;
  await new Promise((resolve) => setTimeout(resolve, 100));
  return { warmup, busy, frames, intervals };
});
console.log(`Azimuth slider, the first two steps after the photo was shown: ${slider.warmup.map((t) => t.toFixed(1)).join(" ms and ")} ms`);
console.log(`Azimuth slider at 60 events/s: longest frame ${Math.max(...slider.frames).toFixed(2)} ms of work (median ${median(slider.frames).toFixed(2)}) over ${slider.frames.length} frames; longest event ${Math.max(...slider.busy).toFixed(2)} ms (median ${median(slider.busy).toFixed(2)}); ${slider.intervals.filter((t) => t > 20).length} frames came late (longest gap ${Math.max(...slider.intervals).toFixed(1)} ms)`);
await close();
