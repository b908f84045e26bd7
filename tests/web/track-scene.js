// A made-up scene for the track tests: a hiker's photo taken on the track, looking west from a
// knoll in the Loire valley (no summit of the shipped list anywhere near). West of the knoll the
// ground falls to a plain; a north-south ridge 4 km out hides a valley behind it; a mountain 10 km
// out shows its top above the ridge. The track comes from 1.5 km behind the camera, passes
// through the viewpoint, crosses the plain, the ridge and the valley, and climbs the mountain.
// Everything here is drawn from one height function: the tile, the GPX file and the photo.

import { hgt } from "./tiles.js";
import { png } from "./images.js";

const RAD = Math.PI / 180;
const RADIUS = 6371000;

export const VIEW = { lat: 47.2, lon: 1.2, ground: 1600, height: 1602, az: 265, focal: 28 };
export const WIDTH = 1500;
export const HEIGHT = 1000;
export const SCALE = (VIEW.focal * WIDTH) / 36; // image pixels per unit of the rectilinear plane
export const TILE_NAME = "N47E001.hgt";

const eastOf = (lon) => (lon - VIEW.lon) * RAD * RADIUS * Math.cos(VIEW.lat * RAD);
const northOf = (lat) => (lat - VIEW.lat) * RAD * RADIUS;
const latAt = (north) => VIEW.lat + north / (RAD * RADIUS);
const lonAt = (east) => VIEW.lon + east / (RAD * RADIUS * Math.cos(VIEW.lat * RAD));

const clamp = (v, lo, hi) => Math.min(hi, Math.max(lo, v));
const RIDGE_E = -4000; // the crest, metres east (that is, 4 km west)
const SUMMIT = { e: -10000, n: -1400, top: 3200, radius: 4000 };

// Metres above sea level at (east, north) metres from the viewpoint.
export function heightAt(e, n) {
  // 1600 m from the viewpoint east; westwards a slope down to the plain 2 km out, steep at first.
  const knoll = 1300 + 300 * (1 + clamp(e, -2000, 0) / 2000) ** 2;
  const ridge = Math.abs(n) < 3000 ? 2100 - 800 * Math.min(1, Math.abs(e - RIDGE_E) / 400) : 0;
  const r = Math.hypot(e - SUMMIT.e, n - SUMMIT.n);
  const mountain = SUMMIT.top - ((SUMMIT.top - 1300) * r) / SUMMIT.radius;
  return Math.max(knoll, ridge, mountain);
}

export const tileBytes = () => hgt(47, 1, (lat, lon) => heightAt(eastOf(lon), northOf(lat)));

// The track's corners (east, north metres).
const CORNERS = [
  [1500, -200], [0, 0], [-1500, 150], [-3600, 450], [-4000, 900], [-4400, 1300], [-6500, 900],
  [-7500, -300], [SUMMIT.e, SUMMIT.n],
];
const SPEED = 1.2; // metres a second
export const START = Date.UTC(2024, 6, 14, 8, 0, 0) / 1000; // seconds

// The track's points: { e, n, along, ground, ele, time }, one every `step` metres of the walk,
// with GPS heights off by up to ±11 m. `wander` metres: how far the recorded places stray either
// side of the walk, slowly over tens of seconds as a phone's do (0: on it).
export function trackPoints({ step = 20, wander = 0 } = {}) {
  const points = [];
  let along = 0;
  for (let c = 0; c + 1 < CORNERS.length; c++) {
    const [e0, n0] = CORNERS[c];
    const [e1, n1] = CORNERS[c + 1];
    const length = Math.hypot(e1 - e0, n1 - n0);
    for (let d = 0; d < length; d += step) {
      const i = points.length;
      const e = e0 + ((e1 - e0) * d) / length + wander * (0.7 * Math.sin(i * 0.011) + 0.3 * Math.sin(i * 0.07));
      const n = n0 + ((n1 - n0) * d) / length + wander * (0.7 * Math.cos(i * 0.013) + 0.3 * Math.sin(i * 0.05));
      const noise = 8 * Math.sin(i * 1.7) + 3 * Math.sin(i * 0.37);
      const ground = heightAt(e, n);
      points.push({ e, n, along: along + d, ground, ele: ground + 2 + noise, time: START + (along + d) / SPEED });
    }
    along += length;
  }
  return points;
}

// A phone's recording of the walk: one point a second, straying a few metres.
export const recordedHike = () => trackPoints({ step: SPEED, wander: 4 });

// The viewpoint's place along the track, and when the hiker was there.
export const VIEW_ALONG = Math.hypot(1500, 200);
export const VIEW_TIME = START + VIEW_ALONG / SPEED;

const iso = (seconds) => new Date(seconds * 1000).toISOString().replace(".000Z", "Z");

// A GPX file of the points; `edit(point, i)` may change a point's text fields first ({ lat, lon,
// ele, time } as strings, null to leave out).
export function gpx(points, edit = () => {}) {
  const body = points.map((p, i) => {
    const fields = { lat: latAt(p.n).toFixed(7), lon: lonAt(p.e).toFixed(7), ele: p.ele.toFixed(1), time: iso(p.time) };
    edit(fields, i);
    const ele = fields.ele === null ? "" : `<ele>${fields.ele}</ele>`;
    const time = fields.time === null ? "" : `<time>${fields.time}</time>`;
    return `<trkpt lat="${fields.lat}" lon="${fields.lon}">${ele}${time}</trkpt>`;
  });
  return Buffer.from(`<?xml version="1.0"?>\n<gpx version="1.1" creator="tarnik tests"><trk><trkseg>\n${body.join("\n")}\n</trkseg></trk></gpx>\n`);
}

// A point's direction from the eye: azimuth and elevation angle in degrees (with the Earth's
// curvature; refraction is left out, a fraction of a pixel here).
export function direction({ e, n }, height) {
  const d = Math.hypot(e, n);
  const azimuth = (Math.atan2(e, n) / RAD + 360) % 360;
  const elevation = Math.atan2(height - VIEW.height - (d * d) / (2 * RADIUS), d) / RAD;
  return { azimuth, elevation, distance: d };
}

// Image place (pixels from the centre) of a direction, for the photo's level camera.
export function imagePlace({ azimuth, elevation }) {
  const delta = (azimuth - VIEW.az) * RAD;
  return { x: SCALE * Math.tan(delta), y: (-SCALE * Math.tan(elevation * RAD)) / Math.cos(delta) };
}

// Whether terrain covers a point of the track: the highest terrain angle nearer than it (up to
// 300 m before it, as the page tests) rises above the point's own.
export function covered(point, height) {
  const own = direction(point, height);
  const d = own.distance;
  for (let s = 30; s < d - 300; s += 10) {
    const e = (point.e * s) / d;
    const n = (point.n * s) / d;
    if (direction({ e, n }, heightAt(e, n)).elevation > own.elevation + 0.03) return true;
  }
  return false;
}

// The photo: sky above the terrain's skyline, rock and meadow below, in warm colours that are
// neither the track's red nor its blue.
export function photo() {
  const tops = Array.from({ length: WIDTH }, (_, x) => {
    const azimuth = VIEW.az + Math.atan((x + 0.5 - WIDTH / 2) / SCALE) / RAD;
    let highest = -90;
    for (let d = 40; d < 20000; d += 40) {
      const e = d * Math.sin(azimuth * RAD);
      const n = d * Math.cos(azimuth * RAD);
      highest = Math.max(highest, direction({ e, n }, heightAt(e, n)).elevation);
    }
    return HEIGHT / 2 + imagePlace({ azimuth, elevation: highest }).y;
  });
  return png(WIDTH, HEIGHT, (x, y) => {
    const jitter = ((x * 7919 + y * 104729) % 13) - 6;
    const t = y / HEIGHT;
    if (y + 0.5 < tops[x]) return [236 - 20 * t, 214 - 30 * t, 180 - 40 * t].map((v) => v + jitter / 3);
    if (y < tops[x] + 30) return [150 + jitter, 142 + jitter, 126 + jitter];
    return [118 + jitter, 110 + jitter, 74 + jitter];
  });
}
