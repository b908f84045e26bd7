// Terrain fetched from a tile server of the test's own: see fetch-scene.js.

import { test } from "node:test";
import { hoverOverMissing } from "./fetch-scene.js";

test("a peak behind a missing cell keeps its dot and its hover says terrain is unknown on the way", () => hoverOverMissing());
