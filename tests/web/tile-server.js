// A tile server of the tests' own on 127.0.0.1, in the two layouts the page reads: one-degree
// .hgt.gz tiles in the skadi layout (/skadi/N45/N45E007.hgt.gz) and Web-Mercator terrarium PNG
// tiles (/terrarium/{z}/{x}/{y}.png), both made from one height function; with
// Access-Control-Allow-Origin for the page, a log of what was asked, and misbehaviour on request
// for chosen cells.

import { createServer } from "node:http";
import { gzipSync } from "node:zlib";
import { png } from "./images.js";
import { hgt } from "./tiles.js";

const RAD = Math.PI / 180;
const cellName = (lat, lon) =>
  `${lat < 0 ? "S" : "N"}${String(Math.abs(lat)).padStart(2, "0")}${lon < 0 ? "W" : "E"}${String(Math.abs(lon)).padStart(3, "0")}`;

// The cell a terrarium tile lies wholly in, or undefined when it spans cells.
function cellOfTile(z, x, y) {
  const lon = (v) => (v / 2 ** z) * 360 - 180;
  const lat = (v) => Math.atan(Math.sinh(Math.PI * (1 - (2 * v) / 2 ** z))) / RAD;
  const [west, east, north, south] = [lon(x), lon(x + 1), lat(y), lat(y + 1)];
  const cellLat = Math.floor(south);
  const cellLon = Math.floor(west);
  return north <= cellLat + 1 && east <= cellLon + 1 ? cellName(cellLat, cellLon) : undefined;
}

// The terrarium PNG of tile (z, x, y): each pixel the height at its centre.
export function terrariumPng(z, x, y, height) {
  const n = 2 ** z * 256;
  return png(256, 256, (col, row) => {
    const lat = Math.atan(Math.sinh(Math.PI * (1 - (2 * (y * 256 + row + 0.5)) / n))) / RAD;
    const lon = ((x * 256 + col + 0.5) / n) * 360 - 180;
    const packed = Math.min(Math.max(height(lat, lon) + 32768, 0), 65535.99);
    const whole = Math.floor(packed);
    return [whole >> 8, whole & 255, Math.floor((packed - whole) * 256)];
  });
}

// height(lat, lon) in metres gives every tile. modes.set(cell, mode) makes the cell's tiles (in
// the terrarium layout: the tiles wholly inside it) misbehave: "404", "html" (a web page with
// status 200), "truncated" (the first half of the file), "cut" (the connection closes halfway
// through the announced body), "hold" (no answer until the server closes).
export async function tileServer(height, { delayMs = 0 } = {}) {
  const requests = [];
  const modes = new Map();
  const sockets = new Set();
  const made = new Map();
  const once = (key, make) => made.get(key) ?? made.set(key, make()).get(key);
  const server = createServer(async (req, res) => {
    const url = new URL(req.url, "http://127.0.0.1");
    const skadi = /^\/skadi\/([NS]\d\d)\/(([NS]\d\d)([EW]\d\d\d))\.hgt\.gz$/.exec(url.pathname);
    const terrarium = /^\/terrarium\/(\d+)\/(\d+)\/(\d+)\.png$/.exec(url.pathname);
    let cell;
    let make;
    if (skadi && skadi[1] === skadi[3]) {
      cell = skadi[2];
      const lat = Number(cell.slice(1, 3)) * (cell[0] === "S" ? -1 : 1);
      const lon = Number(cell.slice(4)) * (cell[3] === "W" ? -1 : 1);
      make = () => gzipSync(hgt(lat, lon, height));
    } else if (terrarium) {
      const [z, x, y] = terrarium.slice(1).map(Number);
      cell = cellOfTile(z, x, y);
      make = () => terrariumPng(z, x, y, height);
    }
    requests.push(skadi ? cell : url.pathname);
    const cors = { "Access-Control-Allow-Origin": "*" };
    if (delayMs) await new Promise((resolve) => setTimeout(resolve, delayMs));
    const mode = modes.get(cell);
    if (mode === "hold") return;
    if (!make || mode === "404") {
      res.writeHead(404, { ...cors, "Content-Type": "text/plain" });
      return res.end("no such tile");
    }
    if (mode === "html") {
      res.writeHead(200, { ...cors, "Content-Type": "text/html" });
      return res.end("<!DOCTYPE html><html><body><h1>Service unavailable</h1></body></html>");
    }
    const bytes = once(url.pathname, make);
    const body = mode === "truncated" ? bytes.subarray(0, bytes.length >> 1) : bytes;
    res.writeHead(200, { ...cors, "Content-Type": "application/octet-stream", "Content-Length": String(body.length) });
    if (mode === "cut") {
      res.write(body.subarray(0, body.length >> 1));
      return setTimeout(() => res.socket?.destroy(), 50);
    }
    res.end(body);
  });
  server.on("connection", (socket) => {
    sockets.add(socket);
    socket.on("close", () => sockets.delete(socket));
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  const base = `http://127.0.0.1:${server.address().port}/`;
  return {
    url: base,
    host: `127.0.0.1:${server.address().port}`,
    skadi: `${base}skadi/{lat}/{cell}.hgt.gz`,
    terrarium: `${base}terrarium/{z}/{x}/{y}.png`,
    requests,
    modes,
    // Stops at once: open connections are cut.
    close: () => new Promise((resolve) => {
      for (const socket of sockets) socket.destroy();
      server.close(resolve);
    }),
  };
}
