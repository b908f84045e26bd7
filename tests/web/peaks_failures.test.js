// Online peaks that do not come (the scene is peaks-scene.js): a local server answering like a
// busy, broken or silent Overpass API server, and no server at all. Each failure says what
// happened, the offer stays, and the list stays as it was.

import { test } from "node:test";
import assert from "node:assert/strict";
import { overpassServer } from "./overpass.js";
import { JOINED, SUMMITS, dbLine, fetchButton, openWithPhoto, peaksLine } from "./peaks-scene.js";

test("Each failure says what happened and leaves the list as it was", async () => {
  const server = await overpassServer(SUMMITS);
  const host = new URL(server.url).host;
  const cases = [
    { plan: ["busy429", "busy429"], line: `Peaks: ${host} is too busy (HTTP 429), also when asked again; try again later` },
    { plan: ["busy504", "busy504"], line: `Peaks: ${host} is too busy (HTTP 504), also when asked again; try again later` },
    { plan: ["malformed"], line: `Peaks: the answer from ${host} is not the JSON of an Overpass API server` },
    { plan: ["page200"], line: `Peaks: ${host} sent a web page instead of an answer` },
    { plan: ["remark"], line: `Peaks: ${host} could not finish the query (runtime error: Query timed out in "query" at line 3 after 61 seconds.)` },
    { plan: ["huge"], line: `Peaks: the answer from ${host} is larger than 32 MB and was not used` },
    { plan: ["hugeLength"], line: `Peaks: the answer from ${host} is larger than 32 MB and was not used` },
    { plan: ["html400"], line: `Peaks: ${host} answered HTTP 400` },
  ];
  try {
    const { page } = await openWithPhoto(server);
    for (const { plan, line } of cases) {
      server.plan.splice(0, server.plan.length, ...plan);
      await fetchButton(page).click();
      await peaksLine(page).filter({ hasText: line }).waitFor({ timeout: 40000 });
      assert.equal(await page.locator("p.status").innerText(), line);
      assert.equal(await dbLine(page).innerText(), "Hill database: 9316 peaks", plan.join());
      await fetchButton(page).waitFor(); // offered again
    }

    // Busy once: asked again after the second its Retry-After names, and the summits come.
    server.plan.splice(0, server.plan.length, "busy429");
    const before = server.requests.length;
    await fetchButton(page).click();
    await dbLine(page).filter({ hasText: `+ ${JOINED} from OpenStreetMap` }).waitFor({ timeout: 20000 });
    assert.ok(server.requests.length - before >= 5);
    assert.equal(server.requests[before], server.requests[before + 1], "the same area asked again");
    const waited = server.times[before + 1] - server.times[before];
    assert.ok(waited >= 950 && waited < 10000, `waited ${waited} ms`);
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
