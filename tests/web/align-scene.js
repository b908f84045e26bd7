// Photos of the made-up Alpine relief taken with a known camera, rendered natively together with
// the relief's tiles by tarnik-scene-photo (tests/generators/scene_photo.cpp), for the page's
// alignment tests and figures; tagged by exiftool as a phone would tag them (position, a heading,
// the focal length).

import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, readdirSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";

const here = path.dirname(fileURLToPath(import.meta.url));
const GENERATOR = process.env.TARNIK_SCENE_PHOTO ?? path.resolve(here, "../../build/native/tests/tarnik-scene-photo");

// The camera the scenes are taken with: degrees and millimetres (35 mm equivalent).
export const TRUTH = { az: 250, focal: 35, pitch: 3, roll: 1.5 };

// Renders the scene (`look`: "clouds", "tree", "snow", "haze", "night") of width × height pixels
// with the camera `truth`. Returns the viewpoint { lat, lon, height }, the tile files' paths and
// the rendered photo's path (a JPEG without tags).
export function renderScene({ width = 1500, height = 1000, truth = TRUTH, look = [] } = {}) {
  const dir = mkdtempSync(path.join(tmpdir(), "tarnik-align-"));
  const args = [dir, "--az", truth.az, "--focal", truth.focal, "--pitch", truth.pitch, "--roll", truth.roll,
    "--width", width, "--height", height, ...(look.length ? ["--look", look.join(",")] : [])].map(String);
  const printed = execFileSync(GENERATOR, args, { encoding: "utf8" });
  const view = Object.fromEntries(printed.trim().split("\n").map((l) => l.split(" ")).map(([k, v]) => [k, Number(v)]));
  const tileDir = path.join(dir, "tiles");
  const tiles = readdirSync(tileDir).filter((n) => n.endsWith(".hgt")).sort().map((n) => path.join(tileDir, n));
  return { dir, view, tiles, photo: path.join(dir, "scene.jpg"), width, height };
}

// exiftool's arguments for a phone's tags at `view`, looking towards `az` with a `focal` lens.
export function phoneTags(view, az, focal) {
  return [
    `-GPSLatitude=${view.lat}`, "-GPSLatitudeRef=N", `-GPSLongitude=${view.lon}`, "-GPSLongitudeRef=E",
    `-GPSAltitude=${view.height}`, "-GPSAltitudeRef#=0", `-GPSImgDirection=${az}`, "-GPSImgDirectionRef=T",
    `-FocalLengthIn35mmFormat=${focal}`,
  ];
}

// The image file `source` (any format ImageMagick reads) as a JPEG with exiftool's `tags`.
export function taggedJpeg(source, tags, quality = 92) {
  const target = path.join(mkdtempSync(path.join(tmpdir(), "tarnik-align-photo-")), "photo.jpg");
  execFileSync("convert", [source, "-quality", String(quality), target]);
  if (tags.length) execFileSync("exiftool", ["-q", "-q", "-overwrite_original", ...tags, target]);
  return readFileSync(target);
}
