// The client library starts a live subscription again, under the same id, when it takes its connection for
// disrupted though the socket is still open (after a start the network held past its 15-s limit). Once the
// network delivers, the service refuses the second start as a duplicate and keeps the first, and the library,
// which takes the refusal for the subscription's failure, forgets it without stopping it: the service would go
// on sending that subscription's messages over the connection for as long as it lasts. Here a refused duplicate
// start is answered with the stop the library does not send.

import { logger } from "../kernel/logger";

/** The subprotocol of the service's real-time connections. */
const REALTIME_PROTOCOL = "graphql-ws";
const DUPLICATE_START = "DuplicatedOperationError";

/** The subscription id of a message refusing a start as a duplicate, or undefined for any other message. */
export function refusedDuplicateId(data: unknown): string | undefined {
  if (typeof data !== "string" || !data.includes(DUPLICATE_START)) return undefined;
  let message: unknown;
  try {
    message = JSON.parse(data);
  } catch {
    return undefined;
  }
  if (typeof message !== "object" || message === null) return undefined;
  const { type, id, payload } = message as { type?: unknown; id?: unknown; payload?: { errors?: unknown } };
  if (type !== "error" || typeof id !== "string" || !Array.isArray(payload?.errors)) return undefined;
  const duplicate = payload.errors.some(
    (error: unknown) => (error as { errorType?: unknown } | null)?.errorType === DUPLICATE_START,
  );
  return duplicate ? id : undefined;
}

/** A WebSocket class whose real-time connections stop each subscription the service refused a duplicate start for. */
export function stoppingRefusedDuplicates(Base: typeof WebSocket): typeof WebSocket {
  return class RealtimeWebSocket extends Base {
    constructor(url: string | URL, protocols?: string | string[]) {
      super(url, protocols);
      const offered = typeof protocols === "string" ? [protocols] : (protocols ?? []);
      if (!offered.includes(REALTIME_PROTOCOL)) return;
      this.addEventListener("message", (event: MessageEvent) => {
        const id = refusedDuplicateId(event.data);
        if (id === undefined || this.readyState !== Base.OPEN) return;
        logger.info("subscriptions: the service refused a start as a duplicate; stopping the one it holds", { id });
        this.send(JSON.stringify({ id, type: "stop" }));
      });
    }
  };
}

const stopping = new WeakSet<typeof WebSocket>();

/** Makes the page's WebSocket class the one that stops refused duplicates (once); the client library opens it. */
export function stopRefusedDuplicateStarts(scope: { WebSocket: typeof WebSocket } = globalThis): void {
  if (stopping.has(scope.WebSocket)) return;
  scope.WebSocket = stoppingRefusedDuplicates(scope.WebSocket);
  stopping.add(scope.WebSocket);
}
