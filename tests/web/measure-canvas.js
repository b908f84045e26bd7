// Prints figures of the canvas in headless Chromium (figures, not tests; make bench runs it):
// - one full redraw of the Gornergrat view (about 60 labels and more dots) at device pixel
//   ratio 2: from a wheel event to the end of the render it causes, median of 40;
// - a drop of a 12-megapixel JPEG with an EXIF viewpoint: from the drop to the render that shows
//   it with its peaks, median of 5;
// - the module's size.
//   node tests/web/measure-canvas.js
import { statSync } from "node:fs";
import path from "node:path";
import { DIST } from "./harness.js";
import { GORNERGRAT, jpeg, landscapePng } from "./images.js";
import { budgetLine, landscapePage, median } from "./measure.js";

const MODULE_BUDGET = 450000;

const { page, close } = await landscapePage();

// The render a wheel event causes runs as a microtask queued during the event; one queued after
// the event runs after it.
const redraws = await page.evaluate(async () => {
  const canvas = document.querySelector("canvas.viewport");
  const r = canvas.getBoundingClientRect();
  const times = [];
  for (let i = 0; i < 40; i++) {
    const start = performance.now();
    canvas.dispatchEvent(new WheelEvent("wheel", { deltaY: i % 2 ? 1 : -1, clientX: r.left + r.width / 2, clientY: r.top + r.height / 2, cancelable: true }));
    await new Promise((resolve) => queueMicrotask(resolve));
    times.push(performance.now() - start);
    await new Promise((resolve) => setTimeout(resolve, 20));
  }
  return times;
});
const labels = await page.evaluate(() => document.querySelector("div.canvasstatus").textContent);
console.log(budgetLine(`canvas redraw at device pixel ratio 2 (${labels.match(/\d+ peaks visible/)}): median ${median(redraws).toFixed(2)} ms (max ${Math.max(...redraws).toFixed(2)})`, median(redraws) < 4, "< 4 ms"));

const big = jpeg(landscapePng(4000, 3000), GORNERGRAT, "big");
const drops = [];
for (let i = 0; i < 5; i++) {
  const name = `big${i}.jpg`;
  drops.push(await page.evaluate(async ([bytes, name]) => {
    const transfer = new DataTransfer();
    transfer.items.add(new File([new Uint8Array(bytes)], name));
    const status = document.querySelector("div.canvasstatus");
    const shown = new Promise((resolve) => {
      const observer = new MutationObserver(() => {
        if (status.textContent.startsWith(name)) {
          observer.disconnect();
          resolve(performance.now());
        }
      });
      observer.observe(status, { subtree: true, childList: true, characterData: true });
    });
    const start = performance.now();
    document.querySelector("canvas.viewport").dispatchEvent(new DragEvent("drop", { dataTransfer: transfer, bubbles: true, cancelable: true }));
    return (await shown) - start;
  }, [[...big], name]));
}
console.log(budgetLine(`drop of a 4000×3000 JPEG (${(big.length / 1e6).toFixed(1)} MB) to the drawn photo with its peaks: median ${median(drops).toFixed(1)} ms (max ${Math.max(...drops).toFixed(1)})`, median(drops) < 400, "< 400 ms"));

const wasm = statSync(path.join(DIST, "tarnik_bg.wasm")).size;
const glue = statSync(path.join(DIST, "tarnik.js")).size;
console.log(budgetLine(`module: tarnik_bg.wasm ${wasm} bytes, tarnik.js ${glue} bytes`, wasm < MODULE_BUDGET, `module < ${MODULE_BUDGET} bytes`));
await close();
