// The X display as the desktop tests see it: the application's windows, their map state and properties, a window
// manager's close request, screenshots, the clipboard and a pointer moved through XTest (x11.py does the libX11
// calls).

import { execFileSync } from "node:child_process";
import { writeFile } from "node:fs/promises";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { deflateSync } from "node:zlib";

const helper = join(dirname(fileURLToPath(import.meta.url)), "x11.py");

// The windows of the display that carry a title: { id, title, area }, the largest first.
function titledWindows() {
  return parseTree(windowTree());
}

// The display's window tree as xwininfo prints it. A window that goes away while xwininfo walks the tree makes it
// fail ("Bad Window"); the walk is made again, as a window that comes and goes is what the tests watch for.
function windowTree(attempts = 5) {
  for (let attempt = 1; ; attempt += 1) {
    try {
      return execFileSync("xwininfo", ["-root", "-tree"], { encoding: "utf8", stdio: ["ignore", "pipe", "pipe"] });
    } catch (error) {
      if (attempt >= attempts || !/Bad (Window|Drawable)/.test(String(error.stderr ?? error.message))) throw error;
    }
  }
}

function parseTree(tree) {
  return tree
    .split("\n")
    .map((line) => {
      const [, id, title, width, height] = /^\s*(0x[0-9a-f]+) "(.*?)": \(.* (\d+)x(\d+)[+-]/.exec(line) ?? [];
      return { id, title, area: Number(width) * Number(height) };
    })
    .filter((window) => window.id)
    .sort((a, b) => b.area - a.area);
}

// The control window's X id: the largest top-level window with this title (the toolkit's leader window and
// the tray's fallback icon carry the title too).
export function largestWindowTitled(title) {
  return titledWindows().find((window) => window.title === title)?.id;
}

// The largest window of each title that begins with `prefix` (caption windows are titled by their label):
// { title: id }.
export function windowsTitledFrom(prefix) {
  const found = {};
  for (const { id, title } of titledWindows()) if (title.startsWith(prefix)) found[title] ??= id;
  return found;
}

// The clipboard's text; fails when nobody holds a text there.
export function clipboardText() {
  return execFileSync("python3", [helper, "clipboard"], { encoding: "utf8", timeout: 10_000 });
}

export function mapState(id) {
  const info = execFileSync("xwininfo", ["-id", id], { encoding: "utf8" });
  return /Map State: (\w+)/.exec(info)?.[1];
}

// Sends the window the close request a window manager would send (WM_DELETE_WINDOW).
export function requestClose(id) {
  execFileSync("python3", [helper, "close", id]);
}

// The window's place on the root and size, depth, _MOTIF_WM_HINTS, the atom names of _NET_WM_STATE and the
// number of rectangles of its input shape.
export function inspectWindow(id) {
  return JSON.parse(execFileSync("python3", [helper, "inspect", id], { encoding: "utf8" }));
}

export function movePointer(x, y) {
  execFileSync("python3", [helper, "pointer", String(Math.round(x)), String(Math.round(y))]);
}

// A press of the first button at `from`, a move to `to` in steps and the release there.
export function dragPointer(from, to) {
  execFileSync("python3", [helper, "drag", ...[from.x, from.y, to.x, to.y].map((value) => String(Math.round(value)))]);
}

// The window's pixels: { width, height, rgb } with three bytes a pixel, rows from the top.
export function capture(id) {
  const ppm = execFileSync("python3", [helper, "capture", id], { maxBuffer: 64 * 1024 * 1024 });
  const header = /^P6\n(\d+) (\d+)\n255\n/.exec(ppm.subarray(0, 32).toString("latin1"));
  if (!header) throw new Error("the capture is not a binary PPM");
  const [text, width, height] = header;
  return { width: Number(width), height: Number(height), rgb: ppm.subarray(text.length) };
}

const crcTable = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k += 1) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});

function crc32(bytes) {
  let c = 0xffffffff;
  for (const byte of bytes) c = crcTable[(c ^ byte) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

function chunk(type, data) {
  const body = Buffer.concat([Buffer.from(type, "latin1"), data]);
  const length = Buffer.alloc(4);
  length.writeUInt32BE(data.length);
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(body));
  return Buffer.concat([length, body, crc]);
}

// Keeps a capture as a PNG file (8-bit RGB, no filtering).
export async function savePng(path, { width, height, rgb }) {
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header.set([8, 2, 0, 0, 0], 8);
  const rows = Buffer.alloc((width * 3 + 1) * height);
  for (let y = 0; y < height; y += 1) rgb.copy(rows, y * (width * 3 + 1) + 1, y * width * 3, (y + 1) * width * 3);
  const png = Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk("IHDR", header),
    chunk("IDAT", deflateSync(rows)),
    chunk("IEND", Buffer.alloc(0)),
  ]);
  await writeFile(path, png);
}
