// Photos made by the tests: PNGs encoded here (colour can encode position, since PNG is
// lossless), JPEGs converted from them by ImageMagick and tagged by exiftool, and broken files.

import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { deflateSync } from "node:zlib";

const CRC_TABLE = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});

export function crc32(bytes) {
  let c = 0xffffffff;
  for (const b of bytes) c = CRC_TABLE[(c ^ b) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

function chunk(type, data) {
  const head = Buffer.alloc(8);
  head.writeUInt32BE(data.length, 0);
  head.write(type, 4, "latin1");
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(Buffer.concat([head.subarray(4), data])), 0);
  return Buffer.concat([head, data, crc]);
}

function ihdr(width, height) {
  const data = Buffer.alloc(13);
  data.writeUInt32BE(width, 0);
  data.writeUInt32BE(height, 4);
  data[8] = 8; // bits per sample
  data[9] = 2; // RGB
  return chunk("IHDR", data);
}

const SIGNATURE = Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);

// An RGB PNG whose pixel (x, y) has the colour pixel(x, y) = [r, g, b].
export function png(width, height, pixel) {
  const rows = Buffer.alloc((width * 3 + 1) * height);
  for (let y = 0; y < height; y++) {
    const row = y * (width * 3 + 1);
    for (let x = 0; x < width; x++) rows.set(pixel(x, y), row + 1 + x * 3);
  }
  return Buffer.concat([SIGNATURE, ihdr(width, height), chunk("IDAT", deflateSync(rows)), chunk("IEND", Buffer.alloc(0))]);
}

// Red encodes x and green y, in steps of `cell` pixels, so that a pixel read from the canvas tells
// which part of the photo is drawn there.
export function positionPng(width, height, cell = 4) {
  return png(width, height, (x, y) => [Math.floor(x / cell) % 256, Math.floor(y / cell) % 256, 128]);
}

// A PNG that claims 60000 × 60000 pixels and carries a few rows: too large to decode.
export function oversizedPng() {
  return Buffer.concat([SIGNATURE, ihdr(60000, 60000), chunk("IDAT", deflateSync(Buffer.alloc(1000))), chunk("IEND", Buffer.alloc(0))]);
}

// exiftool's arguments for a photo taken on the Gornergrat above Zermatt looking west, 28 mm.
export const GORNERGRAT = [
  "-GPSLatitude=45.9833", "-GPSLatitudeRef=N", "-GPSLongitude=7.7846", "-GPSLongitudeRef=E",
  "-GPSAltitude=3089", "-GPSAltitudeRef#=0", "-GPSImgDirection=265", "-GPSImgDirectionRef=T",
  "-FocalLengthIn35mmFormat=28",
];

const work = mkdtempSync(path.join(tmpdir(), "tarnik-photos-"));

// A JPEG of `pngBytes`, with exiftool's arguments (e.g. "-GPSLatitude=45.98") applied.
export function jpeg(pngBytes, tags = [], name = "photo") {
  const source = path.join(work, `${name}.png`);
  const target = path.join(work, `${name}.jpg`);
  writeFileSync(source, pngBytes);
  execFileSync("convert", [source, "-quality", "92", target]);
  if (tags.length) execFileSync("exiftool", ["-q", "-q", "-overwrite_original", ...tags, target]);
  return readFileSync(target);
}

// The view comment of a JPEG, or null.
export function jpegComment(bytes) {
  for (let at = 2; at + 4 <= bytes.length && bytes[at] === 0xff; ) {
    const marker = bytes[at + 1];
    if (marker === 0xda || marker === 0xd9) break;
    const length = bytes.readUInt16BE(at + 2);
    if (marker === 0xfe) return bytes.subarray(at + 4, at + 2 + length).toString("utf8");
    at += 2 + length;
  }
  return null;
}

// Offset of a JPEG's start of scan.
export function startOfScan(bytes) {
  for (let at = 2; at + 4 <= bytes.length && bytes[at] === 0xff; at += 2 + bytes.readUInt16BE(at + 2)) {
    if (bytes[at + 1] === 0xda) return at;
  }
  return -1;
}

// A rendered mountain landscape: sky, two ridges of snowy peaks and a green foreground.
export function landscapePng(width = 1200, height = 800) {
  const ridge = (x, base, peaks) =>
    base - peaks.reduce((top, [cx, h, w]) => Math.max(top, h * Math.max(0, 1 - Math.abs(x - cx) / w)), 0);
  const far = (x) => ridge(x, height * 0.55, [[0.12, 170, 0.1], [0.3, 240, 0.12], [0.52, 300, 0.14], [0.7, 210, 0.1], [0.9, 260, 0.12]].map(([c, h, w]) => [c * width, h, w * width]));
  const near = (x) => ridge(x, height * 0.72, [[0.2, 110, 0.2], [0.62, 150, 0.22], [0.95, 90, 0.15]].map(([c, h, w]) => [c * width, h, w * width]));
  return png(width, height, (x, y) => {
    const jitter = ((x * 7919 + y * 104729) % 13) - 6;
    if (y < far(x)) {
      const t = y / height;
      return [110 + 90 * t, 160 + 70 * t, 235].map((v) => Math.min(255, v + jitter / 3));
    }
    if (y < near(x)) {
      const snow = y < far(x) + 40 + 15 * Math.sin(x / 23);
      return (snow ? [240, 244, 250] : [120, 124, 132]).map((v) => v + jitter);
    }
    if (y < height * 0.8 + 10 * Math.sin(x / 60)) return [80 + jitter, 92 + jitter, 86];
    return [70 + jitter, 120 + jitter, 60];
  });
}
