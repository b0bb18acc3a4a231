// What the browser tests of the interface built against the service stand-in share: a server for the built
// pages and calls to the stand-in's control endpoint.
import assert from "node:assert/strict";
import { createReadStream, existsSync } from "node:fs";
import { readFile } from "node:fs/promises";
import http from "node:http";
import path from "node:path";

const MIME = { ".html": "text/html", ".js": "text/javascript", ".css": "text/css", ".json": "application/json", ".svg": "image/svg+xml" };
const TEXT_TYPES = new Set(["text/html", "text/javascript", "text/css", "application/json"]);

// An HTTP server for the files under `distDir`, answering 404 for anything outside it or missing. Given
// `origins` ({ built, served }), the pages and scripts are served with the origin they were built against
// replaced by the one the stand-in serves at: one build of the pages serves every stand-in.
export function serveDist(distDir, origins) {
  return http.createServer(async (request, response) => {
    const url = new URL(request.url, "http://localhost");
    const file = path.join(distDir, url.pathname === "/" ? "index.html" : path.normalize(url.pathname));
    if (!file.startsWith(distDir) || !existsSync(file)) {
      response.writeHead(404).end();
      return;
    }
    const type = MIME[path.extname(file)] ?? "application/octet-stream";
    if (origins && TEXT_TYPES.has(type)) {
      const text = (await readFile(file, "utf8")).replaceAll(origins.built, origins.served);
      response.writeHead(200, { "content-type": type }).end(text);
      return;
    }
    response.writeHead(200, { "content-type": type });
    createReadStream(file).pipe(response);
  });
}

// One call to the stand-in's control endpoint, failing unless it succeeds.
export async function standInControl(standIn, method, route, body) {
  const response = await fetch(`${standIn.controlUrl}${route}`, {
    method,
    headers: { "content-type": "application/json" },
    body: body ? JSON.stringify(body) : undefined,
  });
  assert.ok(response.ok, `${method} ${route}: ${response.status}`);
  return response.json();
}
