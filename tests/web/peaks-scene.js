// The scene the online-peaks tests share (peaks*.test.js, a few tests a file, so that each file
// stays within the runner's time): a photo tagged here with a made-up viewpoint far from the
// shipped list's summits, and summits made up around it (names in Latin, Japanese, Hebrew and
// Arabic script) that a local server answering like the Overpass API (overpass.js) serves. The
// page is served as the desktop window serves it: its policy allows the origin its `peaks`
// parameter names.

import { useWeb } from "./harness.js";
import { jpeg, landscapePng } from "./images.js";
import { pointAt } from "./overpass.js";

// Far from the Alps, the Apennines and Nepal: the shipped list has nothing here.
export const VIEW = { lat: 47.4, lon: -121.4, height: 1500, az: 90, focal: 35 };
const WIDTH = 1200;
const HEIGHT = 800;

// Summits in front of the camera. The first stands straight ahead at the camera's own elevation
// angle (its height makes up for the Earth's curvature), so that it is drawn at the photo's centre.
const placed = [
  { name: "Centre Peak", az: 90, distance: 10000, ele: "1507" },
  { name: "雪山", az: 80, distance: 15000, ele: "2600" },
  { name: "הר השלג", az: 100, distance: 12000, ele: "2400 m" },
  { name: "جبل الثلج", az: 72, distance: 20000, ele: "2900" },
  { name: "Mount Feet", az: 108, distance: 18000, ele: "8,202 ft" },
  { name: "Cinder Cone", az: 84, distance: 9000, ele: "1900", natural: "volcano" },
  { name: "Pic sans hauteur", az: 95, distance: 11000 },
];
export const SUMMITS = placed.map((s) => ({
  ...pointAt(VIEW.lat, VIEW.lon, s.az, s.distance), name: s.name, ele: s.ele, natural: s.natural,
}));
// Those with a usable height.
export const JOINED = 6;

const photo = jpeg(landscapePng(WIDTH, HEIGHT), [
  `-GPSLatitude=${VIEW.lat}`, "-GPSLatitudeRef=N", `-GPSLongitude=${-VIEW.lon}`, "-GPSLongitudeRef=W",
  `-GPSAltitude=${VIEW.height}`, "-GPSAltitudeRef#=0", `-GPSImgDirection=${VIEW.az}`, "-GPSImgDirectionRef=T",
  `-FocalLengthIn35mmFormat=${VIEW.focal}`,
], "cascades");

export const web = useWeb({ widenPolicy: true });

export const dbLine = (page) => page.locator("p.hint").filter({ hasText: "Hill database" });
export const peaksLine = (page) => page.locator("p.peaks-line");
export const fetchButton = (page) => page.getByRole("button", { name: /^Fetch peaks for this view from / });
export const withSource = (server) => `?peaks=${encodeURIComponent(server.url)}`;

// The page with `server` as its peak source and the photo loaded.
export async function openWithPhoto(server, options = {}) {
  const session = await web.open(withSource(server), options);
  await loadPhoto(session.page);
  return session;
}

export async function loadPhoto(page) {
  await dbLine(page).filter({ hasText: "peaks" }).waitFor();
  await page.locator('input[accept="image/*"]').setInputFiles({ name: "cascades.jpg", mimeType: "image/jpeg", buffer: photo });
  await page.locator("div.canvasstatus").filter({ hasText: "cascades.jpg — " }).waitFor({ timeout: 15000 });
  await page.waitForTimeout(250);
}

// The canvas's centre on the screen: where the summit straight ahead is drawn.
export async function canvasCentre(page) {
  const box = await page.locator("canvas.viewport").boundingBox();
  return { x: box.x + box.width / 2, y: box.y + box.height / 2 };
}
