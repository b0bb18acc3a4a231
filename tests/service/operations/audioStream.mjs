// The audio stream's protocol on the "/audio" namespace: the metadata a connection announces (kept as the
// text it came in) answered with "audio-ready", and every "audio-chunk" recorded with its size, time and peak.
// Tests steer it: answer ready or not, send "soniox-error" or "error", close the namespace, drop the transport,
// or refuse new connections.
import { BadControlRequest } from "../src/state.mjs";

const SERVER_EVENTS = new Set(["soniox-error", "error"]);
const streams = new WeakMap();

function streamOf(service) {
  let stream = streams.get(service.state);
  if (!stream) {
    stream = { answerReady: true, refusing: false };
    streams.set(service.state, stream);
  }
  return stream;
}

/** The metadata's JSON text as the client wrote it, out of the engine packet `42/audio,["audio-metadata",{…}]`. */
function metadataText(packetData) {
  if (typeof packetData !== "string") return undefined;
  const marker = '"audio-metadata",';
  const start = packetData.indexOf(marker);
  if (start < 0) return undefined;
  return packetData.slice(start + marker.length, packetData.lastIndexOf("]"));
}

/** The largest absolute sample of a chunk of signed 16-bit little-endian PCM. */
function peakOf(bytes) {
  let peak = 0;
  for (let offset = 0; offset + 1 < bytes.length; offset += 2) peak = Math.max(peak, Math.abs(bytes.readInt16LE(offset)));
  return peak;
}

function attach(service, namespace) {
  const { state } = service;
  // Refused at the transport, as an unreachable service would be: the client counts a failed attempt.
  const { engine } = namespace.server;
  const allowed = engine.opts.allowRequest;
  engine.opts.allowRequest = (request, answer) => {
    if (!streamOf(service).refusing) return allowed ? allowed(request, answer) : answer(null, true);
    state.record("audio", { event: "refused", reason: "refusing connections" });
    answer("Refused: the audio service takes no connections now", false);
  };
  namespace.on("connection", (socket) => {
    let rawMetadata;
    socket.conn.on("packet", (packet) => {
      if (packet.type === "message") rawMetadata = metadataText(packet.data) ?? rawMetadata;
    });
    socket.on("audio-metadata", (metadata) => {
      state.record("audio", { event: "metadata", socket: socket.id, text: rawMetadata ?? JSON.stringify(metadata), metadata });
      if (streamOf(service).answerReady) {
        socket.emit("audio-ready");
        state.record("audio", { event: "ready", socket: socket.id });
      }
    });
    socket.on("audio-chunk", (chunk) => {
      const bytes = Buffer.isBuffer(chunk) ? chunk : Buffer.from(chunk ?? []);
      state.record("audio", { event: "chunk", socket: socket.id, bytes: bytes.length, peak: peakOf(bytes) });
    });
  });
}

function controlRoutes(service) {
  const sockets = () => [...service.audioNamespace.sockets.values()];
  const flag = (body, name) => {
    if (typeof body[name] !== "boolean") throw new BadControlRequest(`"${name}" must be true or false`);
    return body[name];
  };
  return [
    { method: "PUT", path: "/audio/ready", run: (body) => ({ answerReady: (streamOf(service).answerReady = flag(body, "enabled")) }) },
    { method: "PUT", path: "/audio/refuse", run: (body) => ({ refusing: (streamOf(service).refusing = flag(body, "enabled")) }) },
    {
      method: "POST",
      path: "/audio/emit",
      run: (body) => {
        if (!SERVER_EVENTS.has(body.event)) throw new BadControlRequest(`"event" must be "soniox-error" or "error", got ${JSON.stringify(body.event)}`);
        const open = sockets();
        for (const socket of open) body.payload === undefined ? socket.emit(body.event) : socket.emit(body.event, body.payload);
        return { sent: open.length };
      },
    },
    {
      method: "POST",
      path: "/audio/close",
      run: () => {
        const open = sockets();
        for (const socket of open) socket.disconnect();
        return { closed: open.length };
      },
    },
    {
      method: "POST",
      path: "/audio/drop",
      run: () => {
        const open = sockets();
        for (const socket of open) socket.conn.close();
        return { dropped: open.length };
      },
    },
  ];
}

export default {
  audio: attach,
  controlRoutes,
  reset: (service) => streams.delete(service.state),
};
