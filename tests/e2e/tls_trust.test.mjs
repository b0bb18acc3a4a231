// The GTK back end's certificate trust: a page of the app's scheme reaches the service stand-in on
// localhost over https and wss once the stand-in's certificate is trusted for localhost, and neither without.
import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import { test } from "node:test";
import { fileURLToPath } from "node:url";

import { startStandIn } from "../service/index.mjs";

const probe = fileURLToPath(new URL("../../build/tests/native/tls_trust_probe", import.meta.url));

function runProbe(args) {
  return new Promise((resolve) => {
    execFile(probe, args, { env: { ...process.env, NO_AT_BRIDGE: "1" }, timeout: 60_000 }, (error, stdout, stderr) => {
      const line = stdout.split("\n").find((text) => text.startsWith("{"));
      resolve({ code: error ? error.code : 0, result: line ? JSON.parse(line) : undefined, stderr });
    });
  });
}

test("a page reaches https and wss on localhost only after the certificate is trusted for localhost", async (t) => {
  const standIn = await startStandIn({ port: 0 });
  t.after(() => standIn.stop());

  const trusted = await runProbe([standIn.origin, standIn.certFile]);
  assert.equal(trusted.code, 0, trusted.stderr);
  assert.deepEqual(trusted.result, { secure: true, fetch: 401, websocket: "open" });

  const untrusted = await runProbe([standIn.origin]);
  assert.equal(untrusted.code, 0, untrusted.stderr);
  assert.deepEqual(untrusted.result, { secure: true, fetch: "failed", websocket: "failed" });

  const seen = standIn.state.records.filter((record) => record.kind === "graphql" || record.kind === "realtime");
  // The probe's fetch and WebSocket run at once, so the stand-in records them in either order.
  assert.deepEqual(seen.map(({ kind }) => kind).sort(), ["graphql", "realtime"], "only the trusting page got through");
});

test("a certificate file that cannot be read is reported, naming the file and the host", async () => {
  const { code, stderr } = await runProbe(["https://localhost:1", "/nonexistent/localhost.pem"]);
  assert.equal(code, 1);
  assert.match(stderr, /^cannot trust the certificate \/nonexistent\/localhost\.pem for localhost: .+/m);
});
