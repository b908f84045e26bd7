// Starts the interface module. A file of its own because the page's policy allows no inline script.
import init from "./tarnik.js";

init();
