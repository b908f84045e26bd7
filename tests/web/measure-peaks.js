// Prints the figure of online peaks in headless Chromium (a figure, not a test; make bench runs
// it): 20,000 summits made up within 150 km of the Gornergrat, answered by a local server like
// the Overpass API, joined to the shipped list and the view computed again. The page logs each
// join's time; the first comes over the network, the others from the store after Forget.
//   node tests/web/measure-peaks.js
import { budgetLine, landscapePage, median } from "./measure.js";
import { overpassServer, pointAt } from "./overpass.js";

const COUNT = 20000;
const BUDGET_MS = 50;
let seed = 21;
const random = () => ((seed = (seed * 1103515245 + 12345) % 2147483648) / 2147483648);
const summits = Array.from({ length: COUNT }, (_, i) => ({
  ...pointAt(45.9833, 7.7846, random() * 360, 2000 + random() * 148000),
  name: `Cima ${i}`,
  ele: String(Math.round(1500 + random() * 3000)),
}));
const server = await overpassServer(summits);
const { page, close } = await landscapePage({ query: `?peaks=${encodeURIComponent(server.url)}`, widenPolicy: true });
const times = [];
page.on("console", (m) => {
  const found = /^Peaks joined: (\d+) summits in ([\d.]+) ms$/.exec(m.text());
  if (found) times.push(Number(found[2]));
});
const fetchButton = page.getByRole("button", { name: /^Fetch peaks for this view from / });
for (let run = 0; run < 6; run++) {
  await fetchButton.click();
  await page.locator("p.hint").filter({ hasText: "from OpenStreetMap" }).first().waitFor({ timeout: 120000 });
  while (times.length <= run) await page.waitForTimeout(20);
  await page.getByRole("button", { name: "Forget online peaks" }).click();
  await fetchButton.waitFor();
}
const stored = times.slice(1);
const figure = median(stored);
console.log(budgetLine(
  `joining ${COUNT} fetched summits to the shipped list and computing the view again: median ${figure.toFixed(1)} ms (min ${Math.min(...stored).toFixed(1)}, max ${Math.max(...stored).toFixed(1)}, ${stored.length} runs; the first, after the network: ${times[0].toFixed(1)} ms)`,
  figure < BUDGET_MS, `< ${BUDGET_MS} ms`));
await close();
await server.stop();
