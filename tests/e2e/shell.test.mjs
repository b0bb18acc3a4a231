// The shell in the real application under Xvfb: the start-up line in the log file, the overlay server on
// its port, and a second launch bringing the hidden control window back.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { after, before, test } from "node:test";

import { appHome, config, launch, readLog, stop } from "./support/app.mjs";
import { waitFor, waitForExit } from "./support/wait.mjs";

// Sends the window the close request a window manager would send (WM_DELETE_WINDOW), through libX11.
const closeWindowScript = `
import ctypes, sys
x11 = ctypes.cdll.LoadLibrary("libX11.so.6")
x11.XOpenDisplay.restype = ctypes.c_void_p
x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
x11.XInternAtom.restype = ctypes.c_ulong
x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
class ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]
class Event(ctypes.Union):
    _fields_ = [("xclient", ClientMessage), ("pad", ctypes.c_long * 24)]
x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.POINTER(Event)]
x11.XFlush.argtypes = [ctypes.c_void_p]
x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
display = x11.XOpenDisplay(None)
if not display:
    sys.exit("cannot open the display")
event = Event()
event.xclient.type = 33
event.xclient.window = int(sys.argv[1], 16)
event.xclient.message_type = x11.XInternAtom(display, b"WM_PROTOCOLS", 0)
event.xclient.format = 32
event.xclient.data[0] = x11.XInternAtom(display, b"WM_DELETE_WINDOW", 0)
x11.XSendEvent(display, event.xclient.window, 0, 0, ctypes.byref(event))
x11.XFlush(display)
x11.XCloseDisplay(display)
`;

// The control window's X id: the largest top-level window with the application's title (the toolkit's
// leader window and the tray's fallback icon carry the title too).
function controlWindowId() {
  const tree = execFileSync("xwininfo", ["-root", "-tree"], { encoding: "utf8" });
  const windows = tree
    .split("\n")
    .filter((line) => line.includes(`"${config.productName}": (`))
    .map((line) => {
      const [, id, width, height] = /^\s*(0x[0-9a-f]+) .* (\d+)x(\d+)[+-]/.exec(line) ?? [];
      return { id, area: Number(width) * Number(height) };
    })
    .filter((window) => window.id)
    .sort((a, b) => b.area - a.area);
  return windows[0]?.id;
}

function mapState(id) {
  const info = execFileSync("xwininfo", ["-id", id], { encoding: "utf8" });
  return /Map State: (\w+)/.exec(info)?.[1];
}

let shell;
let app;

before(async () => {
  shell = await appHome("brevant-shell-", { OVERLAY_KEYCHAIN_MEMORY: "1" });
  app = launch([], shell.env, shell.home);
  await waitFor(async () => {
    assert.equal(app.exitCode, null, `the application ended at start-up: ${app.stderrText}`);
    return (await readLog(shell.logFile)).includes("[velorin_lib][INFO] startup:") ? true : undefined;
  }, 60_000, "the start-up line in the log file");
});

after(() => stop(app, shell.home));

test("the start-up line is the first line the shell logs", async () => {
  const shellLines = (await readLog(shell.logFile)).split("\n").filter((line) => line.includes("[velorin_lib]"));
  assert.match(
    shellLines[0],
    new RegExp(String.raw`^\[\d{4}-\d{2}-\d{2}\]\[\d{2}:\d{2}:\d{2}\]\[velorin_lib\]\[INFO\] startup: ${config.productName} launching$`),
  );
});

test("the overlay server answers on port 4984", async () => {
  const response = await waitFor(
    () => fetch("http://127.0.0.1:4984/").catch(() => undefined),
    30_000,
    "the overlay server on 127.0.0.1:4984",
  );
  // Any HTTP answer: which one depends on the route and on the LAN mode the control window applies.
  assert.equal(typeof response.status, "number");
  await response.body?.cancel();
});

test("a second launch brings the hidden control window back", async () => {
  const id = await waitFor(() => controlWindowId(), 30_000, "the control window");
  await waitFor(() => (mapState(id) === "IsViewable" ? true : undefined), 30_000, "the control window on screen");
  execFileSync("python3", ["-c", closeWindowScript, id]);
  await waitFor(() => (mapState(id) === "IsUnMapped" ? true : undefined), 30_000, "the control window hidden");
  assert.equal(app.exitCode, null, "closing the control window ended the application");

  const second = launch([], shell.env, shell.home);
  assert.equal(await waitForExit(second, 30_000), 0, `second launch: ${second.stderrText}`);
  await waitFor(() => (mapState(id) === "IsViewable" ? true : undefined), 30_000, "the control window shown again");
  assert.equal(app.exitCode, null);
});
