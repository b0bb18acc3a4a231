// The host's facade: profile, venues, sessions, languages, context and worker status. Each method sends one
// fixed operation through the client it is given and answers its root field with the fixed default.
import * as documents from "./graphqlDocuments";
import { subscriptionFailure, type GraphqlEndpoint, type MessageSource } from "./graphqlClient";
import { rootFieldRequest, required, trueWhenAbsent } from "./graphqlOperation";
import type {
  CheckUserExistsResult,
  ContextDocumentProcessed,
  CreatedSession,
  CreateHostSessionInput,
  DefaultContextTemplate,
  EndedSession,
  EndedSessionAnswer,
  HostedSession,
  HostedSessionItem,
  HostedSessionsAnswer,
  HostedSessionsPage,
  ProcessContextDocumentInput,
  Profile,
  SessionContext,
  SessionInfo,
  SessionUser,
  StartedSession,
  TranscribeLanguage,
  VenueContextTemplate,
  Venue,
  VenueDetails,
  VenueWifi,
  VoiceList,
  VoicePreview,
  WorkerStatus,
} from "./graphqlTypes";

export interface ProcessedContext {
  context: SessionContext;
  contextCharCount: number;
  wasReduced: boolean;
}

export interface ContextDocumentHandlers {
  next: (value: ProcessedContext | undefined, error?: string) => void;
  error?: (failure: Error) => void;
}

function withoutNulls<T>(items: readonly (T | null | undefined)[] | null | undefined): T[] {
  return (items ?? []).filter((item): item is T => item !== null && item !== undefined);
}

function hostedSession(item: HostedSessionItem): HostedSession {
  return {
    sessionId: item.sessionId,
    sessionName: item.sessionName,
    sessionStatus: item.sessionStatus,
    venueId: item.venue?.venueId ?? null,
    venueName: item.venue?.venueName ?? null,
    reportStatus: item.reportStatus ?? null,
    participantCount: item.participantCount,
    startedAt: item.startedAt ?? null,
    endedAt: item.endedAt ?? null,
    duration: item.duration ?? null,
  };
}

/** The context of a processed document, leaving out the members the service gave as null. */
function processedContext(payload: ContextDocumentProcessed, context: SessionContext): ProcessedContext {
  const members = Object.fromEntries(
    (["general", "text", "terms", "translationTerms"] as const)
      .filter((key) => context[key] !== null && context[key] !== undefined)
      .map((key) => [key, context[key]]),
  ) as SessionContext;
  return { context: members, contextCharCount: payload.contextCharCount ?? 0, wasReduced: payload.wasReduced ?? false };
}

function contextDocumentPayload(message: unknown): ContextDocumentProcessed | null | undefined {
  const record = message as { data?: { onContextDocumentProcessed?: ContextDocumentProcessed } } & {
    onContextDocumentProcessed?: ContextDocumentProcessed;
  };
  if (typeof record !== "object" || record === null) return undefined;
  return record.data?.onContextDocumentProcessed ?? record.onContextDocumentProcessed;
}

export function createHostApi(graphql: GraphqlEndpoint) {
  const requestRootField = rootFieldRequest(graphql);
  return {
    getMyProfile: async () => (await requestRootField<Profile>(documents.GetMyProfile)) ?? null,

    getMyHostVenues: async () => withoutNulls(await requestRootField<(Venue | null)[]>(documents.GetMyHostVenues)),

    checkUserExists: async (username: string) =>
      (await requestRootField<CheckUserExistsResult>(documents.CheckUserExists, { username }, "apiKey")) ?? null,

    createSession: async (input: CreateHostSessionInput) =>
      required(await requestRootField<CreatedSession>(documents.CreateHostSession, { input })),

    getTranscribeLanguages: async () =>
      (await requestRootField<{ languages?: TranscribeLanguage[] | null }>(documents.GetTranscribeLanguages))
        ?.languages ?? [],

    fetchSessionInfo: async (sessionId: string) =>
      (await requestRootField<SessionInfo>(documents.GetSessionInfo, { sessionId })) ?? null,

    getSessionUsers: async (sessionId: string, includeStale: boolean) =>
      (await requestRootField<SessionUser[]>(documents.GetSessionUsers, { sessionId, includeStale })) ?? [],

    forceDisconnectUser: async (sessionId: string, cognitoUsername: string) =>
      trueWhenAbsent(await requestRootField(documents.ForceDisconnectUser, { sessionId, cognitoUsername })),

    getVenue: async (venueId: string) =>
      (await requestRootField<VenueDetails>(documents.GetVenue, { venueId })) ?? null,

    getVoiceLanguages: async (language: string, venueId: string) =>
      (await requestRootField<VoiceList>(documents.GetVoiceLanguages, { language, venueId })) ?? null,

    getVoicePreview: async (voiceId: string, languageCode: string) =>
      required(await requestRootField<VoicePreview>(documents.GetVoicePreview, { voiceId, languageCode })),

    getVenueContextTemplates: async (venueId: string) =>
      (await requestRootField<VenueContextTemplate[]>(documents.GetVenueContextTemplates, { venueId })) ?? [],

    getDefaultContextTemplates: async () =>
      (await requestRootField<DefaultContextTemplate[]>(documents.GetDefaultContextTemplates)) ?? [],

    processContextDocument: async (input: ProcessContextDocumentInput) =>
      required(await requestRootField<unknown>(documents.ProcessContextDocument, { input })),

    /** Opens the document's result subscription at once; answers the function that ends it. */
    subscribeContextDocumentProcessed(requestId: string, handlers: ContextDocumentHandlers): () => void {
      const source = graphql.request({ query: documents.OnContextDocumentProcessed, variables: { requestId } }) as
        MessageSource | undefined;
      if (typeof source?.subscribe !== "function") {
        handlers.error?.(new Error("GraphQL subscription is unavailable"));
        return () => undefined;
      }
      const subscription = source.subscribe({
        next: (message) => {
          const payload = contextDocumentPayload(message);
          if (!payload) handlers.next(undefined, "Failed to process document");
          else if (payload.error) handlers.next(undefined, payload.error);
          else if (!payload.context) handlers.next(undefined, "Empty context returned");
          else handlers.next(processedContext(payload, payload.context));
        },
        error: (reason) => handlers.error?.(subscriptionFailure(reason)),
      });
      return () => subscription.unsubscribe();
    },

    updateVenueWifi: async (venueId: string, wifiNetworkName: string, wifiPassword: string) =>
      required(
        await requestRootField<VenueWifi>(documents.UpdateMyVenueWifi, {
          input: { venueId, wifiNetworkName, wifiPassword },
        }),
      ),

    startSession: async (sessionId: string, connectionId: string) =>
      required(await requestRootField<StartedSession>(documents.StartHostSession, { sessionId, connectionId })),

    exitSession: async (sessionId: string, connectionId: string) =>
      trueWhenAbsent(await requestRootField(documents.ExitHostSession, { sessionId, connectionId })),

    endSession: async (sessionId: string, connectionId: string): Promise<EndedSession> => {
      const ended = required(
        await requestRootField<EndedSessionAnswer>(documents.EndHostSession, { sessionId, connectionId }),
      );
      return {
        sessionId: ended.sessionId,
        sessionStatus: ended.sessionStatus,
        participantCount: ended.summary?.participantCount ?? 0,
        languagesUsed: ended.summary?.languagesUsed ?? [],
      };
    },

    getMyHostedSessions: async (
      status: string | null,
      timeFilter: string,
      limit: number,
    ): Promise<HostedSessionsPage> => {
      const page = await requestRootField<HostedSessionsAnswer>(documents.GetMyHostedSessions, {
        status,
        timeFilter,
        limit,
      });
      return {
        sessions: withoutNulls(page?.sessions).map(hostedSession),
        hasMore: page?.hasMore ?? false,
        statusCounts: page?.statusCounts ?? { active: 0, created: 0, terminated: 0, paused: 0 },
      };
    },

    getEcsServiceStatus: async () => required(await requestRootField<WorkerStatus>(documents.GetEcsServiceStatus)),

    requestEcsScaleUp: async (reason: string) =>
      (await requestRootField<WorkerStatus>(documents.RequestEcsScaleUp, { input: { reason } })) ?? null,
  };
}

export type HostApi = ReturnType<typeof createHostApi>;
