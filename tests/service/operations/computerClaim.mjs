// Another computer that takes a session over the way a host's app does: it asks the session's host to let go,
// waits for the host's confirmation and then claims the session, which tells the displaced host.
import { randomUUID } from "node:crypto";
import { setTimeout as sleep } from "node:timers/promises";

import { BadControlRequest } from "../src/state.mjs";
import { liveStateOf, publishForceDisconnect, publishStatus } from "./liveState.mjs";

const COMPUTER_ANSWERS = new Set(["confirm", "ignore"]);
const DEFAULT_TIMEOUT_MS = 10_000;
const POLL_MS = 25;

async function claim(service, body) {
  const live = liveStateOf(service);
  if (typeof body.sessionId !== "string" || body.sessionId === "") throw new BadControlRequest(`"sessionId" is required (a text)`);
  const session = live.liveSession(body.sessionId);
  const onRequest = body.onRequest ?? "ignore";
  if (!COMPUTER_ANSWERS.has(onRequest)) throw new BadControlRequest(`"onRequest" must be "confirm" or "ignore", got ${JSON.stringify(onRequest)}`);
  const timeoutMs = body.timeoutMs ?? DEFAULT_TIMEOUT_MS;
  if (!Number.isInteger(timeoutMs) || timeoutMs < 0) throw new BadControlRequest(`"timeoutMs" must be a whole number of milliseconds, got ${JSON.stringify(timeoutMs)}`);
  if (session.sessionStatus === "TERMINATED") throw new BadControlRequest(`session "${session.sessionId}" has ended`);

  const connectionId = randomUUID();
  const previous = session.hostConnectionId;
  if (previous !== null) {
    await publishForceDisconnect(service, session, "DISCONNECT_REQUEST", previous, connectionId);
    const deadline = Date.now() + timeoutMs;
    while (!session.confirmedFor.has(connectionId)) {
      if (Date.now() >= deadline) throw new BadControlRequest(`the host of session "${session.sessionId}" did not let go within ${timeoutMs} ms`);
      await sleep(POLL_MS);
    }
  }
  const now = Date.now();
  Object.assign(session, { sessionStatus: "ACTIVE", hostConnectionId: connectionId, hostConnectedAt: now, hostLastActiveAt: now });
  session.startedAt ??= now;
  session.confirmedFor.clear();
  live.computers.set(connectionId, { sessionId: session.sessionId, onRequest, unanswered: new Set() });
  if (previous !== null && live.settings.takeoverEvent) await publishStatus(service, session, "CONNECTION_TAKEOVER");
  return { connectionId, ...live.describe(session) };
}

export default {
  controlRoutes: (service) => [{ method: "POST", path: "/live/computer/claim", run: (body) => claim(service, body) }],
};
