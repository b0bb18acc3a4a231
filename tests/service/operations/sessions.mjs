// The host's sessions: created at a venue, started (this connection becoming host), exited (letting go of
// the host), ended, listed with filters and counts, and read back whole.
import { ServiceError } from "../src/schema.mjs";
import { duration, languageName, liveStateOf, publishStatus, terminate } from "./liveState.mjs";

const DAY_MS = 86_400_000;
const TIME_FILTERS = { TODAY: DAY_MS, THIS_WEEK: 7 * DAY_MS, THIS_MONTH: 30 * DAY_MS, ALL_TIME: Infinity };
const DEFAULT_LIMIT = 20;

export function sessionInfo(session) {
  const { venue } = session;
  return {
    ...session,
    venue: {
      venueId: venue.venueId,
      venueSlug: venue.venueSlug,
      venueName: venue.venueName,
      venueAddress: venue.venueAddress,
      wifiNetworkName: venue.wifiNetworkName,
      wifiPassword: venue.wifiPassword,
      unlisted: false,
      displayName: venue.displayName,
      primaryColor: "#1f6f43",
      backgroundType: "solid",
    },
    textOnly: false,
    inputLanguageName: languageName(session.inputLanguage),
    participantCount: [...session.viewers.values()].filter((user) => user.connectionStatus === "ACTIVE").length,
    isActive: session.sessionStatus === "ACTIVE",
    hostConnectionStatus: session.hostConnectionId ? "ONLINE" : "OFFLINE",
  };
}

function hostedSession(session) {
  return {
    sessionId: session.sessionId,
    sessionName: session.sessionName,
    sessionDescription: session.sessionDescription,
    venue: { venueId: session.venue.venueId, venueName: session.venue.venueName },
    sessionStatus: session.sessionStatus,
    reportStatus: session.reportStatus,
    participantCount: session.viewers.size,
    startedAt: session.startedAt,
    endedAt: session.endedAt,
    duration: duration(session),
    createdAt: session.createdAt,
  };
}

function endedSession(session) {
  return {
    sessionId: session.sessionId,
    sessionStatus: session.sessionStatus,
    endedAt: session.endedAt,
    duration: duration(session),
    totalUsers: session.summary.participantCount,
    summary: session.summary,
  };
}

/** Refuses a call of a connection that is not the session's host while another one holds it. */
function requireHostOrNone(session, connectionId) {
  if (session.hostConnectionId !== null && session.hostConnectionId !== connectionId) {
    throw new ServiceError("ConflictException", "The session is hosted by another connection");
  }
}

export default {
  Query: {
    getSessionInfo({ sessionId }, context) {
      const session = liveStateOf(context).findSession(context, sessionId);
      return session ? sessionInfo(session) : null;
    },

    getMyHostedSessions({ status, timeFilter, limit }, context) {
      const window = TIME_FILTERS[timeFilter ?? "ALL_TIME"];
      if (window === undefined) throw new ServiceError("BadRequestException", `Unknown time filter ${timeFilter}`);
      const since = Date.now() - window;
      const inTime = liveStateOf(context)
        .sessionsOf(context)
        .filter((session) => session.createdAt >= since)
        .sort((a, b) => b.createdAt - a.createdAt);
      const matching = inTime.filter((session) => !status || session.sessionStatus === status);
      const count = (wanted) => inTime.filter((session) => session.sessionStatus === wanted).length;
      const pageSize = limit ?? DEFAULT_LIMIT;
      return {
        totalCount: matching.length,
        sessions: matching.slice(0, pageSize).map(hostedSession),
        hasMore: matching.length > pageSize,
        statusCounts: { active: count("ACTIVE"), created: count("CREATED"), terminated: count("TERMINATED"), paused: 0 },
        appliedFilters: { timeFilter: timeFilter ?? "ALL_TIME", status: status ?? null },
      };
    },
  },

  Mutation: {
    createHostSession({ input }, context) {
      const session = liveStateOf(context).createSession(context, input);
      return {
        sessionId: session.sessionId,
        sessionName: session.sessionName,
        sessionDescription: session.sessionDescription,
        venueId: session.venue.venueId,
        venueSlug: session.venue.venueSlug,
        inputLanguage: session.inputLanguage,
        inputLanguageName: languageName(session.inputLanguage),
        sessionStatus: session.sessionStatus,
        createdAt: session.createdAt,
      };
    },

    async startHostSession({ sessionId, connectionId }, context) {
      const live = liveStateOf(context);
      const session = live.ownSession(context, sessionId);
      if (session.sessionStatus === "TERMINATED") throw new ServiceError("BadRequestException", "The session has ended");
      if (!live.isHostStale(session)) requireHostOrNone(session, connectionId);
      const now = Date.now();
      session.sessionStatus = "ACTIVE";
      session.startedAt ??= now;
      session.hostConnectionId = connectionId;
      session.hostConnectedAt = now;
      session.hostLastActiveAt = now;
      await publishStatus(context, session, "HOST_ONLINE");
      return { sessionId, sessionStatus: session.sessionStatus, startedAt: session.startedAt };
    },

    async exitHostSession({ sessionId, connectionId }, context) {
      const session = liveStateOf(context).ownSession(context, sessionId);
      requireHostOrNone(session, connectionId);
      if (session.hostConnectionId === null) return true;
      session.hostConnectionId = null;
      session.audioStreamActive = false;
      await publishStatus(context, session, "HOST_OFFLINE");
      return true;
    },

    async endHostSession({ sessionId, connectionId }, context) {
      const session = liveStateOf(context).ownSession(context, sessionId);
      if (session.sessionStatus !== "TERMINATED") {
        requireHostOrNone(session, connectionId);
        terminate(session, "Ended by host");
        await publishStatus(context, session, "SESSION_TERMINATED");
      }
      return endedSession(session);
    },
  },
};
