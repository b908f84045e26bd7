// Prints figures of the compass and the panel in headless Chromium (figures, not tests; make
// bench runs it), on the Gornergrat view at device pixel ratio 2:
// - one compass-drag step: from a pointer move on the strip to the end of the render it causes
//   (model update, page patch, canvas and compass redrawn), median and maximum of 60;
// - the Azimuth slider moved at 60 input events per second for two seconds: the longest time an
//   event keeps the page busy, and the longest frame seen meanwhile.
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

const slider = await page.evaluate(async () => {
  const input = document.getElementById("slider-azimuth");
  const busy = [];
  const frames = [];
  let last = null;
  let running = true;
  const frame = (t) => {
    if (last !== null) frames.push(t - last);
    last = t;
    if (running) requestAnimationFrame(frame);
  };
  requestAnimationFrame(frame);
  for (let i = 0; i < 120; i++) {
    await new Promise((resolve) => setTimeout(resolve, 1000 / 60));
    const start = performance.now();
    input.value = String(200 + i * 0.5);
    input.dispatchEvent(new Event("input", { bubbles: true }));
    await new Promise((resolve) => queueMicrotask(resolve));
    busy.push(performance.now() - start);
  }
  running = false;
  return { busy, frames };
});
console.log(`Azimuth slider at 60 events/s: longest event ${Math.max(...slider.busy).toFixed(2)} ms (median ${median(slider.busy).toFixed(2)}), longest frame ${Math.max(...slider.frames).toFixed(1)} ms over ${slider.frames.length} frames`);
await close();
