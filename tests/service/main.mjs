#!/usr/bin/env node
// Runs the stand-in until SIGINT or SIGTERM: node tests/service/main.mjs [--port N] [--control-port N]
import { parseArgs } from "node:util";

import { DEFAULT_PORT, startStandIn } from "./index.mjs";

function portOption(value, name, fallback) {
  if (value === undefined) return fallback;
  const port = Number(value);
  if (!Number.isInteger(port) || port < 0 || port > 65535) throw new Error(`--${name} must be a port number, got "${value}"`);
  return port;
}

let standIn;
try {
  const { values } = parseArgs({ options: { port: { type: "string" }, "control-port": { type: "string" } } });
  standIn = await startStandIn({
    port: portOption(values.port, "port", DEFAULT_PORT),
    controlPort: portOption(values["control-port"], "control-port", 0),
  });
} catch (error) {
  console.error(`stand-in: ${error.message}`);
  process.exit(1);
}

for (const line of standIn.settings()) console.log(line);

let stopping = false;
for (const signal of ["SIGINT", "SIGTERM"]) {
  process.on(signal, async () => {
    if (stopping) return;
    stopping = true;
    await standIn.stop();
    process.exit(0);
  });
}
