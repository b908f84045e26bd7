// A server on 127.0.0.1 that answers like the Overpass API: it reads the [bbox:] of the query in
// the `data` parameter (GET or POST) and answers the summits of its list inside that box as JSON
// in the API's documented output format, with the API's CORS header. Each request takes the next
// behaviour of `plan` ("answer" once the plan is used up), so that tests can make it busy, slow,
// wrong or huge. A busy answer with 429 names its wait in Retry-After (and lets the page read
// it); one with 504, as a gateway sends it, names none.
import { createServer } from "node:http";

const EARTH_RADIUS = 6371000.785;
const RAD = Math.PI / 180;

// The point `distance` metres from (lat, lon) degrees towards `azimuth` degrees, on the sphere.
export function pointAt(lat, lon, azimuth, distance) {
  const d = distance / EARTH_RADIUS;
  const a = azimuth * RAD;
  const la = lat * RAD;
  const lat2 = Math.asin(Math.sin(la) * Math.cos(d) + Math.cos(la) * Math.sin(d) * Math.cos(a));
  const lon2 = lon * RAD + Math.atan2(Math.sin(a) * Math.sin(d) * Math.cos(la), Math.cos(d) - Math.sin(la) * Math.sin(lat2));
  return { lat: lat2 / RAD, lon: lon2 / RAD };
}

// The answer's JSON for `summits` ({ lat, lon, name, ele, natural }), as the API writes it.
export function overpassJson(summits, { remark } = {}) {
  const answer = {
    version: 0.6,
    generator: "Overpass API 0.7.62.1 084b4234",
    osm3s: {
      timestamp_osm_base: "2026-12-14T08:00:00Z",
      copyright:
        "The data included in this document is from www.openstreetmap.org. The data is made available under ODbL.",
    },
    elements: summits.map((s, i) => ({
      type: "node",
      id: 1000000 + i,
      lat: s.lat,
      lon: s.lon,
      tags: { ...(s.ele === undefined ? {} : { ele: s.ele }), name: s.name, natural: s.natural ?? "peak" },
    })),
  };
  if (remark) answer.remark = remark;
  return JSON.stringify(answer, null, 2);
}

function boxOf(query) {
  const found = /\[bbox:(-?[\d.]+),(-?[\d.]+),(-?[\d.]+),(-?[\d.]+)\]/.exec(query ?? "");
  if (!found) return undefined;
  const [south, west, north, east] = found.slice(1).map(Number);
  return { south, west, north, east };
}

const inBox = (box, s) => s.lat >= box.south && s.lat <= box.north && s.lon >= box.west && s.lon <= box.east;

// Starts the server. Returns { url, requests, times, plan, close, stop }: `url` is its
// interpreter's address; `requests` the queries it was sent and `times` when (ms); `plan` the
// behaviours still to come, one of "answer", "busy429", "busy504", "malformed" (cut short),
// "html400", "page200" (a web page with success), "remark", "huge" (streamed without a length),
// "hugeLength" (a length beyond any answer, then silence), "hang"; `stop()` ends it and every
// open connection (the page then finds no server).
export async function overpassServer(summits) {
  const requests = [];
  const times = [];
  const plan = [];
  const sockets = new Set();
  const server = createServer((req, res) => {
    let body = "";
    req.on("data", (chunk) => (body += chunk));
    req.on("end", () => {
      const url = new URL(req.url, "http://127.0.0.1");
      const data = url.searchParams.get("data") ?? new URLSearchParams(body).get("data");
      requests.push(data);
      times.push(performance.now());
      const cors = { "Access-Control-Allow-Origin": "*" };
      const box = boxOf(data);
      if (!box) {
        res.writeHead(400, { ...cors, "Content-Type": "text/html" });
        return res.end("<html><body>Error: no bbox</body></html>");
      }
      const behaviour = plan.shift() ?? "answer";
      const json = { ...cors, "Content-Type": "application/json" };
      switch (behaviour) {
        case "busy429":
          res.writeHead(429, {
            ...cors, "Access-Control-Expose-Headers": "Retry-After", "Content-Type": "text/html", "Retry-After": "1",
          });
          return res.end("<html><body>Too busy</body></html>");
        case "busy504":
          res.writeHead(504, { ...cors, "Content-Type": "text/html" });
          return res.end("<html><body>Gateway Timeout</body></html>");
        case "html400":
          res.writeHead(400, { ...cors, "Content-Type": "text/html" });
          return res.end("<html><body>Error: line 1: parse error</body></html>");
        case "page200":
          res.writeHead(200, { ...cors, "Content-Type": "text/html; charset=utf-8" });
          return res.end("<!DOCTYPE html><html><body><p>Please sign in to use this network.</p></body></html>");
        case "malformed":
          res.writeHead(200, json);
          return res.end(overpassJson(summits.filter((s) => inBox(box, s))).slice(0, -40));
        case "remark":
          res.writeHead(200, json);
          return res.end(overpassJson(summits.filter((s) => inBox(box, s)).slice(0, 1), {
            remark: 'runtime error: Query timed out in "query" at line 3 after 61 seconds.',
          }));
        case "huge": {
          // More than any answer is allowed to be, sent in pieces without a length.
          res.writeHead(200, json);
          const piece = Buffer.alloc(1 << 20, 0x20);
          let sent = 0;
          const more = () => {
            while (sent < 40 && !res.destroyed) {
              sent++;
              if (!res.write(piece)) return res.once("drain", more);
            }
            res.end();
          };
          res.write('{"elements":[');
          return more();
        }
        case "hugeLength":
          res.writeHead(200, { ...json, "Content-Length": String(40 << 20) });
          return res.write('{"elements":[');
        case "hang":
          return; // never answers
        default:
          res.writeHead(200, json);
          return res.end(overpassJson(summits.filter((s) => inBox(box, s))));
      }
    });
  });
  server.on("connection", (socket) => {
    sockets.add(socket);
    socket.on("close", () => sockets.delete(socket));
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  const port = server.address().port;
  const stop = () => {
    for (const socket of sockets) socket.destroy();
    return new Promise((resolve) => server.close(resolve));
  };
  return { url: `http://127.0.0.1:${port}/api/interpreter`, requests, times, plan, stop, close: stop };
}
