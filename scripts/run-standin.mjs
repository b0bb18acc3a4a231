#!/usr/bin/env node
// Trying the application without a service account: runs the test build (build/standin/) against the service
// stand-in, which registers a host, tells what it receives (one-time codes included) and publishes demo
// captions while audio flows. The application gets a state directory of its own, wiped at each start, and an
// in-memory keychain, so the user's own state is never touched. Quitting the application stops the stand-in.
// A second start while one runs brings the running application's window forward, as the application's own
// second start does, and leaves the running try-out as it is.
//   node scripts/run-standin.mjs [--mock-mic]      (scripts/run --standin builds first, then runs this)
import { spawn } from "node:child_process";
import { once } from "node:events";
import { readFileSync, rmSync, writeFileSync } from "node:fs";
import { mkdir, readFile, rm } from "node:fs/promises";
import { join, resolve } from "node:path";
import { createInterface } from "node:readline";
import { fileURLToPath } from "node:url";
import { parseArgs } from "node:util";

const root = resolve(fileURLToPath(new URL("..", import.meta.url)));
const buildDir = join(root, "build/standin");
const binary = join(buildDir, "brevant-overlay");
// Holds the process id of the try-out that runs, while it runs.
const marker = join(buildDir, "try-out.pid");
const HOST = "host@example.com";

const say = (line) => console.log(`try-out: ${line}`);

function options() {
  try {
    return parseArgs({ options: { "mock-mic": { type: "boolean", default: false } } }).values;
  } catch (error) {
    console.error(`${error.message}\nusage: scripts/run --standin [--mock-mic]`);
    process.exit(2);
  }
}

/** The stand-in's port the test build was configured with. */
async function standInPort() {
  const file = join(buildDir, "interface-region-standin.txt");
  const origin = (await readFile(file, "utf8").catch(() => "")).trim();
  if (!origin) throw new Error(`${file} names no stand-in origin: build the test build first (scripts/run --standin)`);
  return new URL(origin).port;
}

/** Starts the stand-in; resolves with the child and its settings once it listens, its later lines go to stdout. */
async function startStandIn(port) {
  const child = spawn(
    process.execPath,
    [join(root, "tests/service/main.mjs"), "--port", port, "--host", HOST, "--narrate", "--demo-captions"],
    { stdio: ["ignore", "pipe", "inherit"] },
  );
  const settings = {};
  const lines = createInterface({ input: child.stdout });
  const listening = new Promise((resolveListening, reject) => {
    child.once("exit", (code) => reject(new Error(`the stand-in ended before it listened (exit code ${code})`)));
    lines.on("line", (line) => {
      const setting = /^(BREVANT_[A-Z_]+|NODE_EXTRA_CA_CERTS)=(.*)$/.exec(line);
      if (!setting) return console.log(line);
      settings[setting[1]] = setting[2];
      if (setting[1] === "BREVANT_STANDIN_CONTROL") resolveListening();
    });
  });
  await listening;
  return { child, settings };
}

/** The application's state directory: its XDG directories, and its log file. */
async function tryOutHome() {
  const home = join(buildDir, "try-out");
  const dirs = { XDG_CONFIG_HOME: "config", XDG_DATA_HOME: "data", XDG_STATE_HOME: "state", XDG_CACHE_HOME: "cache" };
  const env = Object.fromEntries(Object.entries(dirs).map(([name, dir]) => [name, join(home, dir)]));
  const app = JSON.parse(await readFile(join(root, "config/app.json"), "utf8"));
  return { home, env, logFile: join(env.XDG_STATE_HOME, app.identifier, "logs", `${app.productName}.log`) };
}

/** The state directory emptied for a new try-out. */
async function freshHome() {
  const home = await tryOutHome();
  await rm(home.home, { recursive: true, force: true });
  for (const dir of Object.values(home.env)) await mkdir(dir, { recursive: true });
  return home;
}

/** The process id that `file` holds, if it names a live process of this script other than this one. */
function tryOutIn(file) {
  try {
    const pid = Number.parseInt(readFileSync(file, "utf8"), 10);
    if (!(pid > 0) || pid === process.pid) return undefined;
    return readFileSync(`/proc/${pid}/cmdline`, "utf8").includes("run-standin.mjs") ? pid : undefined;
  } catch {
    return undefined; // no marker, or its process is gone
  }
}

/** Starts the application once more in the running try-out's home: it hands over to the running one and ends. */
async function bringForward(pid) {
  say(`a try-out already runs (process ${pid}): bringing its window forward`);
  const second = spawn(binary, [], { env: { ...process.env, ...(await tryOutHome()).env }, stdio: "inherit" });
  const [code, signal] = await once(second, "exit");
  if (code !== 0) say(`bringing the window forward failed (${signal ?? `exit code ${code}`})`);
  process.exit(code ?? 1);
}

const { "mock-mic": mockMic } = options();
const running = tryOutIn(marker);
if (running) await bringForward(running);
writeFileSync(marker, `${process.pid}\n`);
process.on("exit", () => {
  // A later try-out that found this one gone may have written its own.
  if (readFileSync(marker, { encoding: "utf8", flag: "a+" }).trim() === String(process.pid)) rmSync(marker);
});
let standIn;
try {
  const port = await standInPort();
  standIn = await startStandIn(port);
  say(`the service stand-in listens on ${standIn.settings.BREVANT_REGION_STANDIN} (control API ${standIn.settings.BREVANT_STANDIN_CONTROL})`);
} catch (error) {
  console.error(`try-out: ${error.message}`);
  process.exit(1);
}

const home = await freshHome();
const env = { ...process.env, ...home.env, BREVANT_STANDIN_CERT: standIn.settings.BREVANT_STANDIN_CERT, OVERLAY_KEYCHAIN_MEMORY: "1" };
delete env.WEBKIT_INSPECTOR_SERVER;
if (mockMic) env.BREVANT_MOCK_CAPTURE = "1";
else delete env.BREVANT_MOCK_CAPTURE;

say(`sign in as ${HOST}: the one-time code is printed here once the application asks for it`);
say(`microphone: ${mockMic ? "the mock one (a test tone)" : "the desktop's own"}; captions are demo lines sent while audio flows`);
say(`application log: ${home.logFile}`);
say("quit the application (tray menu: Quit, or Ctrl-C here) to stop the stand-in too");

const app = spawn(binary, [], { env, stdio: "inherit" });
let ending = false;
for (const signal of ["SIGINT", "SIGTERM"]) {
  process.on(signal, () => {
    ending = true;
    app.kill(signal);
  });
}
standIn.child.once("exit", (code) => {
  if (ending) return;
  ending = true;
  say(`the stand-in ended (exit code ${code}); stopping the application`);
  app.kill("SIGTERM");
});

let code;
try {
  let signal;
  [code, signal] = await once(app, "exit");
  say(`the application ended (${signal ?? `exit code ${code}`}); stopping the stand-in`);
} catch (error) {
  say(`the application did not start: ${error.message}; stopping the stand-in`);
}
ending = true;
if (standIn.child.exitCode === null && standIn.child.signalCode === null) {
  standIn.child.kill("SIGTERM");
  await once(standIn.child, "exit");
}
process.exit(code ?? 1);
