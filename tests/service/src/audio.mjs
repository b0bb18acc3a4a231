// The audio endpoint: the Socket.IO namespace "/audio", WebSocket only, open to a host whose connection
// carries an ID token this stand-in issued. The audio stream's own events are handled by the area that adds
// them (see the README).
import { Server } from "socket.io";

import { TokenRefused } from "./tokens.mjs";

export const AUDIO_NAMESPACE = "/audio";

export function attachAudio(server, { state, issuer }) {
  const io = new Server(server, { transports: ["websocket"], destroyUpgrade: false, serveClient: false });
  const audio = io.of(AUDIO_NAMESPACE);
  audio.use((socket, next) => {
    try {
      const claims = issuer.verify(socket.handshake.auth?.token, "id");
      const region = state.regions.byClientId(claims.aud);
      if (!region) throw new TokenRefused("invalid");
      socket.data = { region: region.code, username: claims["cognito:username"] };
      next();
    } catch (error) {
      if (!(error instanceof TokenRefused)) throw error;
      state.record("audio", { event: "refused", reason: error.message });
      next(new Error(`Unauthorized: ${error.message}`));
    }
  });
  audio.on("connection", (socket) => {
    state.record("audio", { event: "connected", socket: socket.id, ...socket.data });
    socket.on("disconnect", (reason) => state.record("audio", { event: "disconnected", socket: socket.id, reason }));
  });
  // Closing ends the namespace's connections and then the HTTP server it is attached to.
  return { io, audio, close: () => new Promise((resolve) => io.close(() => resolve())) };
}
