// Watching a session: viewers join, beat and leave, each change pushed to the session's users subscription;
// the host may disconnect one; the session's users are listed with the host first.
import { ServiceError } from "../src/schema.mjs";
import { languageFlag, languageName, liveStateOf, publishUser } from "./liveState.mjs";

export function newViewer({ cognitoUsername, name = null, selectedLanguage, selectedLanguageFlag }) {
  const now = Date.now();
  return {
    cognitoUsername,
    name,
    selectedLanguage,
    selectedLanguageName: languageName(selectedLanguage),
    selectedLanguageFlag: selectedLanguageFlag === undefined ? languageFlag(selectedLanguage) : selectedLanguageFlag,
    selectedVoice: null,
    connectionStatus: "ACTIVE",
    connectedAt: now,
    lastActiveAt: now,
    latencyMs: null,
    isHost: false,
  };
}

export async function addViewer(service, session, connectionId, viewer) {
  session.viewers.set(connectionId, viewer);
  session.languagesUsed.add(viewer.selectedLanguage);
  await publishUser(service, session, viewer);
  return viewer;
}

/** A viewer's heartbeat: refused once the viewer left or was disconnected. */
export function viewerBeat(service, session, connectionId) {
  if (session.sessionStatus === "TERMINATED") return { success: false, status: "SESSION_TERMINATED" };
  const viewer = session.viewers.get(connectionId);
  if (!viewer) return { success: false, status: "NOT_JOINED" };
  if (viewer.connectionStatus !== "ACTIVE") return { success: false, status: "DISCONNECTED" };
  viewer.lastActiveAt = Date.now();
  void publishUser(service, session, viewer);
  return { success: true, status: "OK" };
}

function hostUser(session) {
  return {
    cognitoUsername: session.hostUsername,
    name: session.hostName,
    selectedLanguage: session.inputLanguage,
    selectedLanguageName: languageName(session.inputLanguage),
    selectedLanguageFlag: languageFlag(session.inputLanguage),
    selectedVoice: null,
    connectionStatus: "ACTIVE",
    connectedAt: session.hostConnectedAt,
    lastActiveAt: session.hostLastActiveAt,
    latencyMs: session.hostLatencyMs,
    isHost: true,
  };
}

export default {
  Query: {
    getSessionUsers({ sessionId, includeStale }, context) {
      const session = liveStateOf(context).sessionOf(context, sessionId);
      const viewers = [...session.viewers.values()].filter((user) => includeStale || user.connectionStatus === "ACTIVE");
      return session.hostConnectionId ? [hostUser(session), ...viewers] : viewers;
    },
  },

  Mutation: {
    async joinViewerSession({ input }, context) {
      const session = liveStateOf(context).sessionOf(context, input.sessionId);
      if (session.sessionStatus === "TERMINATED") throw new ServiceError("BadRequestException", "The session has ended");
      const viewer = newViewer({ cognitoUsername: context.username, name: context.host?.profile?.name ?? null, selectedLanguage: input.selectedLanguage });
      await addViewer(context, session, input.connectionId, viewer);
      return { sessionId: session.sessionId, connectionId: input.connectionId, selectedLanguage: input.selectedLanguage, connectionStatus: "ACTIVE" };
    },

    async leaveViewerSession({ sessionId, connectionId }, context) {
      const session = liveStateOf(context).sessionOf(context, sessionId);
      const viewer = session.viewers.get(connectionId);
      if (!viewer) return false;
      viewer.connectionStatus = "DISCONNECTED";
      await publishUser(context, session, viewer);
      return true;
    },

    async forceDisconnectUser({ sessionId, cognitoUsername }, context) {
      const session = liveStateOf(context).ownSession(context, sessionId);
      const viewers = [...session.viewers.values()].filter((user) => user.cognitoUsername === cognitoUsername && user.connectionStatus === "ACTIVE");
      for (const viewer of viewers) {
        viewer.connectionStatus = "DISCONNECTED";
        await publishUser(context, session, viewer);
      }
      return viewers.length > 0;
    },
  },
};
