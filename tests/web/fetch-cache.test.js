// Terrain fetched from a tile server of the test's own: see fetch-scene.js.

import { test } from "node:test";
import { cacheAfterReload } from "./fetch-scene.js";

test("fetched tiles come back from the cache after a reload without the server, until cleared", () => cacheAfterReload());
