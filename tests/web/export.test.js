// Taking the result away: the annotated photo (JPEG with the photo's metadata and view, PNG), the
// peak list (CSV, GeoJSON) and the link to the view, each checked on what the user gets.
import { test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { parse } from "csv-parse/sync";
import { check } from "@placemarkio/check-geojson";
import { openPhoto, useWeb } from "./harness.js";
import { GORNERGRAT, jpegComment, landscapePng, png } from "./images.js";

const web = useWeb();
const W = 1200;
const H = 800;
const work = mkdtempSync(path.join(tmpdir(), "tarnik-export-"));

// The Gornergrat landscape stored turned a quarter to the left with an orientation tag that turns
// it back, as phones store photos: upright it is W × H.
function turnedPhoto() {
  const source = path.join(work, "landscape.png");
  const target = path.join(work, "turned.jpg");
  writeFileSync(source, landscapePng(W, H));
  execFileSync("convert", [source, "-rotate", "-90", "-quality", "92", target]);
  execFileSync("exiftool", ["-q", "-q", "-overwrite_original", ...GORNERGRAT, "-Orientation#=6", "-Make=ACME", target]);
  return readFileSync(target);
}
const PHOTO = turnedPhoto();

const HEADER = ["name", "height m", "distance km", "azimuth °", "elevation °", "x px", "y px", "hidden by a peak", "hidden by terrain", "marked"];
const DOT_SEEN = [110, 231, 183];

// Whether a dot's colour is within a pixel of (x, y): a one-pixel leader may cross its centre.
function dotNear(colourAt, x, y) {
  for (let dy = -1; dy <= 1; dy++) {
    for (let dx = -1; dx <= 1; dx++) {
      const colour = colourAt(Math.round(x) + dx, Math.round(y) + dy);
      if (colour.every((v, c) => Math.abs(v - DOT_SEEN[c]) < 40)) return true;
    }
  }
  return false;
}

async function exported(page, button) {
  const [download] = await Promise.all([page.waitForEvent("download"), page.getByRole("button", { name: button, exact: true }).click()]);
  const file = path.join(work, `${Date.now()}-${download.suggestedFilename()}`);
  await download.saveAs(file);
  return { name: download.suggestedFilename(), bytes: readFileSync(file), file };
}

const exifOf = (file) => JSON.parse(execFileSync("exiftool", ["-j", "-n", "-Orientation", "-Make", "-GPSLatitude", file]).toString())[0];

async function peakList(page, format = "csv") {
  await page.getByLabel("Peak list format").selectOption(format);
  return exported(page, "Export peak list…");
}

// The decoded upright pixels of image files, in the page: { width, height, data } each, data
// being RGBA bytes.
async function decode(page, ...files) {
  const decoded = await page.evaluate(async (list) => {
    const out = [];
    for (const base64 of list) {
      const bytes = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
      const bitmap = await createImageBitmap(new Blob([bytes]), { imageOrientation: "from-image" });
      const canvas = new OffscreenCanvas(bitmap.width, bitmap.height);
      const ctx = canvas.getContext("2d");
      ctx.drawImage(bitmap, 0, 0);
      const data = ctx.getImageData(0, 0, bitmap.width, bitmap.height).data;
      let text = "";
      for (let i = 0; i < data.length; i += 0x8000) text += String.fromCharCode(...data.subarray(i, i + 0x8000));
      out.push({ width: bitmap.width, height: bitmap.height, data: btoa(text) });
    }
    return out;
  }, files.map((b) => Buffer.from(b).toString("base64")));
  return decoded.map((d) => ({ ...d, data: Buffer.from(d.data, "base64") }));
}

// The panel's view values, as the user reads them.
async function viewValues(page) {
  const values = {};
  for (const name of ["Latitude", "Longitude", "Height (m)", "Azimuth", "Focal (35mm)", "Pitch", "Roll"]) {
    values[name] = Number(await page.getByLabel(name, { exact: true }).inputValue());
  }
  return values;
}

test("the exported JPEG is the upright photo with its EXIF, named after it, and reopens with its view", async () => {
  const name = "Gornergrat: west?.jpg";
  const { page } = await openPhoto(web, { name, buffer: PHOTO, width: W, height: H });
  // A view of the user's own: the pitch moved off the photo's EXIF.
  await page.getByLabel("Pitch", { exact: true }).focus();
  for (let i = 0; i < 7; i++) await page.keyboard.press("ArrowRight");
  const before = await viewValues(page);

  const image = await exported(page, "Export image…");
  assert.equal(image.name, "Gornergrat_ west_-annotated.jpg");
  await page.getByText(`Exported ${image.name} (browser download).`).waitFor();
  assert.match(jpegComment(image.bytes), /^tarnik: longitude 7\.78/);
  const exif = exifOf(image.file);
  assert.equal(exif.Orientation, 1, "the pixels are upright: the tag must not turn them again");
  assert.equal(exif.Make, "ACME");
  assert.ok(Math.abs(exif.GPSLatitude - 45.9833) < 1e-4);
  const [decoded] = await decode(page, image.bytes);
  assert.deepEqual([decoded.width, decoded.height], [W, H]);

  const again = await openPhoto(web, { name: "again.jpg", buffer: image.bytes, width: W, height: H });
  await again.page.locator("p.status").filter({ hasText: "viewpoint from image" }).waitFor({ state: "attached" });
  const after = await viewValues(again.page);
  for (const key of Object.keys(before)) assert.ok(Math.abs(after[key] - before[key]) < 1e-3, `${key}: ${before[key]} then ${after[key]}`);
});

test("the exported PNG equals the photo away from the drawings and differs at a label", async () => {
  const { page } = await openPhoto(web, { name: "turned.jpg", buffer: PHOTO, width: W, height: H });
  await page.getByLabel("Image format").selectOption("png");
  const image = await exported(page, "Export image…");
  assert.equal(image.name, "turned-annotated.png");
  const rows = parse((await peakList(page)).bytes, { columns: true });
  const [photo, out] = await decode(page, PHOTO, image.bytes);
  assert.deepEqual([out.width, out.height], [W, H]);

  const differs = (x, y) => {
    const i = 4 * (Math.round(y) * W + Math.round(x));
    return [0, 1, 2].some((c) => photo.data[i + c] !== out.data[i + c]);
  };
  const count = (x0, y0, x1, y1) => {
    let n = 0;
    for (let y = Math.max(0, y0); y < Math.min(H, y1); y++) for (let x = Math.max(0, x0); x < Math.min(W, x1); x++) n += differs(x, y);
    return n;
  };
  // The foreground below every peak and right of the attribution line: untouched.
  const lowest = Math.max(...rows.map((r) => Number(r["y px"])));
  assert.ok(lowest < 0.8 * H);
  assert.equal(count(0.5 * W, 0.85 * H, W, H), 0);
  let same = 0;
  for (let y = 0; y < H; y++) for (let x = 0; x < W; x++) same += !differs(x, y);
  assert.ok(same > 0.7 * W * H, `${same} of ${W * H} pixels unchanged`);

  // Every dot is drawn at its listed place; the rightmost peak's label stands above and right of
  // its dot (it is laid out first, so never lifted).
  const inside = rows.filter((r) => Number(r["x px"]) >= 3 && Number(r["x px"]) < W - 3 && Number(r["y px"]) >= 3 && Number(r["y px"]) < H - 3);
  assert.ok(inside.length >= 5);
  for (const row of inside) {
    const at = (x, y) => [0, 1, 2].map((c) => out.data[4 * (y * W + x) + c]);
    assert.ok(dotNear(at, Number(row["x px"]), Number(row["y px"])), `${row.name}: no dot at its place`);
  }
  const right = inside.reduce((a, b) => (Number(b["x px"]) > Number(a["x px"]) ? b : a));
  const x = Math.round(Number(right["x px"]));
  const y = Math.round(Number(right["y px"]));
  const label = 0.015 * H;
  assert.ok(count(x - 1, Math.round(y - 3 * label), x + 120, Math.round(y - label)) > 20, `label of ${right.name}`);
});

test("the JPEG, encoded in bands, shows what the PNG drawn on one canvas shows, drawings across the bands' edges included", async () => {
  const { page } = await openPhoto(web, { name: "turned.jpg", buffer: PHOTO, width: W, height: H });
  const jpegFile = await exported(page, "Export image…");
  await page.getByLabel("Image format").selectOption("png");
  const pngFile = await exported(page, "Export image…");
  const [photo, banded, whole] = await decode(page, PHOTO, jpegFile.bytes, pngFile.bytes);
  const at = (img, x, y, c) => img.data[4 * (y * W + x) + c];
  const drawn = (x, y) => [0, 1, 2].some((c) => at(whole, x, y, c) !== at(photo, x, y, c));

  // At this width a band is 256 rows: some drawing goes on across each of these edges.
  const edges = [256, 512, 768];
  const crossings = edges.map((edge) => {
    let n = 0;
    for (let x = 0; x < W; x++) n += drawn(x, edge - 1) && drawn(x, edge);
    return n;
  });
  assert.ok(crossings.some((n) => n > 20), `columns drawn across the edges: ${crossings}`);

  // Every strongly drawn pixel within 8 rows of an edge shows in the JPEG as drawn, nearer the
  // PNG's colour than the photo's: a drawing cut off at a band's edge would leave photo there.
  const distance = (a, b, x, y) => Math.max(...[0, 1, 2].map((c) => Math.abs(at(a, x, y, c) - at(b, x, y, c))));
  let strong = 0;
  let shown = 0;
  for (const edge of edges) {
    for (let y = edge - 8; y < edge + 8; y++) {
      for (let x = 0; x < W; x++) {
        if (distance(whole, photo, x, y) < 80) continue;
        strong++;
        shown += distance(banded, whole, x, y) < distance(banded, photo, x, y);
      }
    }
  }
  assert.ok(strong > 50, `${strong} strongly drawn pixels near the edges`);
  assert.ok(shown > 0.95 * strong, `${shown} of ${strong} drawn pixels near the edges show in the JPEG`);

  // Elsewhere the two differ by the JPEG's compression noise only: the bands line up.
  let sum = 0;
  for (let i = 0; i < W * H * 4; i++) if (i % 4 !== 3) sum += Math.abs(banded.data[i] - whole.data[i]);
  const mean = sum / (W * H * 3);
  assert.ok(mean < 3, `mean difference ${mean.toFixed(2)}`);
});

test("the peak list parses as CSV and GeoJSON, lists each shown peak once at its place on the canvas, and hidden ones only when shown", async () => {
  const { page, view } = await openPhoto(web, { name: "Gornergrat.jpg", buffer: PHOTO, width: W, height: H });
  const csv = await peakList(page);
  assert.equal(csv.name, "Gornergrat-peaks.csv");
  const text = csv.bytes.toString("utf8");
  assert.ok(text.includes("\r\n"));
  const table = parse(csv.bytes, { bom: false });
  assert.deepEqual(table[0], HEADER);
  const rows = parse(csv.bytes, { columns: true });
  assert.ok(rows.length >= 5, `${rows.length} peaks`);
  const keys = rows.map((r) => `${r.name}|${r["x px"]}|${r["y px"]}`);
  assert.equal(new Set(keys).size, rows.length, "each peak once");
  assert.ok(rows.every((r) => r["hidden by a peak"] === "no" && r["hidden by terrain"] === "no"));

  // Each listed place inside the photo is a dot on the canvas.
  const inside = rows.filter((r) => Number(r["x px"]) >= 0 && Number(r["x px"]) < W && Number(r["y px"]) >= 0 && Number(r["y px"]) < H);
  assert.ok(inside.length >= 5);
  const patches = await page.evaluate((points) => {
    const ctx = document.querySelector("canvas.viewport").getContext("2d");
    return points.map(([x, y]) => [...ctx.getImageData(Math.round(x) - 1, Math.round(y) - 1, 3, 3).data]);
  }, inside.map((r) => [view.panX + view.zoom * Number(r["x px"]), view.panY + view.zoom * Number(r["y px"])]));
  patches.forEach((patch, k) => {
    const at = (x, y) => {
      const i = 4 * ((y - Math.round(y0) + 1) * 3 + (x - Math.round(x0) + 1));
      return [0, 1, 2].map((c) => patch[i + c]);
    };
    const x0 = view.panX + view.zoom * Number(inside[k]["x px"]);
    const y0 = view.panY + view.zoom * Number(inside[k]["y px"]);
    assert.ok(dotNear(at, x0, y0), `${inside[k].name}: no dot on the canvas at its place`);
  });

  await page.getByText("Show hidden peaks").click();
  const withHidden = parse((await peakList(page)).bytes, { columns: true });
  assert.ok(withHidden.length > rows.length);
  assert.ok(withHidden.some((r) => r["hidden by a peak"] === "yes" || r["hidden by terrain"] === "yes"));

  const geo = await peakList(page, "geojson");
  assert.equal(geo.name, "Gornergrat-peaks.geojson");
  const collection = check(geo.bytes.toString("utf8"));
  assert.equal(collection.type, "FeatureCollection");
  const [viewpoint, ...peaks] = collection.features;
  assert.equal(viewpoint.properties.kind, "viewpoint");
  assert.deepEqual(viewpoint.geometry.coordinates.slice(0, 2).map((v) => Math.round(v * 1e4) / 1e4), [7.7846, 45.9833]);
  assert.equal(peaks.length, withHidden.length);
  peaks.forEach((feature, k) => {
    assert.equal(feature.geometry.type, "Point");
    const [lon, lat] = feature.geometry.coordinates;
    assert.ok(Math.abs(lon) <= 180 && Math.abs(lat) <= 90);
    assert.equal(feature.properties.name, withHidden[k].name);
    assert.ok(Math.abs(feature.properties.x_px - Number(withHidden[k]["x px"])) < 0.06);
  });
});

test("Copy link puts a link on the clipboard that shows the same fitted view in a fresh page", async () => {
  const { page, context, view } = await openPhoto(web, { name: "Gornergrat.jpg", buffer: PHOTO, width: W, height: H });
  await context.grantPermissions(["clipboard-read", "clipboard-write"]);
  // Three markers a few pixels beside their dots: the fit moves the camera off the EXIF view.
  const rows = parse((await peakList(page)).bytes, { columns: true }).sort((a, b) => Number(a["x px"]) - Number(b["x px"]));
  const box = await page.locator("canvas.viewport").boundingBox();
  for (const row of [rows[0], rows[Math.floor(rows.length / 2)], rows[rows.length - 1]]) {
    await page.mouse.click(box.x + view.panX + view.zoom * Number(row["x px"]) + 2, box.y + view.panY + view.zoom * Number(row["y px"]) - 2);
    await page.waitForTimeout(50);
  }
  await page.locator("p.fitinfo").filter({ hasText: "fit: az" }).waitFor();
  const fitted = await viewValues(page);

  await page.getByRole("button", { name: "Copy link", exact: true }).click();
  await page.getByText("Link copied to the clipboard.").waitFor();
  const link = await page.evaluate(() => navigator.clipboard.readText());
  const query = new URL(link).search;
  assert.match(query, /lat=45\.98/);
  assert.doesNotMatch(query, /file=/, "a photo from disk has no address to link to");

  // A fresh page opened with the link, then the same photo.
  const fresh = await web.open(query);
  await fresh.page.locator("p.hint").filter({ hasText: "Hill database: " }).waitFor({ state: "attached" });
  await fresh.page.locator('input[accept="image/*"]').setInputFiles({ name: "Gornergrat.jpg", mimeType: "image/jpeg", buffer: PHOTO });
  await fresh.page.locator("p.status").filter({ hasText: "Gornergrat.jpg — " }).waitFor({ state: "attached" });
  const restored = await viewValues(fresh.page);
  for (const key of Object.keys(fitted)) assert.ok(Math.abs(restored[key] - fitted[key]) < 1e-6, `${key}: ${fitted[key]} then ${restored[key]}`);
});

test("a refused clipboard shows the link to copy by hand; without a photo there is nothing to export", async () => {
  const { page } = await openPhoto(web, { name: "Gornergrat.jpg", buffer: PHOTO, width: W, height: H });
  await page.evaluate(() => {
    Object.defineProperty(navigator, "clipboard", { value: { writeText: () => Promise.reject(new DOMException("denied", "NotAllowedError")) } });
  });
  await page.getByRole("button", { name: "Copy link", exact: true }).click();
  await page.getByText("The browser did not let the page use the clipboard: copy the link below.").waitFor();
  const field = page.getByLabel("Link to this view");
  assert.match(await field.inputValue(), /\?lat=45\.98[0-9]*&lon=7\.78/);

  const empty = await web.open("");
  await empty.page.locator("p.hint").filter({ hasText: "Hill database: " }).waitFor({ state: "attached" });
  for (const name of ["Export image…", "Export peak list…", "Copy link"]) {
    assert.equal(await empty.page.getByRole("button", { name, exact: true }).count(), 0, name);
  }
});

test("a photo with no peaks in view still exports, with the attribution, and the list has its header only", async () => {
  // No position: the viewpoint stays at 0° 0°, where the list has no summit.
  const bare = path.join(work, "bare.jpg");
  writeFileSync(path.join(work, "bare.png"), landscapePng(600, 400));
  execFileSync("convert", [path.join(work, "bare.png"), "-quality", "92", bare]);
  const { page } = await openPhoto(web, { name: "bare.jpg", buffer: readFileSync(bare), width: 600, height: 400 });
  const image = await exported(page, "Export image…");
  await page.getByText("Exported bare-annotated.jpg (browser download): no peaks are in view.").waitFor();
  const [photo, out] = await decode(page, readFileSync(bare), image.bytes);
  assert.deepEqual([out.width, out.height], [600, 400]);
  // The attribution's box darkens the bottom-left corner.
  const at = (img, x, y) => img.data[4 * (y * 600 + x) + 1];
  assert.ok(at(out, 3, 397) < at(photo, 3, 397) - 20);
  assert.ok(Math.abs(at(out, 590, 300) - at(photo, 590, 300)) < 12); // JPEG noise only
  const list = await peakList(page);
  await page.getByText("Exported bare-peaks.csv (browser download): no peaks are in view.").waitFor();
  assert.deepEqual(parse(list.bytes), [HEADER]);
});

test("a photo wider than a JPEG or the browser's canvas takes is offered at the largest size that works", async () => {
  // JPEG stops at 65,535 pixels a side: the strip is a PNG.
  const strip = path.join(work, "strip.png");
  writeFileSync(strip, png(70000, 60, (x, y) => [100 + (x % 100), 140, 200 - y]));
  execFileSync("exiftool", ["-q", "-q", "-overwrite_original", ...GORNERGRAT, strip]);
  const { page } = await openPhoto(web, { name: "strip.png", buffer: readFileSync(strip), width: 70000, height: 60 });
  await page.getByRole("button", { name: "Export image…", exact: true }).click();
  await page.getByText("This photo (70000×60 px) is larger than a JPEG can be (65,500 px a side); the largest image it can export is 65500×56 px.").waitFor();
  const image = await exported(page, "Export at 65500×56 px");
  assert.equal(image.name, "strip-annotated.jpg");
  const size = execFileSync("exiftool", ["-s3", "-ImageSize", image.file]).toString().trim();
  assert.equal(size, "65500x56");
  assert.match(jpegComment(image.bytes), /^tarnik: /);
});
