// The desktop window's terrain fetch, run by the probe build in its isolated world (the page's DOM
// and storage, outside its script policy) once the page shows its hill-database line, with
// `argument` the tile server's address template and the photo named on the command line. What
// it does depends on where the page is:
// - no source stored: types the template into the Terrain source field as a user would and
//   reports the status line (the page asks for a reload, which a restart of the window is);
// - the source stored but not yet in the address: nothing (the page reloads itself with
//   ?terrain=, and the probe runs again);
// - with ?terrain=: waits for the coverage line, gives the cache a moment to bring back what it
//   holds, presses the "Fetch terrain" button if one is still offered, and reports the offer,
//   coverage, status and the page's connect-src.
// Once a page: the probe starts a script at each finished load, and a page that reloads itself
// early can get two.
if (window.probeStarted) return "probe: stage again";
window.probeStarted = true;
const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const text = (selector) => document.querySelector(selector)?.textContent ?? "";
const until = async (ready, ms) => {
    for (let waited = 0; !ready() && waited < ms; waited += 50) await pause(50);
    return ready();
};
const offer = () => [...document.querySelectorAll("button")].find((b) => b.textContent.startsWith("Fetch terrain"));

if (!(await until(() => text("p.status") !== "No image loaded", 20000)))
    return "probe: stage none\nprobe: status " + text("p.status");
if (!new URL(location.href).searchParams.has("terrain")) {
    if (localStorage.getItem("tarnik-terrain-source") === argument) return "probe: stage waiting for the page's reload";
    const field = [...document.querySelectorAll("label")].find((l) => l.textContent.startsWith("Terrain source"))?.querySelector("input");
    if (!field) return "probe: stage field\nprobe: status no Terrain source field";
    field.focus();
    field.value = argument;
    field.dispatchEvent(new Event("change", { bubbles: true }));
    await until(() => text("p.status").startsWith("Terrain source"), 5000);
    return "probe: stage field\nprobe: status " + text("p.status");
}

await until(() => text("p.coverage") !== "", 20000);
// Tiles the cache holds come back without a click; give them time to settle.
await until(() => /^Terrain: (\d+) of \1 cells/.test(text("p.coverage")), 5000);
const button = offer();
const offered = button ? button.textContent : "none";
const before = "probe: before " + JSON.stringify({
    buttons: [...document.querySelectorAll("aside button")].map((b) => b.textContent),
    fetching: text(".fetching"),
    automatic: [...document.querySelectorAll("label")].find((l) => l.textContent.startsWith("Fetch terrain automatically"))?.querySelector("input")?.checked,
    status: text("p.status"),
});
if (button) {
    button.click();
    await until(() => text("p.status").startsWith("Fetched terrain"), 120000);
    await pause(500);
}
const policy = document.querySelector('meta[http-equiv="Content-Security-Policy"]')?.content ?? "";
return before + "\nprobe: stage fetch\nprobe: offer " + offered + "\nprobe: coverage " + text("p.coverage") +
    "\nprobe: status " + text("p.status") + "\nprobe: connect-src " + (/connect-src ([^;]*)/.exec(policy)?.[1] ?? "");
