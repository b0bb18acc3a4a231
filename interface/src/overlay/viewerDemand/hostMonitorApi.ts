// The service's host monitor: where the control window registers the caption languages its overlays need.
import * as documents from "../../service/graphqlDocuments";
import type { GraphqlAnswer, GraphqlEndpoint } from "../../service/graphqlClient";
import { answerErrors } from "../../service/graphqlOperation";
import { logger } from "../../kernel/logger";
import type { OverlayLog } from "../model/overlayLog";

export interface HostMonitorScope {
  sessionId: string;
  instanceId: string;
  monitorSetId: string;
  connectionId: string;
}

export interface HostMonitorEntry {
  outputId: string;
  language: string;
}

export interface HostMonitorBeat {
  success: boolean;
  status?: string;
}

export interface HostMonitorApi {
  sync(scope: HostMonitorScope, entries: HostMonitorEntry[], join: boolean): Promise<boolean>;
  heartbeat(scope: HostMonitorScope, entries: HostMonitorEntry[]): Promise<HostMonitorBeat>;
  leave(scope: HostMonitorScope): Promise<boolean>;
}

/** The GraphQL client's raw request: the host monitor's documents are queries and mutations only. */
export type RawGraphqlRequest = GraphqlEndpoint["request"];

const OVERLAY_PURPOSES = ["OVERLAY"];

function scopeInput({ sessionId, instanceId, monitorSetId, connectionId }: HostMonitorScope) {
  return { sessionId, instanceId, monitorSetId, connectionId };
}

function setInput(scope: HostMonitorScope, entries: HostMonitorEntry[]) {
  return {
    ...scopeInput(scope),
    entries: entries.map(({ outputId, language }) => ({ outputId, language, purposes: OVERLAY_PURPOSES })),
  };
}

export function createHostMonitorApi(request: RawGraphqlRequest, log: OverlayLog = logger): HostMonitorApi {
  /** The answer's data, or none when it carries errors (logged); the client rejects such an answer with itself. */
  const send = async (query: string, input: unknown): Promise<Record<string, unknown> | null> => {
    let answer: GraphqlAnswer;
    try {
      answer = await (request({ query, variables: { input } }) as Promise<GraphqlAnswer>);
    } catch (failure) {
      const errors = answerErrors(failure);
      if (!errors) throw failure;
      answer = { data: null, errors };
    }
    if (answer.errors?.length) {
      log.error("hostMonitor: graphql operation returned errors", { message: answer.errors[0].message });
      return null;
    }
    return answer.data ?? {};
  };
  return {
    sync: async (scope, entries, join) =>
      (await send(join ? documents.JoinHostMonitor : documents.UpdateHostMonitor, setInput(scope, entries))) !== null,
    heartbeat: async (scope, entries) => {
      const data = await send(documents.HostMonitorHeartbeat, setInput(scope, entries));
      if (data === null) return { success: false, status: "GRAPHQL_ERROR" };
      const beat = data.hostMonitorHeartbeat as { success?: boolean | null; status?: string | null } | null | undefined;
      return { success: beat?.success === true, status: beat?.status ?? undefined };
    },
    leave: async (scope) => (await send(documents.LeaveHostMonitor, scopeInput(scope))) !== null,
  };
}
