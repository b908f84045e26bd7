import init from "./probe.js";
window.effectLog = [];
window.probe = await init();
