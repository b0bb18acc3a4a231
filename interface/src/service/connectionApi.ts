// The connection facade: heartbeat, latency, the host connection, take-over and the audio-stream status, over
// the client it is given; the session calls it shares with the host's facade are that facade's.
import type { GraphqlEndpoint } from "./graphqlClient";
import * as documents from "./graphqlDocuments";
import { rootFieldRequest, required, trueWhenAbsent } from "./graphqlOperation";
import type {
  ClaimResult,
  ForceDisconnectRequestResult,
  HeartbeatInput,
  HeartbeatResult,
  HostConnection,
  ReportLatencyInput,
} from "./graphqlTypes";
import type { HostApi } from "./hostApi";

export function createConnectionApi(graphql: GraphqlEndpoint, host: HostApi) {
  const requestRootField = rootFieldRequest(graphql);
  return {
    heartbeat: async (input: HeartbeatInput) =>
      required(await requestRootField<HeartbeatResult>(documents.Heartbeat, { input })),

    reportLatency: async (input: ReportLatencyInput) =>
      trueWhenAbsent(await requestRootField(documents.ReportLatency, { input })),

    fetchSessionInfo: host.fetchSessionInfo,
    getSessionUsers: host.getSessionUsers,
    forceDisconnectUser: host.forceDisconnectUser,

    getMyHostConnection: async (sessionId: string) =>
      (await requestRootField<HostConnection>(documents.GetMyHostConnection, { sessionId })) ?? null,

    claimHostSession: async (sessionId: string, connectionId: string) =>
      required(await requestRootField<ClaimResult>(documents.ClaimHostSession, { sessionId, connectionId })),

    requestHostForceDisconnect: async (
      sessionId: string,
      connectionId: string,
    ): Promise<ForceDisconnectRequestResult> =>
      (await requestRootField<ForceDisconnectRequestResult>(documents.RequestHostForceDisconnect, {
        sessionId,
        connectionId,
      })) ?? {
        success: false,
      },

    confirmHostDisconnect: async (sessionId: string, requestingConnectionId: string) =>
      trueWhenAbsent(await requestRootField(documents.ConfirmHostDisconnect, { sessionId, requestingConnectionId })),

    updateHostAudioStreamStatus: async (sessionId: string, connectionId: string, active: boolean) =>
      trueWhenAbsent(
        await requestRootField(documents.UpdateHostAudioStreamStatus, { sessionId, connectionId, active }),
      ),
  };
}

export type ConnectionApi = ReturnType<typeof createConnectionApi>;
