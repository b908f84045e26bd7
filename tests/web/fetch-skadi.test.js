// Terrain fetched from a tile server of the test's own: see fetch-scene.js.

import { test } from "node:test";
import { LAYOUTS, fetchFailures, fetchFlow } from "./fetch-scene.js";

test("nothing is fetched before the user asks; the fetch fills the view and says what is missing (skadi)", () => fetchFlow(LAYOUTS[0]));

test("each failure has its own message, loses nothing that arrived, and a retry asks only for what is missing (skadi)", () => fetchFailures(LAYOUTS[0]));
