// The command line: the settings it prints once listening, a clean stop on SIGINT and SIGTERM, and a clear
// failure when its port is taken.
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { once } from "node:events";
import { access, readFile } from "node:fs/promises";
import { createServer } from "node:net";
import { test } from "node:test";

const MAIN = new URL("../main.mjs", import.meta.url).pathname;

function run(args) {
  const child = spawn(process.execPath, [MAIN, ...args], { stdio: ["ignore", "pipe", "pipe"] });
  child.out = "";
  child.err = "";
  child.stdout.on("data", (chunk) => (child.out += chunk));
  child.stderr.on("data", (chunk) => (child.err += chunk));
  return child;
}

async function settingsOf(child) {
  while (child.out.split("\n").length < 5) {
    if (child.exitCode !== null) throw new Error(`the stand-in ended: ${child.err}`);
    await once(child.stdout, "data");
  }
  return Object.fromEntries(child.out.trim().split("\n").map((line) => line.split(/=(.*)/s).slice(0, 2)));
}

const freePort = async () => {
  const server = createServer().listen(0, "127.0.0.1");
  await once(server, "listening");
  const { port } = server.address();
  server.close();
  return port;
};

for (const signal of ["SIGINT", "SIGTERM"]) {
  test(`prints its settings once listening and stops cleanly on ${signal}`, async () => {
    const port = await freePort();
    const child = run(["--port", String(port)]);
    const settings = await settingsOf(child);
    assert.deepEqual(Object.keys(settings), ["BREVANT_REGION_STANDIN", "NODE_EXTRA_CA_CERTS", "BREVANT_STANDIN_CERT", "BREVANT_STANDIN_CONTROL"]);
    assert.equal(settings.BREVANT_REGION_STANDIN, `https://localhost:${port}`);
    assert.equal(settings.NODE_EXTRA_CA_CERTS, settings.BREVANT_STANDIN_CERT);
    assert.match(await readFile(settings.BREVANT_STANDIN_CERT, "utf8"), /^-----BEGIN CERTIFICATE-----/);
    assert.match(settings.BREVANT_STANDIN_CONTROL, /^http:\/\/127\.0\.0\.1:\d+$/);
    assert.equal((await fetch(`${settings.BREVANT_STANDIN_CONTROL}/settings`)).status, 200);

    child.kill(signal);
    const [code] = await once(child, "exit");
    assert.equal(code, 0, child.err);
    await assert.rejects(access(settings.BREVANT_STANDIN_CERT), "the certificate is removed");
    await assert.rejects(fetch(`${settings.BREVANT_STANDIN_CONTROL}/settings`), "the control API is closed");
    const probe = createServer().listen(port, "127.0.0.1");
    await once(probe, "listening");
    probe.close();
  });
}

test("a port in use, a bad port or a bad host ends it with a message naming the cause", async () => {
  const taken = createServer().listen(0, "127.0.0.1");
  await once(taken, "listening");
  const cases = [
    [["--port", String(taken.address().port)], new RegExp(`^stand-in: cannot listen on 127\\.0\\.0\\.1:${taken.address().port}: EADDRINUSE$`, "m")],
    [["--port", "http"], /^stand-in: --port must be a port number, got "http"$/m],
    [["--port", "0", "--host", " "], /^stand-in: a host needs an identifier/m],
  ];
  for (const [args, message] of cases) {
    const child = run(args);
    const [code] = await once(child, "exit");
    assert.equal(code, 1);
    assert.match(child.err, message);
  }
  taken.close();
});
