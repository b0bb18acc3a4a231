// What the host works with around a live session: venues, hosted sessions, languages, context templates, and
// the actions that create, start, exit and end a session, change a venue's Wi-Fi and read a document into a
// transcription context. Every failure lands in `error` as a text.
import { makeAutoObservable, observable, runInAction } from "mobx";
import { clearTimeoutFn, setTimeoutFn, type TimerHandle } from "../../kernel/timers";
import { failureText, unboundGateway } from "../records/gatewayFailure";
import type { ContextDocumentHandlers, ProcessedContext } from "../../service/hostApi";
import type {
  ContextTemplate,
  CreatedSession,
  CreateHostSessionInput,
  EndedSession,
  HostedSession,
  HostedSessionsPage,
  ProcessContextDocumentInput,
  SessionInfo,
  StartedSession,
  StatusCounts,
  TranscribeLanguage,
  Venue,
  VenueWifi,
} from "../../service/graphqlTypes";
import { cleanContext } from "./sessionDraft";

export const HOSTED_SESSIONS_PAGE_SIZE = 20;
export const CONTEXT_DOCUMENT_TIMEOUT_MS = 90_000;

/** A row of the hosted-session list; a row added by a create carries only its first four fields. */
export type HostedSessionItem = Pick<HostedSession, "sessionId" | "sessionName" | "sessionStatus" | "venueId"> &
  Partial<HostedSession>;

export interface HostedSessionsQuery {
  status: string | null;
  timeFilter: string;
}

export interface HostGateway {
  getMyHostVenues(): Promise<Venue[]>;
  getMyHostedSessions(status: string | null, timeFilter: string, limit: number): Promise<HostedSessionsPage>;
  getTranscribeLanguages(): Promise<TranscribeLanguage[]>;
  createSession(input: CreateHostSessionInput): Promise<CreatedSession>;
  startSession(sessionId: string, connectionId: string): Promise<StartedSession>;
  exitSession(sessionId: string, connectionId: string): Promise<boolean>;
  endSession(sessionId: string, connectionId: string): Promise<EndedSession>;
  fetchSessionInfo?(sessionId: string): Promise<SessionInfo | null>;
  updateVenueWifi?(venueId: string, wifiNetworkName: string, wifiPassword: string): Promise<VenueWifi>;
  getVenueContextTemplates?(venueId: string): Promise<ContextTemplate[]>;
  getDefaultContextTemplates?(): Promise<ContextTemplate[]>;
  processContextDocument?(request: ProcessContextDocumentInput): Promise<unknown>;
  subscribeContextDocumentProcessed?(requestId: string, handlers: ContextDocumentHandlers): () => void;
}

/** What the host store tells the live-session store. */
export interface SessionStartListener {
  applySessionStart(startedAt?: number, sessionId?: string): Promise<void> | void;
}

export interface HostStoreOptions {
  api?: HostGateway;
  /** The live-session store, told of each start. */
  live: SessionStartListener;
  randomUUID?: () => string;
  setTimeoutFn?: (callback: () => void, delayMs: number) => TimerHandle;
  clearTimeoutFn?: (handle: TimerHandle) => void;
}

const unboundHostGateway = () =>
  unboundGateway<HostGateway>([
    "getMyHostVenues",
    "getMyHostedSessions",
    "getTranscribeLanguages",
    "createSession",
    "startSession",
    "exitSession",
    "endSession",
  ]);

const zeroCounts = (): StatusCounts => ({ active: 0, created: 0, terminated: 0, paused: 0 });
const collator = () => new Intl.Collator();

/** Folds duplicates of an id into the place of the first occurrence, holding the last occurrence's record. */
export function mergeHostedSessions(sessions: HostedSessionItem[]): HostedSessionItem[] {
  const byId = new Map<string, HostedSessionItem>();
  for (const session of sessions) byId.set(session.sessionId, session);
  return [...byId.values()];
}

type FetchKind = "venues" | "sessions" | "languages" | "templates";

export class HostStore {
  api: HostGateway;
  venues: Venue[] = [];
  selectedVenue: Venue | null = null;
  createdSession: CreatedSession | null = null;
  hostedSessions: HostedSessionItem[] = [];
  hostedSessionsHasMore = false;
  hostedStatusCounts: StatusCounts = zeroCounts();
  transcribeLanguages: TranscribeLanguage[] = [];
  bootstrapLoading = false;
  createSessionLoading = false;
  sessionsLoading = false;
  languagesLoading = false;
  venueContextTemplates: ContextTemplate[] = [];
  defaultContextTemplates: ContextTemplate[] = [];
  contextProcessing = false;
  error = "";
  hostedSessionsQuery: HostedSessionsQuery | null = null;
  hostedSessionsPageSize = HOSTED_SESSIONS_PAGE_SIZE;
  hostedSessionsLastLimit = 0;

  private readonly live: SessionStartListener;
  private readonly randomUUID: () => string;
  private readonly setTimeoutFn: (callback: () => void, delayMs: number) => TimerHandle;
  private readonly clearTimeoutFn: (handle: TimerHandle) => void;
  /** Raised by each fetch of a kind and by `reset`: a reply of an older fetch is dropped. */
  private readonly generations: Record<FetchKind, number> = { venues: 0, sessions: 0, languages: 0, templates: 0 };

  constructor(options: HostStoreOptions) {
    this.api = options.api ?? unboundHostGateway();
    this.live = options.live;
    this.randomUUID = options.randomUUID ?? (() => crypto.randomUUID());
    this.setTimeoutFn = options.setTimeoutFn ?? setTimeoutFn;
    this.clearTimeoutFn = options.clearTimeoutFn ?? clearTimeoutFn;
    makeAutoObservable<HostStore, "live" | "randomUUID" | "setTimeoutFn" | "clearTimeoutFn" | "generations">(
      this,
      {
        api: observable.ref,
        live: false,
        randomUUID: false,
        setTimeoutFn: false,
        clearTimeoutFn: false,
        generations: false,
      },
      { autoBind: true },
    );
  }

  /** Starts a fetch of a kind; the returned check tells whether it is still the latest. */
  private begin(kind: FetchKind): () => boolean {
    const generation = ++this.generations[kind];
    return () => this.generations[kind] === generation;
  }

  async fetchMyVenues(): Promise<void> {
    const current = this.begin("venues");
    this.bootstrapLoading = true;
    this.error = "";
    try {
      const venues = await this.api.getMyHostVenues();
      if (!current()) return;
      const { compare } = collator();
      const sorted = [...venues].sort((a, b) => compare(a.venueName ?? "", b.venueName ?? ""));
      runInAction(() => {
        this.venues = sorted;
        this.selectedVenue = sorted.length === 1 ? sorted[0] : null;
        this.bootstrapLoading = false;
      });
    } catch (reason) {
      if (!current()) return;
      runInAction(() => {
        this.venues = [];
        this.selectedVenue = null;
        this.error = failureText(reason, "Failed to fetch venues");
        this.bootstrapLoading = false;
      });
    }
  }

  selectVenue(venueId: string): void {
    this.selectedVenue = this.venues.find((venue) => venue.venueId === venueId) ?? null;
  }

  async fetchMyHostedSessions(
    status: string | null | undefined,
    timeFilter: string,
    limit = HOSTED_SESSIONS_PAGE_SIZE,
  ): Promise<void> {
    const query: HostedSessionsQuery = { status: status ?? null, timeFilter };
    const remembered = this.hostedSessionsQuery;
    const extend =
      remembered !== null &&
      remembered.status === query.status &&
      remembered.timeFilter === query.timeFilter &&
      limit > this.hostedSessionsLastLimit;
    const current = this.begin("sessions");
    this.sessionsLoading = true;
    this.error = "";
    try {
      const page = await this.api.getMyHostedSessions(query.status, timeFilter, limit);
      if (!current()) return;
      runInAction(() => {
        this.hostedSessions = mergeHostedSessions(extend ? [...this.hostedSessions, ...page.sessions] : page.sessions);
        this.hostedSessionsHasMore = page.hasMore;
        if (page.statusCounts) this.hostedStatusCounts = page.statusCounts;
        this.hostedSessionsQuery = query;
        this.hostedSessionsPageSize = Math.max(1, limit);
        this.hostedSessionsLastLimit = limit;
        this.sessionsLoading = false;
      });
    } catch (reason) {
      if (!current()) return;
      runInAction(() => {
        this.hostedSessions = [];
        this.hostedSessionsHasMore = false;
        this.error = failureText(reason, "Failed to fetch hosted sessions");
        this.hostedSessionsQuery = null;
        this.hostedSessionsPageSize = HOSTED_SESSIONS_PAGE_SIZE;
        this.hostedSessionsLastLimit = 0;
        this.sessionsLoading = false;
      });
    }
  }

  async loadMoreHostedSessions(): Promise<void> {
    const query = this.hostedSessionsQuery;
    if (!this.hostedSessionsHasMore || this.sessionsLoading || !query) return;
    await this.fetchMyHostedSessions(
      query.status,
      query.timeFilter,
      this.hostedSessionsLastLimit + this.hostedSessionsPageSize,
    );
  }

  /**
   * Adds a session that no list fetched (one opened on its own, as a hosting taken up again after the page was
   * loaded anew) to the hosted sessions, with its name, status and venue as the service has them. A session
   * already known, a failure or a session the service does not know changes nothing.
   */
  async lookUpSession(sessionId: string): Promise<void> {
    const known = () =>
      this.hostedSessions.some((session) => session.sessionId === sessionId) ||
      this.createdSession?.sessionId === sessionId;
    if (known() || !this.api.fetchSessionInfo) return;
    const generation = this.generations.sessions;
    let info: SessionInfo | null;
    try {
      info = await this.api.fetchSessionInfo(sessionId);
    } catch {
      return;
    }
    // A reset meanwhile drops the answer; a list fetched meanwhile that holds the session already is kept.
    if (!info || known() || generation !== this.generations.sessions) return;
    const { sessionName, sessionStatus } = info;
    const venueId = info.venue?.venueId ?? null;
    runInAction(() => {
      this.hostedSessions = [{ sessionId, sessionName, sessionStatus, venueId }, ...this.hostedSessions];
    });
  }

  async fetchTranscribeLanguages(): Promise<void> {
    const current = this.begin("languages");
    this.languagesLoading = true;
    this.error = "";
    try {
      const languages = await this.api.getTranscribeLanguages();
      if (!current()) return;
      const { compare } = collator();
      const sorted = [...languages].sort(
        (a, b) => Number(Boolean(b.isFavorite)) - Number(Boolean(a.isFavorite)) || compare(a.name ?? "", b.name ?? ""),
      );
      runInAction(() => {
        this.transcribeLanguages = sorted;
        this.languagesLoading = false;
      });
    } catch (reason) {
      if (!current()) return;
      runInAction(() => {
        this.transcribeLanguages = [];
        this.error = failureText(reason, "Failed to fetch languages");
        this.languagesLoading = false;
      });
    }
  }

  async fetchContextTemplates(venueId: string): Promise<void> {
    const current = this.begin("templates");
    this.error = "";
    const api = this.api;
    try {
      const [venueTemplates, defaultTemplates] = await Promise.all([
        api.getVenueContextTemplates ? api.getVenueContextTemplates(venueId) : [],
        api.getDefaultContextTemplates ? api.getDefaultContextTemplates() : [],
      ]);
      if (!current()) return;
      runInAction(() => {
        this.venueContextTemplates = venueTemplates;
        this.defaultContextTemplates = defaultTemplates;
      });
    } catch (reason) {
      if (!current()) return;
      runInAction(() => {
        this.venueContextTemplates = [];
        this.defaultContextTemplates = [];
        this.error = failureText(reason, "Failed to fetch context templates");
      });
    }
  }

  async createSession(input: CreateHostSessionInput): Promise<CreatedSession | null> {
    this.createSessionLoading = true;
    this.error = "";
    try {
      const created = await this.api.createSession(input);
      runInAction(() => {
        this.createdSession = created;
        const { sessionId, sessionName, sessionStatus } = created;
        const venueId = created.venueId ?? null;
        this.hostedSessions = mergeHostedSessions([
          { sessionId, sessionName, sessionStatus, venueId },
          ...this.hostedSessions,
        ]);
        this.createSessionLoading = false;
      });
      return created;
    } catch (reason) {
      runInAction(() => {
        this.createdSession = null;
        this.error = failureText(reason, "Failed to create session");
        this.createSessionLoading = false;
      });
      return null;
    }
  }

  async startSession(sessionId: string, connectionId: string): Promise<StartedSession | null> {
    this.error = "";
    try {
      const result = await this.api.startSession(sessionId, connectionId);
      runInAction(() => this.setSessionStatus(result.sessionId, result.sessionStatus));
      void this.live.applySessionStart(
        typeof result.startedAt === "number" ? result.startedAt : undefined,
        result.sessionId,
      );
      return result;
    } catch (reason) {
      runInAction(() => (this.error = failureText(reason, "Failed to start session")));
      return null;
    }
  }

  async exitSession(sessionId: string, connectionId: string): Promise<boolean> {
    this.error = "";
    try {
      return await this.api.exitSession(sessionId, connectionId);
    } catch (reason) {
      runInAction(() => (this.error = failureText(reason, "Failed to exit session")));
      return false;
    }
  }

  async endSession(sessionId: string, connectionId: string): Promise<EndedSession | null> {
    this.error = "";
    try {
      const result = await this.api.endSession(sessionId, connectionId);
      runInAction(() => {
        const entry = this.hostedSessions.find((session) => session.sessionId === sessionId);
        const created = this.createdSession?.sessionId === sessionId ? this.createdSession : null;
        const venueId = entry?.venueId ?? created?.venueId ?? null;
        const wasTerminated = entry?.sessionStatus === "TERMINATED" || created?.sessionStatus === "TERMINATED";
        this.setSessionStatus(sessionId, result.sessionStatus);
        // A retried end of a session already ended must not count it off its venue again.
        if (venueId && result.sessionStatus === "TERMINATED" && !wasTerminated) this.lowerActiveSessions(venueId);
      });
      return result;
    } catch (reason) {
      runInAction(() => (this.error = failureText(reason, "Failed to end session")));
      return null;
    }
  }

  async updateVenueWifi(venueId: string, wifiNetworkName: string, wifiPassword: string): Promise<VenueWifi | null> {
    this.error = "";
    if (!this.api.updateVenueWifi) {
      this.error = "Venue Wi-Fi update is unavailable";
      return null;
    }
    try {
      const result = await this.api.updateVenueWifi(venueId, wifiNetworkName, wifiPassword);
      runInAction(() => {
        const wifi = { wifiNetworkName: result.wifiNetworkName, wifiPassword: result.wifiPassword };
        this.venues = this.venues.map((venue) => (venue.venueId === venueId ? { ...venue, ...wifi } : venue));
        if (this.selectedVenue?.venueId === venueId) this.selectedVenue = { ...this.selectedVenue, ...wifi };
      });
      return result;
    } catch (reason) {
      runInAction(() => (this.error = failureText(reason, "Failed to update venue Wi-Fi")));
      return null;
    }
  }

  /** Sends a document for the service to read a context from; settles on the first reply, failure or time-out. */
  processContextDocument(
    documentBase64: string,
    documentName: string,
    contentType: string,
  ): Promise<ProcessedContext | null> {
    this.error = "";
    const api = this.api;
    if (!api.processContextDocument || !api.subscribeContextDocumentProcessed) {
      this.error = "Document processing is unavailable";
      return Promise.resolve(null);
    }
    const requestId = this.randomUUID();
    this.contextProcessing = true;
    return new Promise((resolve) => {
      let settled = false;
      let unsubscribe: (() => void) | undefined;
      const settle = (result: ProcessedContext | null, error?: string) => {
        if (settled) return;
        settled = true;
        this.clearTimeoutFn(timer);
        unsubscribe?.();
        runInAction(() => {
          this.contextProcessing = false;
          if (error) this.error = error;
        });
        resolve(result);
      };
      const timer = this.setTimeoutFn(
        () => settle(null, "Processing timed out. Please try with a smaller file."),
        CONTEXT_DOCUMENT_TIMEOUT_MS,
      );
      try {
        unsubscribe = api.subscribeContextDocumentProcessed!(requestId, {
          next: (result, error) => {
            if (error || !result) settle(null, error || "Failed to process document");
            else
              settle({
                context: cleanContext(result.context),
                contextCharCount: result.contextCharCount,
                wasReduced: result.wasReduced,
              });
          },
          error: () => settle(null, "Connection error during processing"),
        });
      } catch {
        settle(null, "Connection error during processing");
      }
      if (settled) {
        unsubscribe?.();
        return;
      }
      api.processContextDocument!({ requestId, documentBase64, documentName, contentType }).catch((reason: unknown) =>
        settle(null, failureText(reason, "Failed to process document")),
      );
    });
  }

  /** Every field but the gateway back to its initial value; replies still on their way are dropped. */
  reset(): void {
    for (const kind of Object.keys(this.generations) as FetchKind[]) this.generations[kind] += 1;
    this.venues = [];
    this.selectedVenue = null;
    this.createdSession = null;
    this.hostedSessions = [];
    this.hostedSessionsHasMore = false;
    this.hostedStatusCounts = zeroCounts();
    this.transcribeLanguages = [];
    this.bootstrapLoading = false;
    this.createSessionLoading = false;
    this.sessionsLoading = false;
    this.languagesLoading = false;
    this.venueContextTemplates = [];
    this.defaultContextTemplates = [];
    this.contextProcessing = false;
    this.error = "";
    this.hostedSessionsQuery = null;
    this.hostedSessionsPageSize = HOSTED_SESSIONS_PAGE_SIZE;
    this.hostedSessionsLastLimit = 0;
  }

  private setSessionStatus(sessionId: string, sessionStatus: string | null | undefined): void {
    this.hostedSessions = this.hostedSessions.map((session) =>
      session.sessionId === sessionId ? { ...session, sessionStatus } : session,
    );
    if (this.createdSession?.sessionId === sessionId) this.createdSession = { ...this.createdSession, sessionStatus };
  }

  private lowerActiveSessions(venueId: string): void {
    const lowered = (venue: Venue): Venue => ({
      ...venue,
      activeSessionsCount: Math.max(0, (venue.activeSessionsCount ?? 0) - 1),
    });
    this.venues = this.venues.map((venue) => (venue.venueId === venueId ? lowered(venue) : venue));
    if (this.selectedVenue?.venueId === venueId) this.selectedVenue = lowered(this.selectedVenue);
  }
}
