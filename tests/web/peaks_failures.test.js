// Online peaks that do not come: a local server answering like a busy, broken or silent Overpass
// API server, and no server at all. Each failure says what happened, the offer stays, and the
// list stays as it was.

import { test } from "node:test";
import assert from "node:assert/strict";
import { useWeb } from "./harness.js";
import { jpeg, landscapePng } from "./images.js";
import { overpassServer, pointAt } from "./overpass.js";


// Far from the Alps, the Apennines and Nepal: the shipped list has nothing here.
const VIEW = { lat: 47.4, lon: -121.4, height: 1500, az: 90, focal: 35 };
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
const SUMMITS = placed.map((s) => ({ ...pointAt(VIEW.lat, VIEW.lon, s.az, s.distance), name: s.name, ele: s.ele, natural: s.natural }));
const JOINED = 6;

const photo = jpeg(landscapePng(WIDTH, HEIGHT), [
  `-GPSLatitude=${VIEW.lat}`, "-GPSLatitudeRef=N", `-GPSLongitude=${-VIEW.lon}`, "-GPSLongitudeRef=W",
  `-GPSAltitude=${VIEW.height}`, "-GPSAltitudeRef#=0", `-GPSImgDirection=${VIEW.az}`, "-GPSImgDirectionRef=T",
  `-FocalLengthIn35mmFormat=${VIEW.focal}`,
], "cascades");

const web = useWeb();

// The page as a host serves it that allows the source the URL names (the desktop window does the
// same): its policy's connect-src gains the test server's origin. Chromium takes a page so
// served for one from the internet, which needs the user's leave to reach this machine's
// loopback address: given here.
async function widenPolicy(context, source) {
  await context.grantPermissions(["local-network-access"]);
  const origin = new URL(source).origin;
  await context.route(/index\.html/, async (route) => {
    const response = await route.fetch();
    const html = (await response.text()).replace(/(connect-src [^;"]*)/, `$1 ${origin}`);
    await route.fulfill({ response, body: html });
  });
}

const dbLine = (page) => page.locator("p.hint").filter({ hasText: "Hill database" });
const peaksLine = (page) => page.locator("p.peaks-line");
const fetchButton = (page) => page.getByRole("button", { name: /^Fetch peaks for this view from / });

async function openWithPhoto(server, options = {}) {
  const session = await web.open(`?peaks=${encodeURIComponent(server.url)}`, {
    ...options,
    route: (context) => widenPolicy(context, server.url),
  });
  await loadPhoto(session.page);
  return session;
}

async function loadPhoto(page) {
  await dbLine(page).filter({ hasText: "peaks" }).waitFor();
  await page.locator('input[accept="image/*"]').setInputFiles({ name: "cascades.jpg", mimeType: "image/jpeg", buffer: photo });
  await page.locator("div.canvasstatus").filter({ hasText: "cascades.jpg — " }).waitFor({ timeout: 15000 });
  await page.waitForTimeout(250);
}

test("Each failure says what happened and leaves the list as it was", async () => {
  const server = await overpassServer(SUMMITS);
  const host = new URL(server.url).host;
  const cases = [
    { plan: ["busy429", "busy429"], line: `Peaks: ${host} is too busy (HTTP 429), also when asked again; try again later` },
    { plan: ["busy504", "busy504"], line: `Peaks: ${host} is too busy (HTTP 504), also when asked again; try again later` },
    { plan: ["malformed"], line: `Peaks: the answer from ${host} is not the JSON of an Overpass API server` },
    { plan: ["remark"], line: `Peaks: ${host} could not finish the query (runtime error: Query timed out in "query" at line 3 after 61 seconds.)` },
    { plan: ["huge"], line: `Peaks: the answer from ${host} is larger than 32 MB and was not used` },
    { plan: ["html400"], line: `Peaks: ${host} answered HTTP 400` },
  ];
  try {
    const { page } = await openWithPhoto(server);
    for (const { plan, line } of cases) {
      server.plan.splice(0, server.plan.length, ...plan);
      await fetchButton(page).click();
      await peaksLine(page).filter({ hasText: line }).waitFor({ timeout: 20000 });
      assert.equal(await page.locator("p.status").innerText(), line);
      assert.equal(await dbLine(page).innerText(), "Hill database: 9316 peaks", plan.join());
      await fetchButton(page).waitFor(); // offered again
    }

    // Busy once: asked again after the wait the server names, and the summits come.
    server.plan.splice(0, server.plan.length, "busy429");
    const before = server.requests.length;
    await fetchButton(page).click();
    await dbLine(page).filter({ hasText: `+ ${JOINED} from OpenStreetMap` }).waitFor({ timeout: 20000 });
    assert.ok(server.requests.length - before >= 5);
  } finally {
    await server.stop();
  }
});

test("No server, and no answer in time", async () => {
  const server = await overpassServer(SUMMITS);
  const host = new URL(server.url).host;
  const { page } = await openWithPhoto(server);
  // The timeout first: the page's clock runs past the wait while the server keeps silent.
  server.plan.push("hang");
  await page.clock.install();
  await fetchButton(page).click();
  await peaksLine(page).filter({ hasText: "Fetching peaks: 0 of" }).waitFor();
  await page.clock.runFor(91000);
  await peaksLine(page).filter({ hasText: `Peaks: no answer from ${host} within 90 s` }).waitFor({ timeout: 20000 });

  await server.stop();
  await fetchButton(page).click();
  await peaksLine(page).filter({ hasText: `Peaks: no connection to ${host} (offline?)` }).waitFor({ timeout: 20000 });
  assert.equal(await dbLine(page).innerText(), "Hill database: 9316 peaks");
});
