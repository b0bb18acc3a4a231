// The control window as X11 sees it: its id, whether it is mapped, and the close request a window manager
// sends (WM_DELETE_WINDOW), sent through libX11.
import { execFileSync } from "node:child_process";

import { config } from "./app.mjs";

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

export function sendCloseRequest(id) {
  execFileSync("python3", ["-c", closeWindowScript, id]);
}

// The control window's X id: the largest top-level window with the application's title (the toolkit's
// leader window and the tray's fallback icon carry the title too).
export function controlWindowId() {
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

export function mapState(id) {
  const info = execFileSync("xwininfo", ["-id", id], { encoding: "utf8" });
  return /Map State: (\w+)/.exec(info)?.[1];
}
