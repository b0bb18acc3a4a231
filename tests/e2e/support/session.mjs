// What the desktop tests see of a running application from outside: its tray menu on the session bus, its
// web processes and the TCP ports and addresses it listens on.

import { execFileSync } from "node:child_process";
import { readFile, readdir, readlink } from "node:fs/promises";

import { config } from "./app.mjs";
import { childProcessesOf } from "./processes.mjs";

const gdbus = (...args) => execFileSync("gdbus", ["call", "--session", ...args], { encoding: "utf8" });
const busMethod = (method, ...args) =>
  gdbus("--dest", "org.freedesktop.DBus", "--object-path", "/org/freedesktop/DBus", "--method", `org.freedesktop.DBus.${method}`, ...args);

// The unique bus name of the process, or undefined while it has none.
function busNameOf(pid) {
  const names = busMethod("ListNames").match(/':\d+\.\d+'/g) ?? [];
  for (const quoted of names) {
    const name = quoted.slice(1, -1);
    try {
      if (busMethod("GetConnectionUnixProcessID", name).includes(`uint32 ${pid},`)) return name;
    } catch {
      // the connection ended meanwhile
    }
  }
  return undefined;
}

// Chooses the tray menu item with this label as a tray host would: through the menu the indicator exports
// over the session bus.
export function chooseTrayItem(pid, label) {
  const name = busNameOf(pid);
  if (!name) throw new Error(`process ${pid} has no session bus connection`);
  const menu = `/org/ayatana/NotificationItem/${config.identifier.replaceAll(".", "_")}/Menu`;
  const call = (method, ...args) =>
    gdbus("--dest", name, "--object-path", menu, "--method", `com.canonical.dbusmenu.${method}`, "--", ...args);
  const layout = call("GetLayout", "0", "-1", "[]");
  const item = new RegExp(String.raw`\((\d+), \{'label': <'${label}'>`).exec(layout);
  if (!item) throw new Error(`no tray menu item "${label}" in ${layout}`);
  try {
    call("Event", item[1], "clicked", "<0>", "0");
  } catch (error) {
    // An item that ends the application (Quit) may end it before the click's empty answer is sent; a tray
    // host does not wait for that answer either.
    if (!String(error.stderr ?? error.message).includes("org.freedesktop.DBus.Error.NoReply")) throw error;
  }
}

const webChildrenOf = async (pid) => (await childProcessesOf(pid)).filter(({ command }) => command.startsWith("WebKitWebProces"));

// The pids of the WebKit web processes the application started.
export async function webProcessesOf(pid) {
  return (await webChildrenOf(pid)).map((child) => child.pid);
}

// The pid of the control window's web process, or undefined while it has none: the oldest of the application's
// web processes, since the control page opens every other window, and at its load closes the windows of the page
// before it.
export async function controlWebProcessOf(pid) {
  const [oldest] = (await webChildrenOf(pid)).sort((a, b) => a.started - b.started);
  return oldest?.pid;
}

// "0100007F" (IPv4, little-endian hex as /proc/net/tcp writes it) as "127.0.0.1"; IPv6 addresses stay in hex.
const ipv4 = (hex) => (hex.length === 8 ? hex.match(/../g).reverse().map((byte) => parseInt(byte, 16)).join(".") : hex);

// The local addresses on which the process holds a socket listening on this TCP port (IPv4 or IPv6).
export async function listeningAddresses(pid, port) {
  const hexPort = port.toString(16).toUpperCase().padStart(4, "0");
  const addresses = new Map();
  for (const table of ["/proc/net/tcp", "/proc/net/tcp6"]) {
    const rows = (await readFile(table, "utf8").catch(() => "")).split("\n").slice(1);
    for (const row of rows) {
      const fields = row.trim().split(/\s+/);
      // local address, state 0A (LISTEN), inode
      if (fields.length > 9 && fields[1].endsWith(`:${hexPort}`) && fields[3] === "0A") addresses.set(fields[9], ipv4(fields[1].split(":")[0]));
    }
  }
  const found = [];
  for (const fd of await readdir(`/proc/${pid}/fd`).catch(() => [])) {
    const target = await readlink(`/proc/${pid}/fd/${fd}`).catch(() => "");
    const inode = /^socket:\[(\d+)\]$/.exec(target)?.[1];
    if (inode && addresses.has(inode)) found.push(addresses.get(inode));
  }
  return found;
}

// Whether the process holds a socket listening on this TCP port (IPv4 or IPv6).
export async function listensOn(pid, port) {
  return (await listeningAddresses(pid, port)).length > 0;
}
