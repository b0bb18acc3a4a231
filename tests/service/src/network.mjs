// The network between the clients and the service's listener, with the faults a venue's network has. Clients
// connect to a plain TCP relay on the service's port; each connection is carried to the HTTPS server, which
// listens on a loopback port of its own, so every connection (user pool, GraphQL, real-time, audio) crosses it.
//
// - A reset answers every open connection with RST at once, and every connection opened for its time as well.
//   It may reach one end only, as a router or NAT that dropped its state does: that end's leg is reset at once,
//   while the other end's is left open and silent, and the first bytes (or close) that end sends on it are
//   answered with RST. That end learns of the loss only once it sends.
// - A blackhole lets no byte through in either direction for its time: requests hang, connections opened
//   during it are not carried to the server (their TLS handshake waits), and a close on either side waits
//   too. Afterwards what was held is delivered at once. One that drops what it carries, as a network does,
//   leaves it to each end's TCP to send it again: what an end sent into it arrives only at that end's next
//   retransmission after it ends, and what the end sends meanwhile waits behind it; a connection opened
//   during it is carried on at its next SYN retransmission.
import { connect, createServer } from "node:net";

import { BadControlRequest } from "./state.mjs";

export const FAULTS = ["reset", "blackhole"];
// The ends of a connection a reset reaches at once: the service's leg, the application's (the client's), or both.
export const RESET_ENDS = ["service", "application", "both"];
// As long as a control request may hold the network down: longer than any test should wait.
const MAX_FAULT_MS = 10 * 60 * 1000;

// TCP's retransmission timeout, doubling from its first wait after each unanswered try, never above its
// maximum (Linux's: 200 ms for data, 1 s for a connection's SYN, 120 s at most).
const RETRANSMIT_DATA_MS = 200;
const RETRANSMIT_SYN_MS = 1_000;
const RETRANSMIT_MAX_MS = 120_000;

// When a sender whose first lost try went at `lostAt` (its first retransmission `firstMs` later) tries next at or
// after `at`.
function nextRetransmission(lostAt, firstMs, at) {
  let next = lostAt;
  let waitMs = firstMs;
  while (next < at) {
    next += waitMs;
    waitMs = Math.min(waitMs * 2, RETRANSMIT_MAX_MS);
  }
  return next;
}

// One direction of a link while a blackhole drops it: what its end sends waits for that end's retransmission.
class LostFlow {
  constructor() {
    this.lostAt = null;
    this.waiting = [];
  }

  add(action) {
    this.lostAt ??= Date.now();
    this.waiting.push(action);
  }
}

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
    // Once a reset reached one end: the other end's socket, left open and silent (null when there is none).
    this.severed = false;
    this.kept = null;
    this.waiting = []; // what waits for the network to come back: the dial, closes
    // While a dropping blackhole lasts, and after it until each end's retransmission: per sending socket.
    this.lost = null;
    this.dropping = false;
    this.admittedAt = Date.now();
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

  // `drops`: what the ends send is lost, not held, and each end sends it again on its own time.
  hold(drops) {
    this.held = true;
    if (drops) {
      this.dropping = true;
      this.lost ??= new Map();
      return;
    }
    this.client.pause();
    this.upstream?.pause();
  }

  // What `from` sends, carried now or, while the network drops what it sends, at its retransmission.
  carry(from, action) {
    if (this.dropping && !this.lost.has(from)) this.lost.set(from, new LostFlow());
    const flow = this.lost?.get(from);
    if (flow) flow.add(action);
    else action();
  }

  release() {
    this.held = false;
    const lost = this.lost;
    if (!this.dropping) {
      this.client.resume();
      this.upstream?.resume();
      for (const action of this.waiting.splice(0)) action();
      return;
    }
    this.dropping = false;
    // The dial waits for the client's next SYN if the connection was opened into the blackhole; each end's bytes
    // for that end's next retransmission, and what it sends meanwhile waits behind them.
    const now = Date.now();
    const dials = this.waiting.splice(0);
    const dialAt = this.upstream ? now : nextRetransmission(this.admittedAt, RETRANSMIT_SYN_MS, now);
    this.later(dialAt, () => dials.forEach((action) => action()));
    for (const [from, flow] of lost) {
      this.later(nextRetransmission(flow.lostAt, RETRANSMIT_DATA_MS, now), () => {
        lost.delete(from);
        for (const action of flow.waiting) action();
        if (lost.size === 0 && this.lost === lost) this.lost = null;
      });
    }
    if (lost.size === 0) this.lost = null;
  }

  later(at, action) {
    const timer = setTimeout(() => this.client.destroyed || action(), Math.max(0, at - Date.now()));
    timer.unref();
  }

  reset() {
    this.waiting = [];
    this.lost = null;
    this.dropping = false;
    reset(this.client);
    if (this.upstream) reset(this.upstream);
  }

  // The reset reaches `end` ("service" or "application") only: that leg is reset, the other is kept open, gets
  // nothing more, and is reset once its end sends. Answers the kept socket, or null.
  sever(end) {
    this.waiting = [];
    this.lost = null;
    this.dropping = false;
    this.severed = true;
    const [gone, kept] = end === "service" ? [this.upstream, this.client] : [this.client, this.upstream];
    if (gone) reset(gone);
    this.kept = kept && !kept.destroyed ? kept : null;
    // A leg paused for the other's back-pressure would never be read again.
    this.kept?.resume();
    return this.kept;
  }

  // What a kept leg's end sends reaches no one who knows the connection: the answer is a reset.
  sent(socket) {
    if (socket === this.kept) reset(socket);
  }

  destroy() {
    this.waiting = [];
    this.lost = null;
    this.dropping = false;
    this.client.destroy();
    this.upstream?.destroy();
  }
}

// Bytes from one side to the other as they come, a half-close as a half-close and a reset as a reset; while
// the link is held nothing is read, and what was read before waits with any close. Once a one-ended reset
// severed the link nothing is carried: the kept leg's bytes or half-close are answered with a reset.
function relay(link, from, to) {
  const write = (chunk) => {
    if (to.write(chunk)) return;
    from.pause();
    to.once("drain", () => (link.held && !link.lost) || link.severed || from.resume());
  };
  from.on("data", (chunk) => (link.severed ? link.sent(from) : link.carry(from, () => write(chunk))));
  from.on("end", () => (link.severed ? link.sent(from) : link.carry(from, () => link.whenOpen(() => to.end()))));
  from.on("close", (hadError) => link.severed || link.carry(from, () => link.whenOpen(() => (hadError ? reset(to) : to.end()))));
}

// The network in front of the HTTPS server listening on `serverPort`. `durableFault` is what an earlier network's
// `durable()` answered: a fault under way goes on for the rest of its time, as a venue's network does not
// mend because the service restarted.
export function createNetwork(serverPort, durableFault) {
  const links = new Set();
  // The links a one-ended reset severed, while the leg it kept is open.
  const severed = new Set();
  let fault = null; // {kind, ms, startedAt, endsAt, timer, end, drops}
  // Connections of a stopped stand-in that a blackhole held: reset once it ends.
  const parked = durableFault?.parked ?? [];
  const resetParked = () => {
    for (const client of parked.splice(0)) reset(client);
  };

  const describe = () => {
    if (!fault) return { fault: null };
    const { kind, ms, startedAt, endsAt, end, drops } = fault;
    return { fault: kind, ...(end ? { end } : {}), ...(drops ? { drops } : {}), ms, startedAt, endsAt, remainingMs: Math.max(0, endsAt - Date.now()) };
  };

  const restore = () => {
    if (!fault) return describe();
    clearTimeout(fault.timer);
    const ended = fault.kind;
    fault = null;
    if (ended === "blackhole") for (const link of links) link.release();
    resetParked();
    return describe();
  };

  // `end` is the reset's: which ends of the open connections it reaches at once; `drops` the blackhole's: whether
  // it drops what it carries.
  const begin = (kind, ms, { startedAt = Date.now(), end, drops } = {}) => {
    if (fault) restore();
    const endsAt = startedAt + ms;
    fault = { kind, ms, startedAt, endsAt, end, drops, timer: setTimeout(restore, Math.max(0, endsAt - Date.now())) };
    fault.timer.unref();
    if (kind === "reset") {
      for (const link of links) {
        if (end === "both") link.reset();
        else if (link.sever(end)) {
          severed.add(link);
          link.kept.once("close", () => severed.delete(link));
        }
      }
      links.clear();
    } else {
      for (const link of links) link.hold(drops);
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
    if (fault?.kind === "blackhole") link.hold(fault.drops);
    link.whenOpen(() => link.dial());
  };

  const readMs = (body) => {
    if (!Number.isInteger(body.ms) || body.ms <= 0 || body.ms > MAX_FAULT_MS) {
      throw new BadControlRequest(`"ms" must be a whole number of milliseconds from 1 to ${MAX_FAULT_MS}`);
    }
    return body.ms;
  };

  const readEnd = (body) => {
    const end = body.end === undefined ? "both" : body.end;
    if (!RESET_ENDS.includes(end)) {
      throw new BadControlRequest(`"end" must be ${RESET_ENDS.map((name) => `"${name}"`).join(", ")} (default "both"), got ${JSON.stringify(end)}`);
    }
    return end;
  };

  const readDrops = (body) => {
    if (body.drops === undefined) return false;
    if (typeof body.drops !== "boolean") throw new BadControlRequest(`"drops" must be true or false, got ${JSON.stringify(body.drops)}`);
    return body.drops;
  };

  if (durableFault && durableFault.endsAt > Date.now()) begin(durableFault.kind, durableFault.ms, durableFault);

  return {
    relay: createServer({ noDelay: true }, admit),
    describe,
    restore,
    // The fault under way, for the network a restarted stand-in goes on with; `parked` is filled as this
    // network closes.
    durable: () => (fault ? { kind: fault.kind, ms: fault.ms, startedAt: fault.startedAt, endsAt: fault.endsAt, end: fault.end, drops: fault.drops, parked } : undefined),
    controlRoutes: () => [
      { method: "GET", path: "/network", run: describe },
      {
        method: "POST",
        path: "/network/reset",
        run: (body) => {
          const connections = links.size;
          begin("reset", readMs(body), { end: readEnd(body) });
          return { ...describe(), connections };
        },
      },
      {
        method: "POST",
        path: "/network/blackhole",
        run: (body) => {
          begin("blackhole", readMs(body), { drops: readDrops(body) });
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
      // A leg a one-ended reset kept: the application's stays silent and is reset once it sends, as the
      // restarted service does not know it; the service's goes with the stopped server.
      for (const link of severed) {
        if (link.kept === link.client) link.client.unref();
        else link.kept.destroy();
      }
      if (parked.length) setTimeout(resetParked, Math.max(0, fault.endsAt - Date.now())).unref();
    },
  };
}
