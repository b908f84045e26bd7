// Terrain fetched from a tile server of the test's own: see fetch-scene.js.

import { test } from "node:test";
import { sourceFieldAndSwitch } from "./fetch-scene.js";

test("the source field, its faults, the switch that is remembered and a source the page's policy allows only after a reload", () => sourceFieldAndSwitch());
