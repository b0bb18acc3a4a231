// The network between the clients and the service's listener, with the faults a venue's network has. Clients
// connect to a plain TCP relay on the service's port; each connection is carried to the HTTPS server, which
// listens on a loopback port of its own, so every connection (user pool, GraphQL, real-time, audio) crosses it.
//
// - A reset answers every open connection with RST at once, and every connection opened for its time as well.
// - A blackhole lets no byte through in either direction for its time: requests hang, connections opened
//   during it are not carried to the server (their TLS handshake waits), and a close on either side waits
//   too. Afterwards what was held is delivered, as TCP's retransmission would.
import { connect, createServer } from "node:net";

import { BadControlRequest } from "./state.mjs";

export const FAULTS = ["reset", "blackhole"];
// As long as a control request may hold the network down: longer than any test should wait.
const MAX_FAULT_MS = 10 * 60 * 1000;

// RST, unless this side already sent its FIN: a reset with the shutdown still pending never lets go of the
// socket's handle, and the process does not exit.
function reset(socket) {
  if (socket.destroyed) return;
  if (socket.writableEnded) socket.destroy();
  else socket.resetAndDestroy();
}

// One client connection and its leg to the server; while held, neither side is read and closes wait.
class Link {
  constructor(client, serverPort) {
    this.client = client;
    this.serverPort = serverPort;
    this.upstream = null;
    this.held = false;
    this.waiting = []; // what waits for the network to come back: the dial, closes
    client.setNoDelay(true);
    client.on("error", () => {}); // the close that follows is what matters
  }

  whenOpen(action) {
    if (this.held) this.waiting.push(action);
    else action();
  }

  dial() {
    if (this.client.destroyed) return;
    const upstream = connect({ port: this.serverPort, host: "127.0.0.1", noDelay: true });
    this.upstream = upstream;
    upstream.on("error", () => {});
    relay(this, this.client, upstream);
    relay(this, upstream, this.client);
  }

  hold() {
    this.held = true;
    this.client.pause();
    this.upstream?.pause();
  }

  release() {
    this.held = false;
    this.client.resume();
    this.upstream?.resume();
    for (const action of this.waiting.splice(0)) action();
  }

  reset() {
    this.waiting = [];
    reset(this.client);
    if (this.upstream) reset(this.upstream);
  }

  destroy() {
    this.waiting = [];
    this.client.destroy();
    this.upstream?.destroy();
  }
}

// Bytes from one side to the other as they come, a half-close as a half-close and a reset as a reset; while
// the link is held nothing is read, and what was read before waits with any close.
function relay(link, from, to) {
  from.on("data", (chunk) => {
    if (to.write(chunk)) return;
    from.pause();
    to.once("drain", () => link.held || from.resume());
  });
  from.on("end", () => link.whenOpen(() => to.end()));
  from.on("close", (hadError) => link.whenOpen(() => (hadError ? reset(to) : to.end())));
}

// The network in front of the HTTPS server listening on `serverPort`. `kept` is what an earlier network's
// `durable()` answered: a fault under way goes on for the rest of its time, as a venue's network does not
// mend because the service restarted.
export function createNetwork(serverPort, kept) {
  const links = new Set();
  let fault = null; // {kind, ms, startedAt, endsAt, timer}
  // Connections of a stopped stand-in that a blackhole held: reset once it ends.
  const parked = kept?.parked ?? [];
  const resetParked = () => {
    for (const client of parked.splice(0)) reset(client);
  };

  const describe = () =>
    fault ? { fault: fault.kind, ms: fault.ms, startedAt: fault.startedAt, endsAt: fault.endsAt, remainingMs: Math.max(0, fault.endsAt - Date.now()) } : { fault: null };

  const restore = () => {
    if (!fault) return describe();
    clearTimeout(fault.timer);
    const ended = fault.kind;
    fault = null;
    if (ended === "blackhole") for (const link of links) link.release();
    resetParked();
    return describe();
  };

  const begin = (kind, ms, startedAt = Date.now()) => {
    if (fault) restore();
    const endsAt = startedAt + ms;
    fault = { kind, ms, startedAt, endsAt, timer: setTimeout(restore, Math.max(0, endsAt - Date.now())) };
    fault.timer.unref();
    if (kind === "reset") {
      for (const link of links) link.reset();
      links.clear();
    } else {
      for (const link of links) link.hold();
    }
  };

  const admit = (client) => {
    if (fault?.kind === "reset") {
      client.on("error", () => {});
      client.resetAndDestroy();
      return;
    }
    const link = new Link(client, serverPort);
    links.add(link);
    client.on("close", () => links.delete(link));
    if (fault?.kind === "blackhole") link.hold();
    link.whenOpen(() => link.dial());
  };

  const readMs = (body) => {
    if (!Number.isInteger(body.ms) || body.ms <= 0 || body.ms > MAX_FAULT_MS) {
      throw new BadControlRequest(`"ms" must be a whole number of milliseconds from 1 to ${MAX_FAULT_MS}`);
    }
    return body.ms;
  };

  if (kept && kept.endsAt > Date.now()) begin(kept.kind, kept.ms, kept.startedAt);

  return {
    relay: createServer({ noDelay: true }, admit),
    describe,
    restore,
    // The fault under way, for the network a restarted stand-in goes on with; `parked` is filled as this
    // network closes.
    durable: () => (fault ? { kind: fault.kind, ms: fault.ms, startedAt: fault.startedAt, endsAt: fault.endsAt, parked } : undefined),
    controlRoutes: () => [
      { method: "GET", path: "/network", run: describe },
      {
        method: "POST",
        path: "/network/reset",
        run: (body) => {
          const connections = links.size;
          begin("reset", readMs(body));
          return { ...describe(), connections };
        },
      },
      {
        method: "POST",
        path: "/network/blackhole",
        run: (body) => {
          begin("blackhole", readMs(body));
          return { ...describe(), connections: links.size };
        },
      },
      { method: "POST", path: "/network/restore", run: restore },
    ],
    // The stand-in stops: its connections end, except those a blackhole holds. Those see nothing until the
    // blackhole ends (in the restarted stand-in's network, or when its time is up) and then a reset, as a
    // client's packets reaching a restarted server get.
    close() {
      this.relay.close();
      clearTimeout(fault?.timer);
      for (const link of links) {
        if (fault?.kind === "blackhole") {
          link.upstream?.destroy();
          link.client.unref();
          parked.push(link.client);
        } else {
          link.destroy();
        }
      }
      links.clear();
      if (parked.length) setTimeout(resetParked, Math.max(0, fault.endsAt - Date.now())).unref();
    },
  };
}
