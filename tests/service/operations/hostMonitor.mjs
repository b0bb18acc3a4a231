// The host monitor: the caption languages a host's overlays need, registered per session, instance and
// connection id, kept alive by heartbeats and left again; the control API lists the registrations and scripts
// the next answer of an operation.
import { ServiceError } from "../src/schema.mjs";
import { BadControlRequest } from "../src/state.mjs";
import { liveStateOf } from "./liveState.mjs";

const OPERATIONS = new Set(["join", "update", "heartbeat", "leave"]);
const states = new WeakMap();

function monitorOf(service) {
  let state = states.get(service.state);
  if (!state) {
    state = { registrations: new Map(), scripted: [] };
    states.set(service.state, state);
  }
  return state;
}

const keyOf = ({ sessionId, instanceId, connectionId }) => `${sessionId}|${instanceId}|${connectionId}`;

/** The scripted answer queued for this operation, taken: an error thrown, or the answer itself. */
function scripted(context, operation) {
  const { scripted: queue } = monitorOf(context);
  const index = queue.findIndex((entry) => entry.operation === operation);
  if (index < 0) return undefined;
  const [entry] = queue.splice(index, 1);
  if (entry.errorType) throw new ServiceError(entry.errorType, entry.message ?? `${operation} refused by the test`);
  return entry.answer;
}

function outputsOf(registration) {
  return registration.entries.map((entry) => ({
    ...entry,
    connectionStatus: "ACTIVE",
    joinedAt: registration.joinedAt,
    lastActiveAt: registration.lastActiveAt,
  }));
}

function registrationOf(context, input) {
  const registration = monitorOf(context).registrations.get(keyOf(input));
  if (!registration) throw new ServiceError("NotFoundException", "No host monitor registration for this scope");
  return registration;
}

function describe(registration) {
  const { sessionId, instanceId, monitorSetId, connectionId, username, entries, joinedAt, lastActiveAt, heartbeats } = registration;
  return { sessionId, instanceId, monitorSetId, connectionId, username, entries, joinedAt, lastActiveAt, heartbeats };
}

export default {
  Mutation: {
    joinHostMonitor({ input }, context) {
      const answer = scripted(context, "join");
      const session = liveStateOf(context).ownSession(context, input.sessionId);
      if (session.sessionStatus === "TERMINATED") throw new ServiceError("BadRequestException", "The session has ended");
      if (answer !== undefined) return answer;
      const now = Date.now();
      const registration = { ...input, username: context.username, entries: input.entries, joinedAt: now, lastActiveAt: now, heartbeats: 0 };
      monitorOf(context).registrations.set(keyOf(input), registration);
      return outputsOf(registration);
    },

    updateHostMonitor({ input }, context) {
      const answer = scripted(context, "update");
      if (answer !== undefined) return answer;
      const registration = registrationOf(context, input);
      registration.entries = input.entries;
      registration.lastActiveAt = Date.now();
      return outputsOf(registration);
    },

    hostMonitorHeartbeat({ input }, context) {
      const answer = scripted(context, "heartbeat");
      if (answer !== undefined) return answer;
      const session = liveStateOf(context).findSession(context, input.sessionId);
      const expectedCount = input.entries.length;
      if (session?.sessionStatus === "TERMINATED") return { success: false, refreshedCount: 0, expectedCount, status: "SESSION_TERMINATED" };
      const registration = monitorOf(context).registrations.get(keyOf(input));
      if (!registration) return { success: false, refreshedCount: 0, expectedCount, status: "NOT_JOINED" };
      registration.lastActiveAt = Date.now();
      registration.heartbeats += 1;
      return { success: true, refreshedCount: registration.entries.length, expectedCount, status: "OK" };
    },

    leaveHostMonitor({ input }, context) {
      const answer = scripted(context, "leave");
      if (answer !== undefined) return answer;
      return monitorOf(context).registrations.delete(keyOf(input));
    },
  },

  controlRoutes(service) {
    return [
      { method: "GET", path: "/host-monitor", run: () => [...monitorOf(service).registrations.values()].map(describe) },
      {
        method: "POST",
        path: "/host-monitor/next",
        run: (body) => {
          if (!OPERATIONS.has(body.operation)) throw new BadControlRequest(`"operation" must be "join", "update", "heartbeat" or "leave", got ${JSON.stringify(body.operation)}`);
          if (body.errorType === undefined && body.answer === undefined) throw new BadControlRequest(`give "answer" (the operation's answer) or "errorType" (and "message") for the next ${body.operation}`);
          if (body.errorType !== undefined && typeof body.errorType !== "string") throw new BadControlRequest(`"errorType" must be a text`);
          const entry = { operation: body.operation, errorType: body.errorType, message: body.message, answer: body.answer };
          monitorOf(service).scripted.push(entry);
          return { scripted: monitorOf(service).scripted.length };
        },
      },
    ];
  },

  reset(service) {
    states.delete(service.state);
  },
};
