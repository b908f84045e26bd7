// Prints figures of markers in headless Chromium (figures, not tests; make bench runs it), at
// device pixel ratio 2:
// - a marker drop with 10 markers on the Gornergrat view: from the pointer's release to the end
//   of the render it causes (the fit of all markers, the page patch and the canvas redrawn),
//   median and maximum of 30;
// - a hover move over the view east from the Säntis with about 200 visible dots: from a pointer
//   move to the end of what it causes (the nearest dot, the hover line), median and maximum of
//   100, and of those among them that changed the hover line.
//   node tests/web/measure-markers.js
import { execFileSync } from "node:child_process";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { GORNERGRAT } from "./images.js";
import { budgetLine, landscapePage, median } from "./measure.js";

const here = path.dirname(fileURLToPath(import.meta.url));
const CLI = process.env.TARNIK_CLI ?? path.resolve(here, "../../build/native/tools/tarnik-cli");
const WIDTH = 1200; // the landscape photo's size
const HEIGHT = 800;

// The image places (pixels from the photo's centre) of the peaks the Gornergrat photo's EXIF view
// shows, left to right.
const shown = JSON.parse(execFileSync(CLI, [
  "view", "--lat", "45.9833", "--lon", "7.7846", "--height", "3089", "--az", "265", "--focal", "28",
  "--width", String(WIDTH), "--height-px", String(HEIGHT), "--json",
])).filter((peak) => !peak.hidden);

// Ten peaks spread over the photo, each at least 30 pixels from its neighbours in the list.
const alone = shown.filter((p, i) => [shown[i - 1], shown[i + 1]].every((q) => !q || Math.hypot(p.x - q.x, p.y - q.y) > 30));
const chosen = Array.from({ length: 10 }, (_, k) => alone[Math.round((k * (alone.length - 1)) / 9)]);

// The page point of an image point, for the photo fitted into the canvas.
async function onPage(page) {
  const box = await page.evaluate(() => {
    const r = document.querySelector("canvas.viewport").getBoundingClientRect();
    return { left: r.left, top: r.top, width: r.width, height: r.height };
  });
  const zoom = Math.min(box.width / WIDTH, box.height / HEIGHT);
  return ({ x, y }) => ({
    x: box.left + (box.width - WIDTH * zoom) / 2 + zoom * (x + WIDTH / 2),
    y: box.top + (box.height - HEIGHT * zoom) / 2 + zoom * (y + HEIGHT / 2),
  });
}

{
  const { page, close } = await landscapePage();
  const at = await onPage(page);
  // Each click lands a pixel or two beside the dot, so that every fit has something to do.
  for (const [k, peak] of chosen.entries()) {
    const p = at(peak);
    await page.mouse.click(p.x + (k % 3) - 1, p.y + ((k * 7) % 3) - 1);
    await page.waitForTimeout(30);
  }
  const fitted = await page.locator("p.fitinfo").textContent();
  if (!fitted.startsWith("fit: az ")) throw new Error(`the ten markers did not fit: ${fitted}`);

  // The render a pointer event causes runs as a microtask queued during the event; one queued
  // after the event runs after it. Each drag moves the middle marker 6 pixels and back.
  const drops = await page.evaluate(async (from) => {
    const canvas = document.querySelector("canvas.viewport");
    const send = (type, x, y) => canvas.dispatchEvent(new PointerEvent(type, {
      clientX: x, clientY: y, pointerId: 1, pointerType: "mouse", button: 0, buttons: type === "pointerup" ? 0 : 1, bubbles: true, cancelable: true,
    }));
    const times = [];
    for (let i = 0; i < 30; i++) {
      const x = from.x + (i % 2 ? 6 : 0);
      const to = from.x + (i % 2 ? 0 : 6);
      send("pointerdown", x, from.y);
      send("pointermove", (x + to) / 2, from.y);
      send("pointermove", to, from.y);
      await new Promise((resolve) => setTimeout(resolve, 20));
      const start = performance.now();
      send("pointerup", to, from.y);
      await new Promise((resolve) => queueMicrotask(resolve));
      times.push(performance.now() - start);
      await new Promise((resolve) => setTimeout(resolve, 20));
    }
    return times;
  }, at(chosen[5]));
  const fit = await page.locator("p.fitinfo").textContent();
  console.log(budgetLine(`marker drop with 10 markers (fit, page and canvas; ${fit}): median ${median(drops).toFixed(2)} ms (max ${Math.max(...drops).toFixed(2)})`, median(drops) < 10, "< 10 ms"));
  await close();
}

{
  const SAENTIS = [
    "-GPSLatitude=47.2494", "-GPSLatitudeRef=N", "-GPSLongitude=9.3431", "-GPSLongitudeRef=E",
    "-GPSAltitude=2502", "-GPSAltitudeRef#=0", "-GPSImgDirection=90", "-GPSImgDirectionRef=T",
    "-FocalLengthIn35mmFormat=20",
  ];
  // The debug line tells how many peaks are visible; the page measured writes no line per render.
  const counted = await landscapePage({ query: "?debug", exif: SAENTIS });
  const debug = [];
  counted.page.on("console", (message) => debug.push(message.text()));
  await counted.page.getByLabel("Visibility").fill("0.072");
  await counted.page.waitForTimeout(100);
  const visible = debug.at(-1).match(/visible=(\d+)/)[1];
  await counted.close();
  const { page, close } = await landscapePage({ exif: SAENTIS });
  await page.getByLabel("Visibility").fill("0.072");
  await page.waitForTimeout(100);
  const hovers = await page.evaluate(async () => {
    const canvas = document.querySelector("canvas.viewport");
    const r = canvas.getBoundingClientRect();
    const hoverText = () => document.querySelector("p.hover")?.textContent ?? null;
    const times = [];
    const changing = []; // moves that changed the hover line
    for (let i = 0; i < 100; i++) {
      const before = hoverText();
      const start = performance.now();
      canvas.dispatchEvent(new PointerEvent("pointermove", {
        clientX: r.left + r.width * (0.05 + 0.009 * i), clientY: r.top + r.height * (0.4 + 0.001 * i),
        pointerId: 1, pointerType: "mouse", bubbles: true, cancelable: true,
      }));
      await new Promise((resolve) => queueMicrotask(resolve));
      const took = performance.now() - start;
      times.push(took);
      if (hoverText() !== before) changing.push(took);
      await new Promise((resolve) => setTimeout(resolve, 16));
    }
    return { times, changing };
  });
  console.log(`hover move over ${visible} visible peaks: median ${median(hovers.times).toFixed(2)} ms (max ${Math.max(...hovers.times).toFixed(2)}); the ${hovers.changing.length} moves that changed the hover line: median ${median(hovers.changing).toFixed(2)} ms (max ${Math.max(...hovers.changing).toFixed(2)})`);
  await close();
}
