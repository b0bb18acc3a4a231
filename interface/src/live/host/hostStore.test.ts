import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { HostedSession } from "../../service/graphqlTypes";
import type { ContextDocumentHandlers } from "../../service/hostApi";
import { HostStore, type HostGateway } from "./hostStore";

function deferred<T>() {
  let resolve!: (value: T) => void;
  let reject!: (reason: unknown) => void;
  const promise = new Promise<T>((res, rej) => ((resolve = res), (reject = rej)));
  return { promise, resolve, reject };
}

const item = (
  sessionId: string,
  sessionName = sessionId,
  sessionStatus = "ACTIVE",
  venueId: string | null = "v1",
): HostedSession => ({
  sessionId,
  sessionName,
  sessionStatus,
  venueId,
  venueName: null,
  reportStatus: null,
  participantCount: 0,
  startedAt: null,
  endedAt: null,
  duration: null,
});
const page = (sessions: HostedSession[], hasMore = true) => ({
  sessions,
  hasMore,
  statusCounts: { active: sessions.length, created: 0, terminated: 0, paused: 0 },
});

function gateway(overrides: Partial<HostGateway> = {}): HostGateway {
  return {
    getMyHostVenues: vi.fn(async () => []),
    getMyHostedSessions: vi.fn(async () => page([])),
    getTranscribeLanguages: vi.fn(async () => []),
    createSession: vi.fn(),
    startSession: vi.fn(),
    exitSession: vi.fn(async () => true),
    endSession: vi.fn(),
    ...overrides,
  };
}

function storeWith(api: HostGateway, extra: Partial<ConstructorParameters<typeof HostStore>[0]> = {}) {
  const live = { applySessionStart: vi.fn() };
  return { store: new HostStore({ api, live, randomUUID: () => "request-1", ...extra }), live };
}

describe("before binding", () => {
  it("every action keeps the unbound text and clears its loading flag", async () => {
    const store = new HostStore({ live: { applySessionStart: vi.fn() } });
    await store.fetchMyVenues();
    expect(store).toMatchObject({ error: "GraphQL gateway not configured", bootstrapLoading: false, venues: [] });
    await expect(store.createSession({} as never)).resolves.toBeNull();
    expect(store).toMatchObject({ error: "GraphQL gateway not configured", createSessionLoading: false });
    await expect(store.exitSession("s", "c")).resolves.toBe(false);
    await expect(store.processContextDocument("", "a.txt", "text/plain")).resolves.toBeNull();
    expect(store.error).toBe("Document processing is unavailable");
    await expect(store.updateVenueWifi("v", "n", "p")).resolves.toBeNull();
    expect(store.error).toBe("Venue Wi-Fi update is unavailable");
  });
});

describe("venues and languages", () => {
  it("selects the only venue, and none of several until chosen", async () => {
    const one = gateway({ getMyHostVenues: vi.fn(async () => [{ venueId: "v1", venueName: "Hall" }]) });
    const { store } = storeWith(one);
    await store.fetchMyVenues();
    expect(store.selectedVenue?.venueId).toBe("v1");

    const several = gateway({
      getMyHostVenues: vi.fn(async () => [
        { venueId: "b", venueName: "Beta" },
        { venueId: "n" },
        { venueId: "a", venueName: "Alpha" },
      ]),
    });
    const other = storeWith(several).store;
    await other.fetchMyVenues();
    expect(other.venues.map((venue) => venue.venueId)).toEqual(["n", "a", "b"]);
    expect(other.selectedVenue).toBeNull();
    other.selectVenue("a");
    expect(other.selectedVenue?.venueName).toBe("Alpha");
    other.selectVenue("gone");
    expect(other.selectedVenue).toBeNull();
  });

  it("sorts B★ A C★ as B C A", async () => {
    const languages = [
      { code: "b", name: "B", isFavorite: true },
      { code: "a", name: "A", isFavorite: false },
      { code: "c", name: "C", isFavorite: true },
    ];
    const { store } = storeWith(gateway({ getTranscribeLanguages: vi.fn(async () => languages) }));
    await store.fetchTranscribeLanguages();
    expect(store.transcribeLanguages.map((language) => language.name)).toEqual(["B", "C", "A"]);
    expect(store.languagesLoading).toBe(false);
  });

  it("empties both template lists when one fetch fails, and gives none for a missing method", async () => {
    const { store } = storeWith(
      gateway({ getDefaultContextTemplates: vi.fn(async () => [{ contextId: "d", name: "D" }]) }),
    );
    await store.fetchContextTemplates("v1");
    expect(store.venueContextTemplates).toEqual([]);
    expect(store.defaultContextTemplates).toHaveLength(1);
    store.api.getVenueContextTemplates = vi.fn(async () => Promise.reject({ errors: [{ message: "denied" }] }));
    await store.fetchContextTemplates("v1");
    expect(store).toMatchObject({ venueContextTemplates: [], defaultContextTemplates: [], error: "denied" });
  });
});

describe("hosted sessions", () => {
  it("pages by a larger limit, 20, 40, 80, merging by id", async () => {
    const replies = [
      page([item("a"), item("b"), item("a", "A again")]),
      page([item("a", "A renamed"), item("b"), item("c")]),
      page([item("a", "A renamed"), item("b"), item("c"), item("d")], false),
    ];
    const api = gateway({ getMyHostedSessions: vi.fn(async () => replies.shift()!) });
    const { store } = storeWith(api);
    await store.fetchMyHostedSessions("ACTIVE", "ALL_TIME");
    expect(store.hostedSessions.map((s) => [s.sessionId, s.sessionName])).toEqual([
      ["a", "A again"],
      ["b", "b"],
    ]);
    await store.loadMoreHostedSessions();
    await store.loadMoreHostedSessions();
    expect(vi.mocked(api.getMyHostedSessions).mock.calls).toEqual([
      ["ACTIVE", "ALL_TIME", 20],
      ["ACTIVE", "ALL_TIME", 40],
      ["ACTIVE", "ALL_TIME", 80],
    ]);
    expect(store.hostedSessions.map((s) => [s.sessionId, s.sessionName])).toEqual([
      ["a", "A renamed"],
      ["b", "b"],
      ["c", "c"],
      ["d", "d"],
    ]);
    expect(store).toMatchObject({
      hostedSessionsHasMore: false,
      hostedSessionsLastLimit: 80,
      hostedStatusCounts: { active: 4 },
    });
    await store.loadMoreHostedSessions();
    expect(api.getMyHostedSessions).toHaveBeenCalledTimes(3);
  });

  it("replaces the list for another filter", async () => {
    const api = gateway({
      getMyHostedSessions: vi.fn(async (_status, filter: string) =>
        page(filter === "TODAY" ? [item("t")] : [item("a"), item("b")]),
      ),
    });
    const { store } = storeWith(api);
    await store.fetchMyHostedSessions(null, "ALL_TIME");
    await store.fetchMyHostedSessions(null, "TODAY", 40);
    expect(store.hostedSessions.map((s) => s.sessionId)).toEqual(["t"]);
    expect(store.hostedSessionsQuery).toEqual({ status: null, timeFilter: "TODAY" });
  });

  it("resets on a failure, after which loading more asks nothing", async () => {
    const api = gateway({ getMyHostedSessions: vi.fn(async () => page([item("a")])) });
    const { store } = storeWith(api);
    await store.fetchMyHostedSessions(null, "ALL_TIME");
    vi.mocked(api.getMyHostedSessions).mockRejectedValueOnce(new Error("network down"));
    await store.fetchMyHostedSessions(null, "ALL_TIME", 40);
    expect(store).toMatchObject({
      hostedSessions: [],
      hostedSessionsHasMore: false,
      error: "network down",
      hostedSessionsQuery: null,
      hostedSessionsPageSize: 20,
      hostedSessionsLastLimit: 0,
      sessionsLoading: false,
    });
    await store.loadMoreHostedSessions();
    expect(api.getMyHostedSessions).toHaveBeenCalledTimes(2);
  });

  it("drops a late reply to an older filter", async () => {
    const older = deferred<ReturnType<typeof page>>();
    const api = gateway({
      getMyHostedSessions: vi.fn((_status, filter: string) =>
        filter === "ALL_TIME" ? older.promise : Promise.resolve(page([item("today")])),
      ),
    });
    const { store } = storeWith(api);
    const first = store.fetchMyHostedSessions(null, "ALL_TIME");
    await store.fetchMyHostedSessions(null, "TODAY");
    older.resolve(page([item("old")]));
    await first;
    expect(store.hostedSessions.map((s) => s.sessionId)).toEqual(["today"]);
    expect(store.hostedSessionsQuery?.timeFilter).toBe("TODAY");

    const late = deferred<never>();
    vi.mocked(api.getMyHostedSessions).mockReturnValueOnce(late.promise);
    const pending = store.fetchMyHostedSessions(null, "THIS_WEEK");
    store.reset();
    late.reject(new Error("too late"));
    await pending;
    expect(store.error).toBe("");
  });
});

describe("creating, starting and ending", () => {
  it("creates at the head of the list and tells the live store of a start", async () => {
    const created = {
      sessionId: "n",
      sessionName: "New",
      venueId: "v1",
      inputLanguage: "en",
      sessionStatus: "CREATED",
    };
    const api = gateway({
      getMyHostedSessions: vi.fn(async () => page([item("a")])),
      createSession: vi.fn(async () => created),
      startSession: vi.fn(async () => ({ sessionId: "n", sessionStatus: "ACTIVE", startedAt: 1234 })),
    });
    const { store, live } = storeWith(api);
    await store.fetchMyHostedSessions(null, "ALL_TIME");
    await expect(store.createSession({} as never)).resolves.toBe(created);
    expect(store.hostedSessions.map((s) => s.sessionId)).toEqual(["n", "a"]);
    await store.startSession("n", "c1");
    expect(store.createdSession?.sessionStatus).toBe("ACTIVE");
    expect(store.hostedSessions[0].sessionStatus).toBe("ACTIVE");
    expect(live.applySessionStart).toHaveBeenCalledWith(1234, "n");
  });

  it("lowers the venue's count once, never below 0", async () => {
    const venues = [
      { venueId: "v1", venueName: "One", activeSessionsCount: 1 },
      { venueId: "v2", venueName: "Two" },
    ];
    const api = gateway({
      getMyHostVenues: vi.fn(async () => venues),
      getMyHostedSessions: vi.fn(async () => page([item("a", "a", "ACTIVE", "v1"), item("b", "b", "ACTIVE", "v2")])),
      endSession: vi.fn(async (sessionId: string) => ({
        sessionId,
        sessionStatus: "TERMINATED",
        participantCount: 3,
        languagesUsed: ["fr"],
      })),
    });
    const { store } = storeWith(api);
    await store.fetchMyVenues();
    await store.fetchMyHostedSessions(null, "ALL_TIME");
    store.selectVenue("v1");
    await store.endSession("a", "c");
    expect(store.venues[0].activeSessionsCount).toBe(0);
    expect(store.selectedVenue?.activeSessionsCount).toBe(0);
    store.venues[0].activeSessionsCount = 2;
    await store.endSession("a", "c");
    expect(store.venues[0].activeSessionsCount).toBe(2);
    await store.endSession("b", "c");
    expect(store.venues[1].activeSessionsCount).toBe(0);
    expect(store.hostedSessions.map((s) => s.sessionStatus)).toEqual(["TERMINATED", "TERMINATED"]);
  });

  it("keeps an error's text or a rejected answer's first error, else the action's fallback", async () => {
    const api = gateway({
      startSession: vi.fn(async () => Promise.reject({ data: null, errors: [{ message: "Session not found" }] })),
      endSession: vi.fn(async () => Promise.reject(new Error("GraphQL returned no data"))),
      exitSession: vi.fn(async () => Promise.reject({ data: null, errors: [] })),
    });
    const { store } = storeWith(api);
    await expect(store.startSession("s", "c")).resolves.toBeNull();
    expect(store.error).toBe("Session not found");
    await store.exitSession("s", "c");
    expect(store.error).toBe("Failed to exit session");
    await expect(store.endSession("s", "c")).resolves.toBeNull();
    expect(store.error).toBe("GraphQL returned no data");
  });

  it("copies a venue's new Wi-Fi into the list and the selection", async () => {
    const api = gateway({
      getMyHostVenues: vi.fn(async () => [{ venueId: "v1", wifiNetworkName: "Old", wifiPassword: "old" }]),
      updateVenueWifi: vi.fn(async (venueId: string) => ({ venueId, wifiNetworkName: "New", wifiPassword: "new" })),
    });
    const { store } = storeWith(api);
    await store.fetchMyVenues();
    await store.updateVenueWifi("v1", "New", "new");
    expect(store.venues[0]).toMatchObject({ wifiNetworkName: "New", wifiPassword: "new" });
    expect(store.selectedVenue).toMatchObject({ wifiNetworkName: "New", wifiPassword: "new" });
  });
});

describe("processContextDocument", () => {
  let handlers: ContextDocumentHandlers | undefined;
  const calls: string[] = [];
  const unsubscribe = vi.fn(() => calls.push("unsubscribe"));

  beforeEach(() => {
    vi.useFakeTimers();
    calls.length = 0;
    handlers = undefined;
    unsubscribe.mockClear();
  });
  afterEach(() => vi.useRealTimers());

  function documentGateway(send: () => Promise<unknown> = async () => true) {
    return gateway({
      subscribeContextDocumentProcessed: vi.fn((requestId: string, given: ContextDocumentHandlers) => {
        calls.push(`subscribe ${requestId}`);
        handlers = given;
        return unsubscribe;
      }),
      processContextDocument: vi.fn(async (request) => {
        calls.push(`send ${request.requestId} ${request.documentName} ${request.contentType}`);
        return send();
      }),
    });
  }

  it("subscribes before it sends and settles once with the cleaned context", async () => {
    const { store } = storeWith(documentGateway());
    const result = store.processContextDocument("QUJD", "notes.txt", "text/plain");
    expect(store.contextProcessing).toBe(true);
    expect(calls).toEqual(["subscribe request-1", "send request-1 notes.txt text/plain"]);
    handlers!.next({ context: { terms: ["", "grace"] }, contextCharCount: 5, wasReduced: true });
    handlers!.next(undefined, "later failure");
    handlers!.error?.(new Error("late"));
    await expect(result).resolves.toEqual({ context: { terms: ["grace"] }, contextCharCount: 5, wasReduced: true });
    expect(store).toMatchObject({ contextProcessing: false, error: "" });
    expect(unsubscribe).toHaveBeenCalledTimes(1);
    vi.advanceTimersByTime(90_000);
    expect(store.error).toBe("");
  });

  it.each<[string, (h: ContextDocumentHandlers) => void, string]>([
    ["the service's text", (h) => h.next(undefined, "Unsupported file type"), "Unsupported file type"],
    ["no result", (h) => h.next(undefined), "Failed to process document"],
    ["a failed subscription", (h) => h.error?.(new Error("socket closed")), "Connection error during processing"],
  ])("settles with none on %s", async (_, reply, error) => {
    const { store } = storeWith(documentGateway());
    const result = store.processContextDocument("", "a.pdf", "application/pdf");
    reply(handlers!);
    await expect(result).resolves.toBeNull();
    expect(store).toMatchObject({ error, contextProcessing: false });
  });

  it("gives up after 90,000 ms, and a failed send ends it with its text", async () => {
    const { store } = storeWith(documentGateway());
    const result = store.processContextDocument("", "big.pdf", "application/pdf");
    vi.advanceTimersByTime(89_999);
    expect(store.contextProcessing).toBe(true);
    vi.advanceTimersByTime(1);
    await expect(result).resolves.toBeNull();
    expect(store).toMatchObject({
      error: "Processing timed out. Please try with a smaller file.",
      contextProcessing: false,
    });
    expect(unsubscribe).toHaveBeenCalledTimes(1);

    const refused = storeWith(documentGateway(async () => Promise.reject(new Error("Document too large")))).store;
    await expect(refused.processContextDocument("", "big.pdf", "application/pdf")).resolves.toBeNull();
    expect(refused.error).toBe("Document too large");
  });
});
