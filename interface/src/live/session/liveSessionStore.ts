// What the service reports about the session on screen while it runs: participants, audience per language,
// status events and the time since the start. Replies of an earlier binding are dropped by `enterEpoch`.
import { makeAutoObservable, observable, runInAction } from "mobx";
import { errorText } from "../../kernel/errorText";
import { logger } from "../../kernel/logger";
import { clearIntervalFn, setIntervalFn, type TimerHandle } from "../../kernel/timers";
import type { LatencyQuality } from "../heartbeat/connectionHeartbeatStore";
import { unboundGateway } from "../records/gatewayFailure";
import type { SessionInfo, SessionStatusEvent } from "../../service/graphqlTypes";
import type { SessionUser, SessionUsersUpdate } from "../records/sessionRecords";
import type { StoreLog } from "../records/storeLog";

export const USERS_REPOLL_MS = 60_000;
export const ELAPSED_TICK_MS = 1_000;

export interface LanguageCount {
  language: string;
  languageName: string | null;
  flag: string | null;
  count: number;
}

export interface LiveGateway {
  getSessionUsers(sessionId: string, includeStale: boolean): Promise<SessionUser[]>;
  fetchSessionInfo(sessionId: string): Promise<SessionInfo | null>;
  forceDisconnectUser?(sessionId: string, cognitoUsername: string): Promise<boolean>;
}

export interface TeardownSteps {
  stopCapture(): Promise<unknown>;
  disconnectAudioSocket(): Promise<unknown>;
  stopHostHeartbeat(): void;
  stopMonitorHeartbeats(): Promise<unknown>;
  leaveMonitorRows(): Promise<unknown>;
  closeAuxiliaryWindows(): Promise<unknown>;
}

export interface LiveSessionStoreOptions {
  api?: LiveGateway;
  setIntervalFn?: (callback: () => void, periodMs: number) => TimerHandle;
  clearIntervalFn?: (handle: TimerHandle) => void;
  now?: () => number;
  log?: StoreLog;
}

export function isAudienceUser(user: SessionUser): boolean {
  return user.connectionStatus === "ACTIVE" && user.isHost !== true && user.participantType !== "MONITOR";
}

function audienceBreakdown(audience: SessionUser[]): LanguageCount[] {
  const byLanguage = new Map<string, LanguageCount>();
  for (const user of audience) {
    const language = user.selectedLanguage ?? "";
    const entry = byLanguage.get(language);
    if (entry) entry.count += 1;
    else {
      byLanguage.set(language, {
        language,
        languageName: user.selectedLanguageName ?? null,
        flag: user.selectedLanguageFlag ?? null,
        count: 1,
      });
    }
  }
  const { compare } = new Intl.Collator();
  return [...byLanguage.values()].sort((a, b) => b.count - a.count || compare(a.language, b.language));
}

const TERMINATING_TYPES = new Set(["SESSION_TERMINATED", "AUTO_SILENCE", "AUTO_NO_HOST"]);

export class LiveSessionStore {
  sessionId: string | null = null;
  users: SessionUser[] = [];
  viewerCount = 0;
  languageBreakdown: LanguageCount[] = [];
  statusEvents: SessionStatusEvent[] = [];
  unknownStatusEvents: SessionStatusEvent[] = [];
  lastUnknownStatus: string | null = null;
  trackedSubscriptionCount = 0;
  sessionStatus: string | null = null;
  hostConnectionStatus: string | null = null;
  audioStreamActive: boolean | null = null;
  inputLanguage: string | null = null;
  inputLanguageName: string | null = null;
  hostLatencyMs: number | null = null;
  expectedStartAt: number | string | null = null;
  expectedEndAt: number | string | null = null;
  isEndingSoon = false;
  silenceDetected = false;
  isSessionTerminated = false;
  isDisplaced = false;
  requiresTeardown = false;
  terminationReason: string | null = null;
  lastFinalSessionInfo: SessionInfo | null = null;
  sessionStartedAt: number | null = null;
  elapsedMs = 0;

  private api: LiveGateway;
  private latencyQualitySource: () => LatencyQuality | null = () => null;
  private unregisterSubscription: (id: string) => unknown = () => undefined;
  private pollTimer: TimerHandle | null = null;
  private elapsedTimer: TimerHandle | null = null;
  private enterEpoch = 0;
  private readonly trackedSubscriptions = new Set<string>();
  private readonly setIntervalFn: (callback: () => void, periodMs: number) => TimerHandle;
  private readonly clearIntervalFn: (handle: TimerHandle) => void;
  private readonly now: () => number;
  private readonly log: StoreLog;

  constructor(options: LiveSessionStoreOptions = {}) {
    this.api = options.api ?? unboundGateway<LiveGateway>(["getSessionUsers", "fetchSessionInfo"]);
    this.setIntervalFn = options.setIntervalFn ?? setIntervalFn;
    this.clearIntervalFn = options.clearIntervalFn ?? clearIntervalFn;
    this.now = options.now ?? Date.now;
    this.log = options.log ?? logger;
    makeAutoObservable<
      LiveSessionStore,
      | "api"
      | "latencyQualitySource"
      | "unregisterSubscription"
      | "pollTimer"
      | "elapsedTimer"
      | "enterEpoch"
      | "trackedSubscriptions"
      | "setIntervalFn"
      | "clearIntervalFn"
      | "now"
      | "log"
    >(
      this,
      {
        users: observable.ref,
        lastFinalSessionInfo: observable.ref,
        api: false,
        latencyQualitySource: observable.ref,
        unregisterSubscription: false,
        pollTimer: false,
        elapsedTimer: false,
        enterEpoch: false,
        trackedSubscriptions: false,
        setIntervalFn: false,
        clearIntervalFn: false,
        now: false,
        log: false,
      },
      { autoBind: true },
    );
  }

  get audienceUsers(): SessionUser[] {
    return this.users.filter(isAudienceUser);
  }

  get latencyQuality(): LatencyQuality | null {
    return this.latencyQualitySource() ?? null;
  }

  setApi(api: LiveGateway): void {
    this.api = api;
  }

  setLatencyQualitySource(source: () => LatencyQuality | null | undefined): void {
    this.latencyQualitySource = () => source() ?? null;
  }

  setSubscriptionUnregister(unregister: (id: string) => unknown): void {
    this.unregisterSubscription = unregister;
  }

  async enterSession(sessionId: string): Promise<void> {
    this.stopTimers();
    const epoch = ++this.enterEpoch;
    this.resetSession(sessionId);
    this.statusEvents = [];
    this.unknownStatusEvents = [];
    this.lastUnknownStatus = null;
    this.lastFinalSessionInfo = null;
    try {
      const info = await this.api.fetchSessionInfo(sessionId);
      if (epoch !== this.enterEpoch) return;
      if (typeof info?.startedAt === "number") this.setStartedAt(info.startedAt);
    } catch {
      if (epoch !== this.enterEpoch) return;
    }
    try {
      await this.refreshUsers(epoch);
    } catch (reason) {
      // The subscriptions still deliver updates and the re-poll tries again; the binding goes on.
      this.log.warn("liveSessionStore: first users fetch failed", { sessionId, error: errorText(reason) });
    }
    if (epoch !== this.enterEpoch) return;
    this.startTimers(epoch);
  }

  leaveSession(): void {
    this.stopTimers();
    this.enterEpoch += 1;
    this.resetSession(null);
    this.trackedSubscriptions.clear();
    this.trackedSubscriptionCount = 0;
  }

  /** Replaces the users from the service; a reply that lands after another enter or a leave is dropped. */
  async refreshUsers(epoch: number = this.enterEpoch): Promise<void> {
    const sessionId = this.sessionId;
    if (!sessionId) return;
    const users = await this.api.getSessionUsers(sessionId, false);
    if (epoch !== this.enterEpoch) return;
    runInAction(() => this.setUsers(users));
  }

  handleSessionUsersUpdate({ sessionId, user }: SessionUsersUpdate): void {
    if (!this.sessionId || sessionId !== this.sessionId) return;
    const index = this.users.findIndex((known) => known.cognitoUsername === user.cognitoUsername);
    const users = [...this.users];
    if (index >= 0) users[index] = { ...users[index], ...user };
    else users.push(user);
    this.setUsers(users);
  }

  handleSessionStatusUpdate(event: SessionStatusEvent): void {
    if (event.sessionId !== this.sessionId) return;
    this.statusEvents = [...this.statusEvents, event];
    const type = event.type ?? "";
    if (TERMINATING_TYPES.has(type)) {
      this.isSessionTerminated = true;
      this.sessionStatus = (type === "SESSION_TERMINATED" && event.sessionStatus) || "TERMINATED";
      this.requiresTeardown = true;
      this.stopTimers();
      this.endTrackedSubscriptions();
      void this.fetchTerminationReason();
      return;
    }
    switch (type) {
      case "HOST_ONLINE":
        this.hostConnectionStatus = event.hostConnectionStatus ?? "ONLINE";
        if (this.sessionStartedAt === null) void this.applySessionStart();
        break;
      case "HOST_OFFLINE":
        this.hostConnectionStatus = event.hostConnectionStatus ?? "OFFLINE";
        this.audioStreamActive = false;
        break;
      case "CONNECTION_TAKEOVER":
        this.isDisplaced = true;
        this.requiresTeardown = true;
        break;
      case "SESSION_ENDING_SOON":
        this.isEndingSoon = true;
        break;
      case "SILENCE_DETECTED":
        this.silenceDetected = true;
        break;
      case "AUDIO_RESUMED":
        this.silenceDetected = false;
        break;
      case "AUDIO_STREAM_CHANGED":
        if (typeof event.audioStreamActive === "boolean") this.audioStreamActive = event.audioStreamActive;
        break;
      case "LANGUAGE_CHANGED":
        if (event.inputLanguage) this.inputLanguage = event.inputLanguage;
        if (event.inputLanguageName) this.inputLanguageName = event.inputLanguageName;
        break;
      case "HOST_LATENCY":
        this.hostLatencyMs = event.hostLatencyMs ?? null;
        break;
      case "SCHEDULE_UPDATE":
        if ("expectedStartAt" in event) this.expectedStartAt = event.expectedStartAt ?? null;
        if ("expectedEndAt" in event) this.expectedEndAt = event.expectedEndAt ?? null;
        break;
      case "WIFI_UPDATE":
        break;
      default:
        this.lastUnknownStatus = type;
        this.unknownStatusEvents = [...this.unknownStatusEvents, event];
    }
  }

  /** Records the start of the bound session: the given time, else the service's, else now when none is known. */
  async applySessionStart(startedAt?: number, sessionId?: string): Promise<void> {
    const bound = this.sessionId;
    if (!bound || (sessionId !== undefined && sessionId !== bound)) return;
    if (typeof startedAt === "number") {
      this.setStartedAt(startedAt);
      return;
    }
    const epoch = this.enterEpoch;
    let known: number | undefined;
    try {
      const info = await this.api.fetchSessionInfo(bound);
      if (typeof info?.startedAt === "number") known = info.startedAt;
    } catch {
      // The current time stands in below.
    }
    if (epoch !== this.enterEpoch) return;
    runInAction(() => {
      if (known !== undefined) this.sessionStartedAt = known;
      else if (this.sessionStartedAt === null) this.sessionStartedAt = this.now();
      this.updateElapsed();
    });
  }

  trackSubscription(id: string): void {
    this.trackedSubscriptions.add(id);
    this.trackedSubscriptionCount = this.trackedSubscriptions.size;
  }

  untrackSubscription(id: string): void {
    this.trackedSubscriptions.delete(id);
    this.trackedSubscriptionCount = this.trackedSubscriptions.size;
  }

  /** Ends the local hosting of the bound session step by step and answers what the service then says of it. */
  async teardownSession(steps: TeardownSteps): Promise<SessionInfo | null> {
    await steps.stopCapture();
    await steps.disconnectAudioSocket();
    steps.stopHostHeartbeat();
    await steps.stopMonitorHeartbeats();
    await steps.leaveMonitorRows();
    this.endTrackedSubscriptions();
    await steps.closeAuxiliaryWindows();
    const sessionId = this.sessionId;
    if (!sessionId) return null;
    const info = await this.api.fetchSessionInfo(sessionId);
    runInAction(() => {
      this.lastFinalSessionInfo = info;
      if (info?.sessionStatus === "TERMINATED") {
        this.isSessionTerminated = true;
        this.sessionStatus = "TERMINATED";
      }
      if (info?.terminationReason) this.terminationReason = info.terminationReason;
      this.stopTimers();
    });
    return info;
  }

  private setStartedAt(startedAt: number): void {
    this.sessionStartedAt = startedAt;
    this.updateElapsed();
  }

  private updateElapsed(): void {
    if (this.sessionStartedAt === null) return;
    this.elapsedMs = Math.max(0, this.now() - this.sessionStartedAt);
  }

  private setUsers(users: SessionUser[]): void {
    this.users = users;
    const audience = users.filter(isAudienceUser);
    this.viewerCount = audience.length;
    this.languageBreakdown = audienceBreakdown(audience);
  }

  /** Everything a binding shows back to its start; the status history waits for the next enter. */
  private resetSession(sessionId: string | null): void {
    this.sessionId = sessionId;
    this.users = [];
    this.viewerCount = 0;
    this.languageBreakdown = [];
    this.sessionStatus = null;
    this.hostConnectionStatus = null;
    this.audioStreamActive = null;
    this.inputLanguage = null;
    this.inputLanguageName = null;
    this.hostLatencyMs = null;
    this.expectedStartAt = null;
    this.expectedEndAt = null;
    this.isEndingSoon = false;
    this.silenceDetected = false;
    this.isSessionTerminated = false;
    this.isDisplaced = false;
    this.requiresTeardown = false;
    this.terminationReason = null;
    this.sessionStartedAt = null;
    this.elapsedMs = 0;
  }

  private startTimers(epoch: number): void {
    const poll = this.setIntervalFn(() => {
      if (epoch !== this.enterEpoch) {
        this.clearIntervalFn(poll);
        if (this.pollTimer === poll) this.pollTimer = null;
        return;
      }
      this.refreshUsers(epoch).catch(() => undefined);
    }, USERS_REPOLL_MS);
    this.pollTimer = poll;
    this.elapsedTimer = this.setIntervalFn(() => runInAction(() => this.updateElapsed()), ELAPSED_TICK_MS);
  }

  private stopTimers(): void {
    if (this.pollTimer !== null) this.clearIntervalFn(this.pollTimer);
    if (this.elapsedTimer !== null) this.clearIntervalFn(this.elapsedTimer);
    this.pollTimer = null;
    this.elapsedTimer = null;
  }

  private endTrackedSubscriptions(): void {
    for (const id of this.trackedSubscriptions) this.unregisterSubscription(id);
    this.trackedSubscriptions.clear();
    this.trackedSubscriptionCount = 0;
  }

  /** Takes the session's termination reason, unless the store was bound anew meanwhile. */
  private async fetchTerminationReason(): Promise<void> {
    const sessionId = this.sessionId;
    if (!sessionId) return;
    const epoch = this.enterEpoch;
    try {
      const info = await this.api.fetchSessionInfo(sessionId);
      if (epoch !== this.enterEpoch) return;
      runInAction(() => (this.terminationReason = info?.terminationReason ?? null));
    } catch {
      // The reason is only shown; the termination itself is already recorded.
    }
  }
}
