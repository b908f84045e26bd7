// Elevation tiles made up by the page tests and figure scripts: .hgt bytes from a height function,
// a zip writer, and a scene around the Gornergrat (images.js's GORNERGRAT viewpoint) in which a
// ridge stands between the viewpoint and the Matterhorn, with a photo drawn from its skyline.

import { execFileSync } from "node:child_process";
import { mkdtempSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { gzipSync } from "node:zlib";
import { crc32, png } from "./images.js";

const here = path.dirname(fileURLToPath(import.meta.url));
export const CLI = process.env.TARNIK_CLI ?? path.resolve(here, "../../build/native/tools/tarnik-cli");

export const POSTS = 1201; // 3″ tiles
const RADIUS = 6371000;
const RAD = Math.PI / 180;

// The .hgt bytes of the cell whose south-west corner is (lat, lon) degrees: POSTS × POSTS
// big-endian heights from height(lat, lon), row 0 along the north edge; NaN gives a void post.
export function hgt(lat, lon, height) {
  const out = Buffer.alloc(POSTS * POSTS * 2);
  for (let row = 0; row < POSTS; row++) {
    const postLat = lat + 1 - row / (POSTS - 1);
    for (let col = 0; col < POSTS; col++) {
      const h = height(postLat, lon + col / (POSTS - 1));
      out.writeInt16BE(Number.isNaN(h) ? -32768 : Math.round(h), 2 * (row * POSTS + col));
    }
  }
  return out;
}

// A zip file holding `entries` ({ name, bytes }) stored without compression.
export function zipStored(entries) {
  const locals = [];
  const centrals = [];
  let offset = 0;
  for (const { name, bytes } of entries) {
    const fileName = Buffer.from(name);
    const fields = (head, size) => {
      const b = Buffer.alloc(size);
      b.writeUInt32LE(head, 0);
      return b;
    };
    const local = fields(0x04034b50, 30);
    local.writeUInt16LE(20, 4);
    local.writeUInt32LE(crc32(bytes), 14);
    local.writeUInt32LE(bytes.length, 18);
    local.writeUInt32LE(bytes.length, 22);
    local.writeUInt16LE(fileName.length, 26);
    const central = fields(0x02014b50, 46);
    central.writeUInt16LE(20, 4);
    central.writeUInt16LE(20, 6);
    central.writeUInt32LE(crc32(bytes), 16);
    central.writeUInt32LE(bytes.length, 20);
    central.writeUInt32LE(bytes.length, 24);
    central.writeUInt16LE(fileName.length, 28);
    central.writeUInt32LE(offset, 42);
    locals.push(local, fileName, bytes);
    centrals.push(central, fileName);
    offset += local.length + fileName.length + bytes.length;
  }
  const directory = Buffer.concat(centrals);
  const end = Buffer.alloc(22);
  end.writeUInt32LE(0x06054b50, 0);
  end.writeUInt16LE(entries.length, 8);
  end.writeUInt16LE(entries.length, 10);
  end.writeUInt32LE(directory.length, 12);
  end.writeUInt32LE(offset, 16);
  return Buffer.concat([...locals, directory, end]);
}

// The viewpoint and camera of the GORNERGRAT photo.
export const VIEW = { lat: 45.9833, lon: 7.7846, height: 3089, az: 265, focal: 28 };
// The peak the ridge hides: 9.9 km away at 265.55°, 8.07° up.
export const HIDDEN_PEAK = "Matterhorn";
const PLAIN = 1600; // metres

// Metres north and east of the viewpoint on its local plane.
const north = (lat) => (lat - VIEW.lat) * RAD * RADIUS;
const east = (lon) => (lon - VIEW.lon) * RAD * RADIUS * Math.cos(VIEW.lat * RAD);

// A mountain on the bearing `bearing` degrees, `distance` metres out: `along` metres deep and
// `across` metres wide at its foot (half sizes), `top` metres high; flat on top over the inner
// `flat` part of its size (0: a pyramid).
function mountain(bearing, distance, top, along, across, flat = 0) {
  const un = Math.cos(bearing * RAD);
  const ue = Math.sin(bearing * RAD);
  const rise = (off, half) => Math.min(1, Math.max(0, (1 - Math.abs(off) / half) / (1 - flat)));
  return (n, e) => {
    const a = n * un + e * ue - distance;
    const c = e * un - n * ue;
    return PLAIN + (top - PLAIN) * rise(a, along) * rise(c, across);
  };
}

// A plain at 1600 m with a ridge 4 km out towards the Matterhorn, rising to 12° above the
// horizontal (4° above the summit), and a few broad mountains elsewhere in the view.
const MOUNTAINS = [
  mountain(265.55, 4000, 3950, 400, 500, 0.5),
  mountain(247, 18000, 3900, 5000, 7000),
  mountain(284, 13000, 3650, 4000, 4000),
  mountain(293, 30000, 3900, 6000, 9000),
];

export function sceneHeight(lat, lon) {
  const n = north(lat);
  const e = east(lon);
  return MOUNTAINS.reduce((h, shape) => Math.max(h, shape(n, e)), PLAIN);
}

// The scene's two tiles: N45E007 as .hgt and N46E007 as .hgt.gz.
export function sceneTiles() {
  return [
    { name: "N45E007.hgt", mimeType: "application/octet-stream", buffer: hgt(45, 7, sceneHeight) },
    { name: "N46E007.hgt.gz", mimeType: "application/gzip", buffer: gzipSync(hgt(46, 7, sceneHeight)) },
  ];
}

// The tiles written into a new directory, for tarnik-cli's --dem.
export function sceneDem(tiles) {
  const dir = mkdtempSync(path.join(tmpdir(), "tarnik-dem-"));
  for (const tile of tiles) writeFileSync(path.join(dir, tile.name), tile.buffer);
  return dir;
}

const VIEWPOINT_ARGS = ["--lat", String(VIEW.lat), "--lon", String(VIEW.lon), "--height", String(VIEW.height)];

// The skyline as tarnik-cli computes it: [{ azimuth, elevation }] in degrees, every 0.02°.
export function sceneHorizon(dem, from = 200, to = 330) {
  const out = execFileSync(CLI, ["horizon", "--dem", dem, ...VIEWPOINT_ARGS, "--az", String(from), String(to), "--step", "0.02", "--json"]);
  return JSON.parse(out).points;
}

// The peaks the photo shows by name, with their image places and terrain verdicts.
export function scenePeaks(dem, width, height) {
  const out = execFileSync(CLI, [
    "view", ...VIEWPOINT_ARGS, "--az", String(VIEW.az), "--focal", String(VIEW.focal), "--width", String(width),
    "--height-px", String(height), "--json", "--show-hidden", "--dem", dem,
  ]);
  return new Map(JSON.parse(out).map((peak) => [peak.name, peak]));
}

// Pixels per radian of the photo's rectilinear camera.
export const scaleOf = (width) => (VIEW.focal * width) / 36;

// Image place (pixels from the centre) of the direction (azimuth, elevation) in degrees.
export function imagePlace(width, azimuth, elevation) {
  const s = scaleOf(width);
  const d = (azimuth - VIEW.az) * RAD;
  return { x: s * Math.tan(d), y: (-s * Math.tan(elevation * RAD)) / Math.cos(d) };
}

// The skyline's elevation at `azimuth`, interpolated.
export function elevationAt(horizon, azimuth) {
  const i = horizon.findIndex((p) => p.azimuth > azimuth);
  const a = horizon[i - 1];
  const b = horizon[i];
  return a.elevation + ((b.elevation - a.elevation) * (azimuth - a.azimuth)) / (b.azimuth - a.azimuth);
}

// A photo of the scene in warm colours (nothing near the page's blue accent or its peak dots):
// sky above the skyline, rock and meadow below.
export function scenePhoto(horizon, width, height) {
  const s = scaleOf(width);
  const tops = Array.from({ length: width }, (_, x) => {
    const d = Math.atan((x + 0.5 - width / 2) / s);
    return height / 2 + imagePlace(width, VIEW.az + d / RAD, elevationAt(horizon, VIEW.az + d / RAD)).y;
  });
  return png(width, height, (x, y) => {
    const jitter = ((x * 7919 + y * 104729) % 13) - 6;
    const t = y / height;
    if (y + 0.5 < tops[x]) return [240 - 25 * t, 208 - 40 * t, 170 - 50 * t].map((v) => v + jitter / 3);
    if (y < tops[x] + 25) return [150 + jitter, 140 + jitter, 128 + jitter];
    return [112 + jitter, 100 + jitter, 70 + jitter];
  });
}

// Opens the scene's `photo` (width × height pixels) in a page that has started, and waits until
// it is shown and fitted for good; returns its view on the canvas: the zoom and the photo's offset.
// `shown` is the status line that says so: a page that fetches terrain by itself may replace the
// photo's line with the fetch's before it is seen.
export async function showScenePhoto(page, photo, width, height, shown = "scene.jpg — ") {
  await page.locator("p.hint").filter({ hasText: "Hill database: " }).waitFor();
  await page.locator('input[accept="image/*"]').setInputFiles({ name: "scene.jpg", mimeType: "image/jpeg", buffer: photo });
  await page.locator("p.status").filter({ hasText: shown }).waitFor({ timeout: 15000 });
  await page.waitForTimeout(250);
  const box = await page.evaluate(() => {
    const c = document.querySelector("canvas.viewport");
    return { width: c.clientWidth, height: c.clientHeight };
  });
  const zoom = Math.min(box.width / width, box.height / height);
  return { zoom, panX: (box.width - width * zoom) / 2, panY: (box.height - height * zoom) / 2, width, height };
}

// Canvas (screen) pixels of an image place in a view showScenePhoto returned.
export const onCanvas = (view, { x, y }) => ({ x: view.panX + view.zoom * (x + view.width / 2), y: view.panY + view.zoom * (y + view.height / 2) });

// The made-up Alpine relief of the native benchmark (tests/support/terrain_tiles.cpp): valleys
// near 500 m, crests near 4000 m, waves from 1 to 40 km long; the .hgt bytes of one cell.
export function alpineHgt(lat, lon) {
  const WAVES = [[900, 0.16, 0.12, 0.3], [700, -0.09, 0.21, 1.1], [450, 0.41, 0.33, 2.0], [300, -0.57, 0.46, 0.7],
    [160, 1.3, -1.1, 0.2], [70, 3.1, 2.7, 1.9], [30, 6.9, -5.3, 0.4]];
  const KM_PER_DEGREE = 111.195;
  const heights = new Float64Array(POSTS * POSTS).fill(2000);
  const sx = new Float64Array(POSTS);
  const cx = new Float64Array(POSTS);
  const sy = new Float64Array(POSTS);
  const cy = new Float64Array(POSTS);
  for (const [amplitude, kx, ky, phase] of WAVES) {
    for (let i = 0; i < POSTS; i++) {
      const x = (lon + i / (POSTS - 1) - 7) * KM_PER_DEGREE * Math.cos(46 * RAD);
      const y = (lat + 1 - i / (POSTS - 1) - 46) * KM_PER_DEGREE;
      sx[i] = Math.sin(kx * x + phase);
      cx[i] = Math.cos(kx * x + phase);
      sy[i] = amplitude * Math.sin(ky * y);
      cy[i] = amplitude * Math.cos(ky * y);
    }
    for (let row = 0; row < POSTS; row++) {
      for (let col = 0; col < POSTS; col++) heights[row * POSTS + col] += sx[col] * cy[row] + cx[col] * sy[row];
    }
  }
  const out = Buffer.alloc(POSTS * POSTS * 2);
  for (let i = 0; i < heights.length; i++) out.writeInt16BE(Math.trunc(Math.max(heights[i], 300)), 2 * i);
  return out;
}
