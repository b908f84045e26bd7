// The desktop window's downloads and clipboard, run by the probe build in its isolated world (the
// page's DOM, outside its script policy) once the page shows its hill-database line, with the
// photo named on the command line: presses "Export peak list…" twice, "Export image…" and "Copy
// link", and reports the page's export line after each (and the link field, if one is shown).
if (window.probeStarted) return "probe: again";
window.probeStarted = true;
const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const text = (selector) => document.querySelector(selector)?.textContent ?? "";
const until = async (ready, ms) => {
    for (let waited = 0; !ready() && waited < ms; waited += 50) await pause(50);
    return ready();
};
if (!(await until(() => text("p.status").includes(" — "), 20000)))
    return "probe: status " + text("p.status");
await pause(300);
const lines = [];
const press = async (name) => {
    const button = [...document.querySelectorAll("button")].find((b) => b.textContent === name);
    if (!button) return false;
    const before = text("p.export-line");
    button.click();
    await until(() => text("p.export-line") !== before && text("p.export-line") !== "Exporting…", 10000);
    lines.push("probe: export " + text("p.export-line"));
    // The same line twice in a row must still be told apart.
    await pause(200);
    return true;
};
for (const name of ["Export peak list…", "Export peak list…", "Export image…"])
    if (!(await press(name))) return lines.join("\n") + "\nprobe: no button " + name;

// The clipboard wants a real click: the test clicks where the probe says the button is, and the
// probe waits for what the page says then (the position goes out on the console, which the
// probe build writes to stderr). Without a click in time, a script's click stands in.
const copy = [...document.querySelectorAll("button")].find((b) => b.textContent === "Copy link");
if (!copy) return lines.join("\n") + "\nprobe: no button Copy link";
copy.scrollIntoView({ block: "center" });
await pause(200);
const box = copy.getBoundingClientRect();
const before = text("p.export-line");
const clicked = new Promise((resolve) => copy.addEventListener("click", resolve, { once: true }));
console.log("probe: copy link at " + Math.round(box.x + box.width / 2) + " " + Math.round(box.y + box.height / 2));
const real = await Promise.race([clicked.then(() => true), pause(15000).then(() => false)]);
if (!real) copy.click();
await until(() => text("p.export-line") !== before, 5000);
lines.push("probe: " + (real ? "real click" : "script click") + " export " + text("p.export-line"));
const field = document.querySelector('input[aria-label="Link to this view"]');
if (field) lines.push("probe: link field " + field.value);
return lines.join("\n");
