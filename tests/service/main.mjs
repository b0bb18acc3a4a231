#!/usr/bin/env node
// Runs the stand-in until SIGINT or SIGTERM:
//   node tests/service/main.mjs [--port N] [--control-port N] [--host IDENTIFIER]... [--narrate] [--demo-captions]
import { parseArgs } from "node:util";

import { DEFAULT_PORT, startStandIn } from "./index.mjs";

function portOption(value, name, fallback) {
  if (value === undefined) return fallback;
  const port = Number(value);
  if (!Number.isInteger(port) || port < 0 || port > 65535) throw new Error(`--${name} must be a port number, got "${value}"`);
  return port;
}

let standIn;
let hosts;
try {
  const { values } = parseArgs({
    options: {
      port: { type: "string" },
      "control-port": { type: "string" },
      host: { type: "string", multiple: true, default: [] },
      narrate: { type: "boolean", default: false },
      "demo-captions": { type: "boolean", default: false },
    },
  });
  standIn = await startStandIn({
    port: portOption(values.port, "port", DEFAULT_PORT),
    controlPort: portOption(values["control-port"], "control-port", 0),
    narration: values.narrate ? { print: (line) => console.log(line) } : undefined,
    demoCaptions: values["demo-captions"] ? {} : undefined,
  });
  hosts = values.host.map((identifier) => standIn.state.addHost({ identifier }));
} catch (error) {
  await standIn?.stop();
  console.error(`stand-in: ${error.message}`);
  process.exit(1);
}

for (const line of standIn.settings()) console.log(line);
for (const host of hosts) console.log(`host: ${host.identifier} (any region; sign in by one-time code)`);

let stopping = false;
for (const signal of ["SIGINT", "SIGTERM"]) {
  process.on(signal, async () => {
    if (stopping) return;
    stopping = true;
    await standIn.stop();
    process.exit(0);
  });
}
