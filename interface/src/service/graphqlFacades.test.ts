// The GraphQL layer over a fake client: the one client a root's facades share, one request per facade call
// with its operation, variables and mode, the result check and its log lines, the defaults and reshapes, and the
// connection-state listener.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { logger } from "../kernel/logger";
import * as documents from "./graphqlDocuments";
import { listenConnectionState, unwrapGraphqlResult, type GraphqlRequest } from "./graphqlClient";
import { createGraphqlFacades, type GraphqlFacades } from "./graphqlFacades";
import { REQUEST_LIMIT_MS } from "./requestLimit";
import { TimedOutError } from "../kernel/timers";

const { generateClient, requests, answer } = vi.hoisted(() => {
  const requests: { client: number; request: Record<string, unknown> }[] = [];
  const answer = { next: undefined as unknown };
  let made = 0;
  const generateClient = vi.fn(() => {
    const client = (made += 1);
    return {
      graphql: (request: Record<string, unknown>) => {
        requests.push({ client, request });
        return typeof answer.next === "function" ? (answer.next as () => unknown)() : answer.next;
      },
    };
  });
  return { generateClient, requests, answer };
});
vi.mock("aws-amplify/api", () => ({ generateClient }));

const operationName = (document: unknown) => /^\w+ (\w+)/.exec(String(document))?.[1];
const root = (operation: string) => operation[0].toLowerCase() + operation.slice(1);

function answerWith(operation: string, value: unknown) {
  answer.next = async () => ({ data: { [root(operation)]: value } });
}

let logError: ReturnType<typeof vi.spyOn>;
let facades: GraphqlFacades;

beforeEach(() => {
  requests.length = 0;
  facades = createGraphqlFacades();
  logError = vi.spyOn(logger, "error").mockImplementation(() => undefined);
});
afterEach(() => vi.restoreAllMocks());

describe("the client slot", () => {
  it("makes one client, without options, until it is reset, and a new one on the next request", async () => {
    answerWith("GetMyProfile", null);
    const made = generateClient.mock.calls.length;
    const first = facades.graphql.client;
    await facades.host.getMyProfile();
    expect(facades.graphql.client).toBe(first);
    expect(generateClient.mock.calls.length).toBe(made + 1);
    facades.graphql.reset();
    await facades.host.getMyProfile();
    expect(generateClient.mock.calls.length).toBe(made + 2);
    expect(new Set(requests.map(({ client }) => client)).size).toBe(2);
    expect(generateClient).toHaveBeenLastCalledWith();
  });

  it("is one client for every facade of a root, and another root's facades make their own", async () => {
    answer.next = async () => ({ data: { getMyProfile: null, joinViewerSession: {}, updateSessionWifi: true } });
    await facades.host.getMyProfile();
    await facades.connection.fetchSessionInfo("s1");
    await facades.viewer.join("s1", "c1", "fr");
    await facades.sessionEdits.updateSessionWifi({ sessionId: "s1" } as never);
    expect(new Set(requests.map(({ client }) => client)).size).toBe(1);
    await createGraphqlFacades().host.getMyProfile();
    expect(new Set(requests.map(({ client }) => client)).size).toBe(2);
  });
});

describe("unwrapGraphqlResult", () => {
  it.each([
    [
      "with its path",
      { message: "Not authorised", path: ["getSessionInfo", 0, "venue"] },
      { message: "Not authorised", path: "getSessionInfo.0.venue" },
    ],
    ["without a path", { message: "Not authorised" }, { message: "Not authorised", path: undefined }],
  ])("fails with the first error's message and logs it %s", (_, error, context) => {
    expect(() => unwrapGraphqlResult({ data: null, errors: [error, { message: "second" }] })).toThrow(
      new Error("Not authorised"),
    );
    expect(logError).toHaveBeenCalledWith("graphql: operation returned errors", context);
  });

  it("fails an answer without data and logs it without context", () => {
    expect(() => unwrapGraphqlResult({ data: null })).toThrow("GraphQL returned no data");
    expect(() => unwrapGraphqlResult({ errors: [] })).toThrow("GraphQL returned no data");
    expect(logError).toHaveBeenCalledWith("graphql: operation returned no data");
  });

  it("answers the data", () => {
    expect(unwrapGraphqlResult({ data: { getMyProfile: null }, errors: [] })).toEqual({ getMyProfile: null });
  });
});

describe("a rejected request", () => {
  it("logs the answer's first error once, never the variables, and passes the very rejection on", async () => {
    const rejection = { data: null, errors: [{ message: "Wi-Fi refused", path: ["updateSessionWifi"] }] };
    answer.next = () => Promise.reject(rejection);
    const failure = await facades.sessionEdits
      .updateSessionWifi({ sessionId: "s1", wifiNetworkName: "Hall", wifiPassword: "hunter2", shareWifi: true })
      .catch((reason: unknown) => reason);
    expect(failure).toBe(rejection);
    expect(logError).toHaveBeenCalledTimes(1);
    expect(logError).toHaveBeenCalledWith("graphql: operation returned errors", {
      message: "Wi-Fi refused",
      path: "updateSessionWifi",
    });
    expect(JSON.stringify(logError.mock.calls)).not.toContain("hunter2");
  });

  it("passes the library's own failure on without a log line", async () => {
    const refused = new Error("No current user");
    answer.next = () => Promise.reject(refused);
    await expect(facades.host.getMyProfile()).rejects.toBe(refused);
    expect(logError).not.toHaveBeenCalled();
  });
});

describe("the request's time limit", () => {
  const refused = { data: null, errors: [{ message: "Unauthorized" }] };
  const never = () => new Promise<never>(() => undefined);
  afterEach(() => vi.useRealTimers());

  /** The outcome of `call` once the request's time limit has passed, or "pending" when it has not settled. */
  async function outcomeAtLimit(call: () => Promise<unknown>): Promise<unknown> {
    vi.useFakeTimers();
    let outcome: unknown = "pending";
    call().then(
      (value) => (outcome = value),
      (failure: unknown) => (outcome = failure),
    );
    await vi.advanceTimersByTimeAsync(REQUEST_LIMIT_MS - 1);
    expect(outcome).toBe("pending");
    await vi.advanceTimersByTimeAsync(1);
    return outcome;
  }

  it.each([
    ["an answer that never comes", () => ({ next: never })],
    [
      "a renewal of refused tokens that never answers",
      () => ({ next: () => Promise.reject(refused), renewTokens: never }),
    ],
    [
      "the second sending after a renewal",
      () => {
        let sent = 0;
        return { next: () => ((sent += 1) === 1 ? Promise.reject(refused) : never()), renewTokens: async () => true };
      },
    ],
  ])("fails %s with the operation named, once the limit has passed", async (_, given) => {
    const { next, renewTokens } = given() as { next: () => Promise<unknown>; renewTokens?: () => Promise<boolean> };
    answer.next = next;
    const failure = await outcomeAtLimit(() => createGraphqlFacades(renewTokens).host.endSession("s1", "c1"));
    expect(failure).toBeInstanceOf(TimedOutError);
    expect((failure as Error).message).toBe("EndHostSession: the service did not answer within 10 s");
  });

  it("renews refused tokens through the renewal it is given and asks once more; without one the refusal passes on", async () => {
    const renewTokens = vi.fn(async () => true);
    let sent = 0;
    answer.next = () =>
      (sent += 1) === 1 ? Promise.reject(refused) : Promise.resolve({ data: { getMyProfile: null } });
    await expect(createGraphqlFacades(renewTokens).host.getMyProfile()).resolves.toBeNull();
    expect([renewTokens.mock.calls.length, sent]).toEqual([1, 2]);

    answer.next = () => Promise.reject(refused);
    await expect(createGraphqlFacades().host.getMyProfile()).rejects.toBe(refused);
    const failing = vi.fn(async () => Promise.reject(new Error("pool unreachable")));
    await expect(createGraphqlFacades(failing).host.getMyProfile()).rejects.toBe(refused);
  });
});

type Call = [string, () => Promise<unknown>, string, Record<string, unknown> | undefined, unknown, unknown];

const user = { cognitoUsername: "u1" };
const session = { sessionId: "s1", sessionStatus: "ACTIVE", startedAt: 1 };

// [label, call, operation, variables, answer's root field, result]
const CALLS: Call[] = [
  ["profile", () => facades.host.getMyProfile(), "GetMyProfile", undefined, { name: "Ana" }, { name: "Ana" }],
  ["no profile", () => facades.host.getMyProfile(), "GetMyProfile", undefined, null, null],
  [
    "venues without nulls",
    () => facades.host.getMyHostVenues(),
    "GetMyHostVenues",
    undefined,
    [{ venueId: "v1" }, null],
    [{ venueId: "v1" }],
  ],
  ["no venues", () => facades.host.getMyHostVenues(), "GetMyHostVenues", undefined, null, []],
  [
    "user check",
    () => facades.host.checkUserExists("a@b.c"),
    "CheckUserExists",
    { username: "a@b.c" },
    { userExists: true },
    { userExists: true },
  ],
  [
    "session created",
    () => facades.host.createSession({ venueId: "v1" } as never),
    "CreateHostSession",
    { input: { venueId: "v1" } },
    { sessionId: "s1" },
    { sessionId: "s1" },
  ],
  [
    "languages",
    () => facades.host.getTranscribeLanguages(),
    "GetTranscribeLanguages",
    undefined,
    { languages: [{ code: "en" }], count: 1 },
    [{ code: "en" }],
  ],
  ["no languages", () => facades.host.getTranscribeLanguages(), "GetTranscribeLanguages", undefined, null, []],
  ["session info", () => facades.host.fetchSessionInfo("s1"), "GetSessionInfo", { sessionId: "s1" }, null, null],
  [
    "users",
    () => facades.host.getSessionUsers("s1", false),
    "GetSessionUsers",
    { sessionId: "s1", includeStale: false },
    [user],
    [user],
  ],
  [
    "no users",
    () => facades.connection.getSessionUsers("s1", false),
    "GetSessionUsers",
    { sessionId: "s1", includeStale: false },
    null,
    [],
  ],
  [
    "viewer disconnected",
    () => facades.host.forceDisconnectUser("s1", "u1"),
    "ForceDisconnectUser",
    { sessionId: "s1", cognitoUsername: "u1" },
    null,
    true,
  ],
  [
    "viewer not disconnected",
    () => facades.connection.forceDisconnectUser("s1", "u1"),
    "ForceDisconnectUser",
    { sessionId: "s1", cognitoUsername: "u1" },
    false,
    false,
  ],
  ["venue", () => facades.host.getVenue("v1"), "GetVenue", { venueId: "v1" }, null, null],
  [
    "voices",
    () => facades.host.getVoiceLanguages("en", "v1"),
    "GetVoiceLanguages",
    { language: "en", venueId: "v1" },
    null,
    null,
  ],
  [
    "voice preview",
    () => facades.host.getVoicePreview("x", "en"),
    "GetVoicePreview",
    { voiceId: "x", languageCode: "en" },
    { voiceId: "x" },
    { voiceId: "x" },
  ],
  [
    "venue templates",
    () => facades.host.getVenueContextTemplates("v1"),
    "GetVenueContextTemplates",
    { venueId: "v1" },
    null,
    [],
  ],
  [
    "default templates",
    () => facades.host.getDefaultContextTemplates(),
    "GetDefaultContextTemplates",
    undefined,
    null,
    [],
  ],
  [
    "document processed",
    () => facades.host.processContextDocument({ requestId: "r" } as never),
    "ProcessContextDocument",
    { input: { requestId: "r" } },
    true,
    true,
  ],
  [
    "venue Wi-Fi",
    () => facades.host.updateVenueWifi("v1", "Hall", "pw"),
    "UpdateMyVenueWifi",
    { input: { venueId: "v1", wifiNetworkName: "Hall", wifiPassword: "pw" } },
    { venueId: "v1" },
    { venueId: "v1" },
  ],
  [
    "session started",
    () => facades.host.startSession("s1", "c1"),
    "StartHostSession",
    { sessionId: "s1", connectionId: "c1" },
    session,
    session,
  ],
  [
    "session left",
    () => facades.host.exitSession("s1", "c1"),
    "ExitHostSession",
    { sessionId: "s1", connectionId: "c1" },
    null,
    true,
  ],
  [
    "session ended",
    () => facades.host.endSession("s1", "c1"),
    "EndHostSession",
    { sessionId: "s1", connectionId: "c1" },
    {
      sessionId: "s1",
      sessionStatus: "TERMINATED",
      duration: 5,
      summary: { participantCount: 4, languagesUsed: ["fr"] },
    },
    { sessionId: "s1", sessionStatus: "TERMINATED", participantCount: 4, languagesUsed: ["fr"] },
  ],
  [
    "session ended without a summary",
    () => facades.host.endSession("s1", "c1"),
    "EndHostSession",
    { sessionId: "s1", connectionId: "c1" },
    { sessionId: "s1", sessionStatus: "TERMINATED" },
    { sessionId: "s1", sessionStatus: "TERMINATED", participantCount: 0, languagesUsed: [] },
  ],
  [
    "a page of sessions",
    () => facades.host.getMyHostedSessions("ACTIVE", "TODAY", 20),
    "GetMyHostedSessions",
    { status: "ACTIVE", timeFilter: "TODAY", limit: 20 },
    {
      totalCount: 2,
      sessions: [
        {
          sessionId: "s1",
          sessionName: "Sunday",
          sessionDescription: "d",
          createdAt: 1,
          venue: { venueId: "v1", venueName: "Hall" },
          sessionStatus: "ACTIVE",
          reportStatus: "READY",
          participantCount: 3,
          startedAt: 10,
          endedAt: 20,
          duration: 10,
        },
        null,
        { sessionId: "s2", sessionName: "Monday", sessionStatus: "CREATED", participantCount: 0 },
      ],
      hasMore: true,
      statusCounts: { active: 1, created: 1, terminated: 0, paused: 0 },
      appliedFilters: { timeFilter: "TODAY", status: "ACTIVE" },
    },
    {
      sessions: [
        {
          sessionId: "s1",
          sessionName: "Sunday",
          sessionStatus: "ACTIVE",
          venueId: "v1",
          venueName: "Hall",
          reportStatus: "READY",
          participantCount: 3,
          startedAt: 10,
          endedAt: 20,
          duration: 10,
        },
        {
          sessionId: "s2",
          sessionName: "Monday",
          sessionStatus: "CREATED",
          venueId: null,
          venueName: null,
          reportStatus: null,
          participantCount: 0,
          startedAt: null,
          endedAt: null,
          duration: null,
        },
      ],
      hasMore: true,
      statusCounts: { active: 1, created: 1, terminated: 0, paused: 0 },
    },
  ],
  [
    "no page of sessions",
    () => facades.host.getMyHostedSessions(null, "ALL_TIME", 40),
    "GetMyHostedSessions",
    { status: null, timeFilter: "ALL_TIME", limit: 40 },
    null,
    { sessions: [], hasMore: false, statusCounts: { active: 0, created: 0, terminated: 0, paused: 0 } },
  ],
  [
    "worker status",
    () => facades.host.getEcsServiceStatus(),
    "GetEcsServiceStatus",
    undefined,
    { runningCount: 1 },
    { runningCount: 1 },
  ],
  [
    "scale-up",
    () => facades.host.requestEcsScaleUp("host_audio_start"),
    "RequestEcsScaleUp",
    { input: { reason: "host_audio_start" } },
    null,
    null,
  ],
  [
    "heartbeat",
    () => facades.connection.heartbeat({ sessionId: "s1", connectionId: "c1", userType: "HOST" }),
    "Heartbeat",
    { input: { sessionId: "s1", connectionId: "c1", userType: "HOST" } },
    { success: true },
    { success: true },
  ],
  [
    "latency",
    () => facades.connection.reportLatency({ sessionId: "s1" } as never),
    "ReportLatency",
    { input: { sessionId: "s1" } },
    null,
    true,
  ],
  [
    "latency refused",
    () => facades.connection.reportLatency({ sessionId: "s1" } as never),
    "ReportLatency",
    { input: { sessionId: "s1" } },
    false,
    false,
  ],
  [
    "session info, connection facade",
    () => facades.connection.fetchSessionInfo("s1"),
    "GetSessionInfo",
    { sessionId: "s1" },
    { sessionId: "s1" },
    { sessionId: "s1" },
  ],
  [
    "host connection",
    () => facades.connection.getMyHostConnection("s1"),
    "GetMyHostConnection",
    { sessionId: "s1" },
    null,
    null,
  ],
  [
    "claim",
    () => facades.connection.claimHostSession("s1", "c1"),
    "ClaimHostSession",
    { sessionId: "s1", connectionId: "c1" },
    { success: true, sessionId: "s1" },
    { success: true, sessionId: "s1" },
  ],
  [
    "force-disconnect request",
    () => facades.connection.requestHostForceDisconnect("s1", "c1"),
    "RequestHostForceDisconnect",
    { sessionId: "s1", connectionId: "c1" },
    null,
    { success: false },
  ],
  [
    "disconnect confirmed",
    () => facades.connection.confirmHostDisconnect("s1", "c0"),
    "ConfirmHostDisconnect",
    { sessionId: "s1", requestingConnectionId: "c0" },
    null,
    true,
  ],
  [
    "audio status",
    () => facades.connection.updateHostAudioStreamStatus("s1", "c1", true),
    "UpdateHostAudioStreamStatus",
    { sessionId: "s1", connectionId: "c1", active: true },
    false,
    false,
  ],
  [
    "session Wi-Fi",
    () => facades.sessionEdits.updateSessionWifi({ sessionId: "s1" } as never),
    "UpdateSessionWifi",
    { input: { sessionId: "s1" } },
    null,
    true,
  ],
  [
    "schedule",
    () => facades.sessionEdits.updateSessionSchedule({ sessionId: "s1", expectedStartAt: 1, expectedEndAt: null }),
    "UpdateSessionSchedule",
    { input: { sessionId: "s1", expectedStartAt: 1, expectedEndAt: null } },
    null,
    { sessionId: "s1" },
  ],
  [
    "input language",
    () => facades.sessionEdits.updateHostSessionLanguage("s1", "c1", "fr"),
    "UpdateHostSessionLanguage",
    { sessionId: "s1", connectionId: "c1", inputLanguage: "fr" },
    { sessionId: "s1", inputLanguage: "fr", inputLanguageName: "French" },
    { inputLanguage: "fr" },
  ],
  [
    "context cleared",
    () =>
      facades.sessionEdits.updateSessionContext({
        sessionId: "s1",
        sessionContextName: null,
        sessionContextTemplateId: null,
        sessionContextDefaultId: null,
      }),
    "UpdateSessionContext",
    { sessionId: "s1", sessionContextName: null, sessionContextTemplateId: null, sessionContextDefaultId: null },
    null,
    true,
  ],
  [
    "endpoint delay",
    () => facades.sessionEdits.updateSessionEndpointDelay("s1", 1500),
    "UpdateSessionEndpointDelay",
    { sessionId: "s1", endpointDelayMs: 1500 },
    false,
    false,
  ],
  [
    "viewer joined",
    () => facades.viewer.join("s1", "c1", "fr"),
    "JoinViewerSession",
    { input: { sessionId: "s1", connectionId: "c1", selectedLanguage: "fr" } },
    { sessionId: "s1" },
    true,
  ],
  [
    "viewer not joined",
    () => facades.viewer.join("s1", "c1", "fr"),
    "JoinViewerSession",
    { input: { sessionId: "s1", connectionId: "c1", selectedLanguage: "fr" } },
    null,
    false,
  ],
  [
    "viewer left",
    () => facades.viewer.leave("s1", "c1"),
    "LeaveViewerSession",
    { sessionId: "s1", connectionId: "c1" },
    null,
    true,
  ],
];

describe("the facades", () => {
  it.each(CALLS)("%s", async (_, call, operation, variables, value, result) => {
    answerWith(operation, value);
    await expect(call()).resolves.toEqual(result);
    expect(requests).toHaveLength(1);
    const { query, ...rest } = requests[0].request as unknown as GraphqlRequest;
    expect(operationName(query)).toBe(operation);
    expect(query).toBe((documents as Record<string, string>)[operation]);
    expect(rest).toEqual({ variables, authMode: operation === "CheckUserExists" ? "apiKey" : undefined });
  });

  it.each([
    ["createSession", () => facades.host.createSession({} as never), "CreateHostSession", null],
    ["getVoicePreview", () => facades.host.getVoicePreview("x", "en"), "GetVoicePreview", null],
    ["processContextDocument", () => facades.host.processContextDocument({} as never), "ProcessContextDocument", false],
    ["startSession", () => facades.host.startSession("s1", "c1"), "StartHostSession", null],
    ["endSession", () => facades.host.endSession("s1", "c1"), "EndHostSession", null],
    ["getEcsServiceStatus", () => facades.host.getEcsServiceStatus(), "GetEcsServiceStatus", null],
    ["updateVenueWifi", () => facades.host.updateVenueWifi("v", "n", "p"), "UpdateMyVenueWifi", null],
    ["heartbeat", () => facades.connection.heartbeat({} as never), "Heartbeat", null],
    ["claimHostSession", () => facades.connection.claimHostSession("s1", "c1"), "ClaimHostSession", null],
    [
      "updateHostSessionLanguage",
      () => facades.sessionEdits.updateHostSessionLanguage("s1", "c1", "fr"),
      "UpdateHostSessionLanguage",
      null,
    ],
  ])("%s fails a required result that is %s", async (_, call, operation, value) => {
    answerWith(operation, value);
    await expect(call()).rejects.toThrow("GraphQL returned no data");
  });
});

describe("the context-document subscription", () => {
  function source() {
    const observers: { next: (message: unknown) => void; error?: (failure: unknown) => void }[] = [];
    const unsubscribe = vi.fn();
    answer.next = () => ({
      subscribe: (observer: (typeof observers)[number]) => (observers.push(observer), { unsubscribe }),
    });
    return { observers, unsubscribe };
  }

  it("reads each message in either form and ends on the returned function", () => {
    const { observers, unsubscribe } = source();
    const next = vi.fn();
    const error = vi.fn();
    const end = facades.host.subscribeContextDocumentProcessed("r1", { next, error });
    expect(requests[0].request).toEqual({
      query: documents.OnContextDocumentProcessed,
      variables: { requestId: "r1" },
    });
    const [observer] = observers;
    observer.next({ data: { onContextDocumentProcessed: null } });
    observer.next({ onContextDocumentProcessed: { requestId: "r1", error: "Too large" } });
    observer.next({ data: { onContextDocumentProcessed: { requestId: "r1", error: "" } } });
    observer.next({
      data: {
        onContextDocumentProcessed: {
          requestId: "r1",
          context: { general: null, text: "t", terms: ["a"], translationTerms: null },
        },
      },
    });
    observer.next({
      onContextDocumentProcessed: { requestId: "r1", context: { text: "u" }, contextCharCount: 1, wasReduced: true },
    });
    expect(next.mock.calls).toEqual([
      [undefined, "Failed to process document"],
      [undefined, "Too large"],
      [undefined, "Empty context returned"],
      [{ context: { text: "t", terms: ["a"] }, contextCharCount: 0, wasReduced: false }],
      [{ context: { text: "u" }, contextCharCount: 1, wasReduced: true }],
    ]);
    observer.error?.("socket closed");
    expect(error).toHaveBeenCalledWith(new Error("socket closed"));
    end();
    expect(unsubscribe).toHaveBeenCalledTimes(1);
  });

  it("reports a client without a message source", () => {
    answer.next = async () => ({ data: null });
    const error = vi.fn();
    const end = facades.host.subscribeContextDocumentProcessed("r1", { next: vi.fn(), error });
    expect(error).toHaveBeenCalledWith(new Error("GraphQL subscription is unavailable"));
    expect(end()).toBeUndefined();
  });

  it("starting a registry subscription fails when the client gives no message source", () => {
    answer.next = async () => ({ data: null });
    expect(() =>
      facades.graphql.startSubscription(documents.OnSessionStatusUpdate, { sessionId: "s1" }, undefined),
    ).toThrow("GraphQL client did not return a subscription");
  });
});

describe("listenConnectionState", () => {
  it('hands on each connection state of the channel "api" and answers the listen\'s stop function', () => {
    const stop = vi.fn();
    let callback: ((capsule: { payload: { event: string; data?: unknown } }) => void) | undefined;
    const listen = vi.fn((_channel: string, handler: typeof callback) => {
      callback = handler;
      return stop;
    });
    const states: string[] = [];
    expect(listenConnectionState(listen, (state) => states.push(state))).toBe(stop);
    expect(listen).toHaveBeenCalledWith("api", expect.any(Function));
    callback?.({ payload: { event: "ConnectionStateChange", data: { connectionState: "Connecting" } } });
    callback?.({ payload: { event: "ConnectionStateChange", data: { connectionState: "" } } });
    callback?.({ payload: { event: "ConnectionStateChange" } });
    callback?.({ payload: { event: "other", data: { connectionState: "Connected" } } });
    callback?.({ payload: { event: "ConnectionStateChange", data: { provider: {}, connectionState: "Connected" } } });
    expect(states).toEqual(["Connecting", "Connected"]);
  });
});
