// Terrain fetched from a tile server of the test's own: see fetch-scene.js.

import { test } from "node:test";
import { serverGoneAndCancel } from "./fetch-scene.js";

test("the server gone in the middle of a fetch, and Cancel, keep the tiles that arrived", () => serverGoneAndCancel());
