// What the browser tests of the interface built against the service stand-in share: a server for the built
// pages and calls to the stand-in's control endpoint.
import assert from "node:assert/strict";
import { createReadStream, existsSync } from "node:fs";
import http from "node:http";
import path from "node:path";

const MIME = { ".html": "text/html", ".js": "text/javascript", ".css": "text/css", ".json": "application/json", ".svg": "image/svg+xml" };

// An HTTP server for the files under `distDir`, answering 404 for anything outside it or missing.
export function serveDist(distDir) {
  return http.createServer((request, response) => {
    const url = new URL(request.url, "http://localhost");
    const file = path.join(distDir, url.pathname === "/" ? "index.html" : path.normalize(url.pathname));
    if (!file.startsWith(distDir) || !existsSync(file)) {
      response.writeHead(404).end();
      return;
    }
    response.writeHead(200, { "content-type": MIME[path.extname(file)] ?? "application/octet-stream" });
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
