// Holding a session: the host's heartbeats and latency reports, the host connection, claims, requests that
// the host let go and its confirmations, and the host's audio-stream status.
import { ServiceError } from "../src/schema.mjs";
import { liveStateOf, publishForceDisconnect, publishStatus } from "./liveState.mjs";
import { viewerBeat } from "./viewers.mjs";

/** How long another computer played by the stand-in takes to confirm a request to let go. */
const COMPUTER_CONFIRM_DELAY_MS = 100;

function hostBeat(live, session, connectionId) {
  if (session.sessionStatus === "TERMINATED") return { success: false, status: "SESSION_TERMINATED" };
  if (session.hostConnectionId !== connectionId) return { success: false, status: "NOT_HOST" };
  session.hostLastActiveAt = Date.now();
  return { success: true, status: "OK" };
}

/** Lets the session's host go in favour of the claimant, and tells the claimant. */
export async function confirmFor(service, session, requestingConnectionId) {
  session.confirmedFor.add(requestingConnectionId);
  await publishForceDisconnect(service, session, "DISCONNECT_CONFIRMED", requestingConnectionId, requestingConnectionId);
}

export default {
  Query: {
    getMyHostConnection({ sessionId }, context) {
      const session = liveStateOf(context).findSession(context, sessionId);
      if (!session) return null;
      return {
        sessionId,
        sessionStatus: session.sessionStatus,
        isOwner: session.hostUsername === context.username,
        hostConnectionStatus: session.hostConnectionId ? "ONLINE" : "OFFLINE",
        hostConnectionId: session.hostConnectionId,
        hostLastActiveAt: session.hostConnectionId ? session.hostLastActiveAt : null,
      };
    },
  },

  Mutation: {
    heartbeat({ input }, context) {
      const serverReceivedAt = Date.now();
      const live = liveStateOf(context);
      const session = live.findSession(context, input.sessionId);
      const refused = live.takeRefusedBeat(input.sessionId, input.connectionId);
      let outcome;
      if (!session) outcome = { success: false, status: "SESSION_NOT_FOUND" };
      else if (refused) outcome = { success: false, status: refused.status };
      else if (input.userType === "VIEWER") outcome = viewerBeat(context, session, input.connectionId);
      else outcome = hostBeat(live, session, input.connectionId);
      return { ...outcome, serverReceivedAt, serverRespondedAt: Date.now() };
    },

    reportLatency({ input }, context) {
      const session = liveStateOf(context).sessionOf(context, input.sessionId);
      if (input.userType === "HOST") session.hostLatencyMs = input.totalRttMs;
      return true;
    },

    async claimHostSession({ sessionId, connectionId }, context) {
      const live = liveStateOf(context);
      const session = live.ownSession(context, sessionId);
      if (session.sessionStatus === "TERMINATED") throw new ServiceError("BadRequestException", "The session has ended");
      if (live.settings.refuseClaims) return { success: false, sessionId };
      const previous = session.hostConnectionId;
      const mayClaim = previous === null || previous === connectionId || live.isHostStale(session) || session.confirmedFor.has(connectionId);
      if (!mayClaim) throw new ServiceError("ConflictException", "The session is held by another connection that is still active");
      session.hostConnectionId = connectionId;
      session.hostConnectedAt = Date.now();
      session.hostLastActiveAt = Date.now();
      session.confirmedFor.clear();
      if (previous !== null && previous !== connectionId && live.settings.takeoverEvent) {
        await publishStatus(context, session, "CONNECTION_TAKEOVER");
      }
      return { success: true, sessionId };
    },

    async requestHostForceDisconnect({ sessionId, connectionId }, context) {
      const live = liveStateOf(context);
      const session = live.ownSession(context, sessionId);
      const target = session.hostConnectionId;
      if (target === null) return { success: false, message: "The session has no host to disconnect", waitSeconds: null };
      await publishForceDisconnect(context, session, "DISCONNECT_REQUEST", target, connectionId);
      const computer = live.computers.get(target);
      if (computer?.onRequest === "confirm") {
        setTimeout(() => void confirmFor(context, session, connectionId), COMPUTER_CONFIRM_DELAY_MS).unref();
      } else if (computer) {
        computer.unanswered.add(connectionId);
      }
      return { success: true, message: "The host was asked to disconnect", waitSeconds: live.settings.waitSeconds };
    },

    async confirmHostDisconnect({ sessionId, requestingConnectionId }, context) {
      const session = liveStateOf(context).ownSession(context, sessionId);
      await confirmFor(context, session, requestingConnectionId);
      return true;
    },

    async updateHostAudioStreamStatus({ sessionId, connectionId, active }, context) {
      const session = liveStateOf(context).ownSession(context, sessionId);
      if (session.hostConnectionId !== connectionId) throw new ServiceError("ConflictException", "Only the session's host reports its audio");
      session.audioStreamActive = active;
      if (active) session.audioStartedAt ??= Date.now();
      await publishStatus(context, session, "AUDIO_STREAM_CHANGED", { audioStreamActive: active });
      return true;
    },
  },
};
