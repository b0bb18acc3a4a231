// Node 20 has no WebSocket; the client library's real-time connection uses the `ws` package's.
import { WebSocket } from "ws";

globalThis.WebSocket ??= WebSocket as unknown as typeof globalThis.WebSocket;
