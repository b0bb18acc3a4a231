// The control API of live hosting: sessions to inspect or seed, host connections to age, beats to refuse,
// another computer to play, viewers to add, sessions ended by the service itself, and the take-over and
// document behaviour to steer.
import { randomUUID } from "node:crypto";

import { BadControlRequest } from "../src/state.mjs";
import { liveStateOf, publishStatus, resetLiveState, terminate } from "./liveState.mjs";
import { addViewer, newViewer } from "./viewers.mjs";

const REMOTE_ENDS = new Set(["AUTO_SILENCE", "AUTO_NO_HOST"]);
const COMPUTER_ANSWERS = new Set(["confirm", "ignore"]);
const DOCUMENT_MODES = new Set(["answer", "hold", "fail"]);
const SEEDED_STATUSES = new Set(["CREATED", "ACTIVE", "TERMINATED"]);
const SEED_SPACING_MS = 60_000;

function text(body, name, { optional = false } = {}) {
  const value = body[name];
  if (optional && (value === undefined || value === null)) return undefined;
  if (typeof value !== "string" || value === "") throw new BadControlRequest(`"${name}" is required (a text)`);
  return value;
}

function wholeNumber(body, name, { fallback, min = 0 }) {
  const value = body[name] ?? fallback;
  if (!Number.isInteger(value) || value < min) throw new BadControlRequest(`"${name}" must be a whole number of at least ${min}, got ${JSON.stringify(value)}`);
  return value;
}

/**
 * Sessions of a host made as if the host had created them, one a minute further back from `ageMs` ago, named
 * "<name> 1" (the newest) to "<name> <count>", in the host's regions (or the one given) with the given status
 * (an ended one with the given report status).
 */
function seedSessions(service, body) {
  const host = service.state.hostByIdentifier(text(body, "identifier"));
  if (!host) throw new BadControlRequest(`no host "${body.identifier}"`);
  const count = wholeNumber(body, "count", { min: 1 });
  const ageMs = wholeNumber(body, "ageMs", { fallback: 0 });
  const status = body.status ?? "CREATED";
  if (!SEEDED_STATUSES.has(status)) throw new BadControlRequest(`"status" must be "CREATED", "ACTIVE" or "TERMINATED", got ${JSON.stringify(status)}`);
  const regionCode = text(body, "region", { optional: true });
  if (regionCode !== undefined && !host.regions.has(regionCode)) throw new BadControlRequest(`host "${host.identifier}" is not in region "${regionCode}"`);
  const name = text(body, "name", { optional: true }) ?? "Seeded session";
  const reportStatus = text(body, "reportStatus", { optional: true }) ?? "PENDING";
  const venueId = text(body, "venueId", { optional: true }) ?? "venue-harbour";
  const live = liveStateOf(service);
  const seeded = [];
  for (const code of regionCode === undefined ? host.regions : [regionCode]) {
    const context = { region: service.state.regions.byCode(code), username: host.username, host };
    if (!live.account(context).venues.some((venue) => venue.venueId === venueId)) throw new BadControlRequest(`no venue "${venueId}"`);
    for (let index = 1; index <= count; index += 1) {
      const input = { venueId, sessionName: `${name} ${index}`, inputLanguage: "en", shareWifi: false, sendStats: false, sendTranscription: false, sendSummary: false };
      const session = live.createSession(context, input);
      session.createdAt = Date.now() - ageMs - index * SEED_SPACING_MS;
      if (status !== "CREATED") session.startedAt = session.createdAt;
      if (status === "ACTIVE") session.sessionStatus = "ACTIVE";
      if (status === "TERMINATED") {
        terminate(session, "Ended by host");
        session.reportStatus = reportStatus;
      }
      seeded.push(live.describe(session));
    }
  }
  return { sessions: seeded };
}

function controlRoutes(service) {
  const live = () => liveStateOf(service);
  return [
    { method: "GET", path: "/live/sessions", run: () => [...live().sessions.values()].map((session) => live().describe(session)) },
    { method: "POST", path: "/live/sessions", status: 201, run: (body) => seedSessions(service, body) },
    {
      method: "POST",
      path: "/live/age",
      run: (body) => {
        const session = live().liveSession(text(body, "sessionId"));
        const byMs = body.byMs ?? 70_000;
        if (!Number.isFinite(byMs) || byMs < 0) throw new BadControlRequest(`"byMs" must be a number of milliseconds, got ${JSON.stringify(byMs)}`);
        if (session.hostConnectionId === null) throw new BadControlRequest(`session "${session.sessionId}" has no host connection to age`);
        session.hostLastActiveAt -= byMs;
        return live().describe(session);
      },
    },
    {
      method: "POST",
      path: "/live/refuse-beat",
      run: (body) => {
        const refusal = { status: text(body, "status"), sessionId: text(body, "sessionId", { optional: true }), connectionId: text(body, "connectionId", { optional: true }) };
        live().refusedBeats.push(refusal);
        return { refusing: live().refusedBeats.length };
      },
    },
    {
      method: "POST",
      path: "/live/computer",
      run: async (body) => {
        const session = live().liveSession(text(body, "sessionId"));
        const onRequest = body.onRequest ?? "ignore";
        if (!COMPUTER_ANSWERS.has(onRequest)) throw new BadControlRequest(`"onRequest" must be "confirm" or "ignore", got ${JSON.stringify(onRequest)}`);
        if (session.sessionStatus === "TERMINATED") throw new BadControlRequest(`session "${session.sessionId}" has ended`);
        const connectionId = randomUUID();
        const now = Date.now();
        Object.assign(session, { sessionStatus: "ACTIVE", hostConnectionId: connectionId, hostConnectedAt: now, hostLastActiveAt: now });
        session.startedAt ??= now;
        live().computers.set(connectionId, { sessionId: session.sessionId, onRequest, unanswered: new Set() });
        await publishStatus(service, session, "HOST_ONLINE");
        return { connectionId, ...live().describe(session) };
      },
    },
    {
      method: "POST",
      path: "/live/computer/beat",
      run: (body) => {
        const connectionId = text(body, "connectionId");
        const computer = live().computers.get(connectionId);
        if (!computer) throw new BadControlRequest(`no computer with connection "${connectionId}" holds a session`);
        const session = live().liveSession(computer.sessionId);
        const holds = session.hostConnectionId === connectionId;
        if (holds) session.hostLastActiveAt = Date.now();
        return { success: holds };
      },
    },
    {
      method: "POST",
      path: "/live/viewers",
      run: async (body) => {
        const session = live().liveSession(text(body, "sessionId"));
        if (!Array.isArray(body.viewers) || body.viewers.length === 0) throw new BadControlRequest(`"viewers" must be a list of {selectedLanguage, cognitoUsername?, name?, selectedLanguageFlag?}`);
        const added = [];
        for (const entry of body.viewers) {
          const selectedLanguage = text(entry ?? {}, "selectedLanguage");
          const connectionId = randomUUID();
          const viewer = newViewer({ cognitoUsername: entry.cognitoUsername ?? `viewer-${connectionId}`, name: entry.name ?? null, selectedLanguage, selectedLanguageFlag: entry.selectedLanguageFlag });
          await addViewer(service, session, connectionId, viewer);
          added.push({ connectionId, ...viewer });
        }
        return { viewers: added };
      },
    },
    {
      method: "POST",
      path: "/live/end",
      run: async (body) => {
        const session = live().liveSession(text(body, "sessionId"));
        const type = text(body, "type");
        if (!REMOTE_ENDS.has(type)) throw new BadControlRequest(`"type" must be "AUTO_SILENCE" or "AUTO_NO_HOST", got ${JSON.stringify(type)}`);
        const reason = text(body, "reason", { optional: true }) ?? (type === "AUTO_SILENCE" ? "Ended after a long silence" : "Ended without a host");
        if (!terminate(session, reason)) throw new BadControlRequest(`session "${session.sessionId}" has ended already`);
        const { delivered } = await publishStatus(service, session, type);
        return { delivered, ...live().describe(session) };
      },
    },
    {
      method: "PUT",
      path: "/live/documents",
      run: (body) => {
        if (!DOCUMENT_MODES.has(body.mode)) throw new BadControlRequest(`"mode" must be "answer", "hold" or "fail", got ${JSON.stringify(body.mode)}`);
        live().settings.documents = { mode: body.mode, message: text(body, "message", { optional: true }) ?? null };
        return live().settings;
      },
    },
    {
      method: "PUT",
      path: "/live/wait-seconds",
      run: (body) => {
        const { seconds } = body;
        if (seconds !== null && (!Number.isInteger(seconds) || seconds < 0)) throw new BadControlRequest(`"seconds" must be a whole number or null, got ${JSON.stringify(seconds)}`);
        live().settings.waitSeconds = seconds;
        return live().settings;
      },
    },
    switchRoute("/live/claim-refusal", "refuseClaims"),
    switchRoute("/live/takeover-event", "takeoverEvent"),
  ];

  // A route that turns one of the live settings on or off with `enabled`.
  function switchRoute(path, setting) {
    return {
      method: "PUT",
      path,
      run: (body) => {
        if (typeof body.enabled !== "boolean") throw new BadControlRequest(`"enabled" must be true or false`);
        live().settings[setting] = body.enabled;
        return live().settings;
      },
    };
  }
}

export default { controlRoutes, reset: resetLiveState };
