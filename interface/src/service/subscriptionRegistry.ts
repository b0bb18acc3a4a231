// The interface's long-lived GraphQL subscriptions, by entry id: at most one live subscription per id, every
// entry subscribed again once the real-time connection is back after a disruption, and an entry that cannot be
// subscribed (or that the service ends with an error) reported once and retried alone at growing intervals, with
// the sign-in tokens renewed first when the service refused the ones the client held good.
// While the connection stays disrupted, every entry is subscribed again at growing intervals, each new
// subscription making the client try the connection anew (after a few seconds of failed attempts, the client's
// own reconnection waits a minute before it tries again); an outage that outlasts the first retry, which comes
// with the client's own, is told to the host once. The host is told in turn when a fault is over: an entry's
// once that entry delivers again, the outage's once every entry does after it (or has been told of on its own).
// An entry delivers once the service has acknowledged its start or a message came through it.
//
// The client learns that its connection died only when the connection closes, and a reset that reached the
// service's end alone leaves it a socket that looks healthy and never hears again until the service's keep-alive
// limit (5 minutes) runs out. So on every sign that a connection to the service broke (another road's loss, the
// page's network back, the client's missed keep-alive), the connection proves itself at once: a probe
// subscription sends on it, which a dead connection answers with a reset, and the client then reports the
// disruption. The registry tells the other roads what it sees of the service in turn.
//
// A network that dropped what it carried leaves the connection half-open instead: what either end sent meanwhile
// waits for that end's next retransmission, up to minutes after the network is back, and the client sends every
// start on it all the same. A probe made once another road heard the service answer again and left unanswered
// proves it stuck: nothing more is started on it, and once the client has given up on the probe's start every
// subscription is ended at the client, which then closes the socket; every entry is subscribed on the next one.
//
// A sign-in found lost pauses the entries rather than drop them: a connection that still carries them goes on,
// nothing is retried while nobody is signed in, and the entries are subscribed again the moment the same account
// signs in again. Another account signing in drops them: they were the account's before.
import { action, makeObservable, observable } from "mobx";
import { Backoff, SUBSCRIPTION_OUTAGE, SUBSCRIPTION_PASS, SUBSCRIPTION_SOLO } from "../kernel/backoff";
import { errorText } from "../kernel/errorText";
import { logger } from "../kernel/logger";
import { clearTimeoutFn, setTimeoutFn, withinTime, type TimerHandle } from "../kernel/timers";
import { failureSign, type ConnectionSigns, type ServiceRoad } from "./connectionSigns";
import { subscriptionFailure, type AuthMode, type MessageSource, type SubscriptionHandle } from "./graphqlClient";

export interface SubscriptionHandlers {
  next: (message: unknown) => void;
  error?: (failure: Error) => void;
}

/** What the subscribe function reports of one subscription: its messages, its failure and its start. */
export interface RequestHandlers extends SubscriptionHandlers {
  /** The service acknowledged the subscription's start: it delivers from now on. */
  started?: () => void;
}

export interface SubscribeRequest {
  id: string;
  query: string;
  variables: Record<string, unknown>;
  handlers: RequestHandlers;
  authMode?: AuthMode;
}

export interface RegisterOptions {
  authMode?: AuthMode;
}

export type SubscribeFunction = ((request: SubscribeRequest) => SubscriptionHandle) & {
  unregister?: (id: string) => boolean;
  unregisterAll?: () => void;
};

/** What the host was told of a fault: told again once the fault is over, or withdrawn when nothing is left of it. */
export interface FaultNotice {
  over(): void;
  withdraw(): void;
}

export interface SubscriptionRegistryDeps {
  /** True when the sign-in session holds an access token after a refresh; rejects when it could not be checked. */
  ensureValidSession: (force: boolean) => Promise<boolean>;
  subscribe: SubscribeFunction;
  onSessionExpired: () => void;
  /** An entry is down and the host should know: once per entry until it delivers again. */
  onSubscriptionFailed?: (id: string, variables: Record<string, unknown>) => FaultNotice | void;
  /** The real-time connection has stayed disrupted long enough for the host to know: once per outage. */
  onOutage?: () => FaultNotice | void;
  /** The account signed in now (the pool's id of it), if any: the one paused entries wait for. */
  account?: () => string | null;
  /** What the other roads to the service see, and where this one tells what it sees. */
  signs?: Pick<ConnectionSigns, "lost" | "answered" | "onLost" | "onBack" | "onAnswer" | "isTroubled">;
  /** From 0 to 1, for the retries' jitter. */
  random?: () => number;
}

/**
 * One try at a live subscription: the solo retries it was made by, whether a message came through it, and
 * whether it delivers on the connection as it is now (started or delivered since the last disruption).
 */
interface Attempt {
  soloRetries?: Backoff;
  delivered: boolean;
  flowing: boolean;
}

/**
 * A probe of the real-time connection: its subscription once started, its time limit, when it was made, and, for
 * one made once another road heard the service answer, the shorter limit past which it proves the connection stuck.
 */
interface Probe {
  subscription?: SubscriptionHandle;
  timer: TimerHandle;
  madeAt: number;
  stuckTimer?: TimerHandle;
}

export interface SubscriptionEntry {
  id: string;
  query: string;
  variables: Record<string, unknown>;
  handlers: SubscriptionHandlers;
  authMode?: AuthMode;
  subscription: SubscriptionHandle;
  attempt?: Attempt;
}

/** The service's refusal of a start's sign-in tokens, as the client reports it ("Unauthorized"). */
const refusesTokens = (failure: Error) => failure.message.includes("Unauthorized");

/** A session check the sign-in pool has not answered by then (a silent network) counts as one not made. */
export const SESSION_CHECK_LIMIT_MS = 15_000;

/** The probe's own id, beside the entries'. */
export const PROBE_ID = "connection-probe";

const RECONNECT_DELAY_MS = 500;
const PAUSE_BETWEEN_ENTRIES_MS = 100;
/**
 * A probe the client has not answered by then is let go, so that the next sign may try again; the client gives up
 * on an unacknowledged start after 15 s and reports the disruption itself.
 */
const PROBE_LIMIT_MS = 20_000;
/**
 * A probe made once another road heard the service answer, unanswered by then, proves the connection stuck: the
 * network carries packets, and a start's acknowledgement takes a round trip.
 */
export const STUCK_PROBE_LIMIT_MS = 5_000;
/** The client gives up on a start the service has not acknowledged after this long, and reports a disruption. */
export const CLIENT_START_LIMIT_MS = 15_000;
const DISRUPTED_STATES = new Set(["ConnectionDisrupted", "ConnectionDisruptedPendingNetwork"]);
/** The states in which the client holds a connection it believes open: the ones a probe can prove wrong. */
const PROBED_STATES = new Set(["Connected", "ConnectedPendingKeepAlive", "ConnectedPendingNetwork"]);
const ENDED: SubscriptionHandle = { unsubscribe: () => undefined };

const wait = (delayMs: number) => new Promise<void>((resolve) => setTimeoutFn(resolve, delayMs));

export class SubscriptionRegistry {
  connectionState = "Disconnected";
  /** The sign-in was found lost: the entries wait for the same account to sign in again. */
  signInPaused = false;
  /** The account the paused entries wait for. */
  private pausedFor: string | null = null;
  readonly registry = new Map<string, SubscriptionEntry>();
  private wasDisrupted = false;
  private reconnectTimer: TimerHandle | undefined;
  private readonly soloRetryTimers = new Map<string, TimerHandle>();
  /** While the connection stays disrupted: the pending pass that subscribes every entry again, and the retries. */
  private outageRetry: { timer: TimerHandle; retries: Backoff } | undefined;
  /** The host was told of the outage: entries that fail until the pass after it raise no alert of their own. */
  private outageReported = false;
  /** A renewal of the sign-in tokens is under way, after the service refused a start for its tokens. */
  private renewingTokens = false;
  /** The host was told of the outage and not yet that it is over. */
  private outageNotice: FaultNotice | undefined;
  /** The entries the host was told of, by id, with what it was told, until each delivers again. */
  private readonly entryNotices = new Map<string, FaultNotice | undefined>();
  /** The probe under way: one at a time, whatever the number of signs. */
  private probe: Probe | undefined;
  /** The passes asked for that have not run yet, and the run of them under way. */
  private readonly passesWanted: ((entry: SubscriptionEntry) => boolean)[] = [];
  private passesRunning: Promise<void> | undefined;
  /** The roads whose loss a probe has answered for, until each answers again. */
  private readonly provedFor = new Set<ServiceRoad>();
  /**
   * The connection was proved stuck by a probe made at `probedAt`: nothing is started on it until the client has
   * closed it. `ended`: every subscription has been ended at the client, which closes a connection left with none.
   */
  private stuck: { probedAt: number; ended: boolean } | undefined;

  private readonly random: () => number;

  constructor(private readonly deps: SubscriptionRegistryDeps) {
    this.random = deps.random ?? Math.random;
    makeObservable<SubscriptionRegistry, "pauseForSignIn">(this, {
      connectionState: observable,
      signInPaused: observable,
      handleConnectionState: action,
      signedIn: action,
      unregisterAll: action,
      pauseForSignIn: action,
    });
    // A probe the network holds goes unanswered past the client's acknowledgement limit, after which the client
    // reports its connection disrupted but keeps the socket, and every start it sends meanwhile reaches the
    // service once the network lets go, under ids it has forgotten. So a connection is proved only while the
    // network carries packets: on a refused connection, and on the first answer after a loss.
    // A probe answered for a road's loss proves the connection for the rest of that road's failure streak: the
    // road's next loss before it answers again sends nothing.
    deps.signs?.onLost((road, kind) => {
      if (road === "realtime" || kind !== "refused" || this.provedFor.has(road)) return;
      this.proveConnection(road);
      if (this.probe && road !== "network") this.provedFor.add(road);
    });
    deps.signs?.onAnswer((road) => this.provedFor.delete(road));
    deps.signs?.onBack((road) => {
      if (road === "realtime") return;
      this.retryOutageNow(road);
      this.proveConnection(road, { afterAnswer: true });
    });
  }

  get size(): number {
    return this.registry.size;
  }

  /** Subscribes under `id`, first ending an entry already there; a failure to subscribe stores nothing. */
  register(
    id: string,
    query: string,
    variables: Record<string, unknown>,
    handlers: SubscriptionHandlers,
    options: RegisterOptions = {},
  ): void {
    this.dropEntry(id);
    const entry: SubscriptionEntry = {
      id,
      query,
      variables,
      handlers,
      authMode: options.authMode,
      subscription: ENDED,
    };
    this.registry.set(id, entry);
    try {
      this.subscribeEntry(entry);
    } catch (failure) {
      this.registry.delete(id);
      this.cancelSoloRetry(id);
      throw failure;
    }
  }

  unregister(id: string): boolean {
    if (!this.dropEntry(id)) return false;
    this.withdrawOutageNoticeWhenEmpty();
    return true;
  }

  unregisterAll(): void {
    this.endEverySubscription();
    this.registry.clear();
    this.stuck = undefined;
    for (const id of [...this.soloRetryTimers.keys()]) this.cancelSoloRetry(id);
    for (const id of [...this.entryNotices.keys()]) this.withdrawEntryNotice(id);
    this.withdrawOutageNoticeWhenEmpty();
    this.signInPaused = false;
  }

  /** Ends every subscription at the client at once, the probe's and those waiting for their start too. */
  private endEverySubscription(): void {
    if (this.deps.subscribe.unregisterAll) this.deps.subscribe.unregisterAll();
    else for (const entry of this.registry.values()) entry.subscription.unsubscribe();
    for (const entry of this.registry.values()) entry.subscription = ENDED;
    this.endProbe();
  }

  /**
   * Somebody signed in (`account`, the pool's id of the account). Entries paused for that account are
   * subscribed again, those still delivering over the connection left as they are; another account's sign-in
   * drops them.
   */
  signedIn(account: string | null): void {
    if (!this.signInPaused) return;
    if (account !== this.pausedFor) {
      logger.info("subscriptions: another account signed in; the paused entries are dropped", {
        entries: this.registry.size,
      });
      this.unregisterAll();
      return;
    }
    logger.info("subscriptions: the same account signed in again; subscribing the paused entries", {
      entries: this.registry.size,
    });
    this.signInPaused = false;
    this.pausedFor = null;
    this.runPass((entry) => !entry.attempt?.flowing).catch((error: unknown) =>
      logger.error("subscriptions: subscribing again failed", { error: errorText(error) }),
    );
  }

  /**
   * The sign-in was found lost: the entries stay, nothing of theirs is retried, and what the host was told of them
   * is withdrawn (the sign-in's own notice says that captions are paused); the sign-in is reported expired.
   */
  private pauseForSignIn(): void {
    if (!this.signInPaused) {
      logger.warn("subscriptions: the sign-in is lost; the entries wait for it", { entries: this.registry.size });
      this.signInPaused = true;
      this.pausedFor = this.deps.account?.() ?? null;
      for (const id of [...this.soloRetryTimers.keys()]) this.cancelSoloRetry(id);
      for (const id of [...this.entryNotices.keys()]) this.withdrawEntryNotice(id);
      this.stopOutageRetry();
      this.outageNotice?.withdraw();
      this.outageNotice = undefined;
      this.endProbe();
    }
    this.deps.onSessionExpired();
  }

  /** Ends the entry of the id, its solo retry and what the host was told of it; false when there is none. */
  private dropEntry(id: string): boolean {
    const entry = this.registry.get(id);
    if (!entry) return false;
    if (this.deps.subscribe.unregister?.(id) !== true) entry.subscription.unsubscribe();
    this.registry.delete(id);
    this.cancelSoloRetry(id);
    this.withdrawEntryNotice(id);
    return true;
  }

  handleConnectionState(state: string): void {
    this.connectionState = state;
    if (DISRUPTED_STATES.has(state)) {
      if (!this.wasDisrupted) this.deps.signs?.lost("realtime");
      this.wasDisrupted = true;
      // The probe that found the connection dead is left to the client, which starts it again on its next
      // connection: ended now, while its start waits unacknowledged, the client would keep it pending and, 15 s
      // after that start, report the next connection disrupted too. Its answer there, or its limit, ends it.
      for (const { attempt } of this.registry.values()) if (attempt) attempt.flowing = false;
      // The disruption is the probed connection's answer: the probe proves nothing stuck afterwards, on the
      // connection the client makes next.
      this.stopStuckWatch();
      this.letStuckConnectionGo();
      this.watchOutage(state);
    }
    if (state === "Disconnected" && this.stuck?.ended) this.subscribeOnNextConnection();
    // The client's alert: no keep-alive for over a minute. While another road waits for the service to answer
    // again, the network may be holding packets; the answer, when it comes, proves the connection instead.
    if (state === "ConnectedPendingKeepAlive" && !this.deps.signs?.isTroubled) this.proveConnection("realtime");
    if (state === "Connected") this.deps.signs?.answered("realtime");
    if (this.wasDisrupted && state === "Connected") {
      this.wasDisrupted = false;
      this.endOutage();
      this.scheduleReconnect();
      this.tellOutageOverOnceFlowing();
    }
  }

  /**
   * A sign that a connection to the service broke: unless a probe is under way, a connection the client believes
   * open proves itself by a probe subscription (the first entry's, with a handler of its own), which sends on it.
   * Any answer ends the probe; a dead connection answers with a reset, and the client reports the disruption.
   */
  private proveConnection(sign: ServiceRoad, { afterAnswer = false } = {}): void {
    const [entry] = this.registry.values();
    if (this.probe || this.stuck || !entry || !PROBED_STATES.has(this.connectionState)) return;
    logger.info("subscriptions: proving the real-time connection", { sign, state: this.connectionState });
    const probe: Probe = {
      timer: setTimeoutFn(() => {
        logger.warn("subscriptions: the real-time connection's probe went unanswered", { sign });
        this.endProbe();
        this.provedFor.clear();
      }, PROBE_LIMIT_MS),
      madeAt: Date.now(),
    };
    if (afterAnswer) probe.stuckTimer = setTimeoutFn(() => this.provedStuck(probe, sign), STUCK_PROBE_LIMIT_MS);
    this.probe = probe;
    const answered = () => {
      if (this.probe !== probe) return;
      logger.info("subscriptions: the real-time connection answered its probe", { sign });
      this.stuck = undefined;
      this.endProbe();
      this.deps.signs?.answered("realtime");
    };
    try {
      const subscription = this.deps.subscribe({
        id: PROBE_ID,
        query: entry.query,
        variables: entry.variables,
        authMode: entry.authMode,
        handlers: { started: answered, next: answered, error: answered },
      });
      if (this.probe === probe) probe.subscription = subscription;
      else subscription.unsubscribe();
    } catch (error) {
      logger.warn("subscriptions: the real-time connection's probe could not start", { error: errorText(error) });
      this.endProbe();
    }
  }

  private endProbe(): void {
    const probe = this.probe;
    if (!probe) return;
    this.probe = undefined;
    clearTimeoutFn(probe.timer);
    this.stopStuckWatch(probe);
    probe.subscription?.unsubscribe();
  }

  private stopStuckWatch(probe = this.probe): void {
    if (probe?.stuckTimer === undefined) return;
    clearTimeoutFn(probe.stuckTimer);
    probe.stuckTimer = undefined;
  }

  /**
   * A probe made once another road heard the service answer is still unanswered: the connection is stuck. Nothing
   * more is started on it (each start would wait there, and the client would not close a connection with a start
   * pending); an answer that comes after all clears it.
   */
  private provedStuck(probe: Probe, sign: ServiceRoad): void {
    if (this.probe !== probe || DISRUPTED_STATES.has(this.connectionState)) return;
    logger.warn(
      "subscriptions: the real-time connection is stuck: its probe went unanswered though the service answers",
      {
        sign,
        state: this.connectionState,
      },
    );
    this.stuck = { probedAt: probe.madeAt, ended: false };
  }

  /**
   * A disruption on a connection proved stuck. Once the client has given up on the probe's start, every
   * subscription is ended at the client, which closes the connection left with none; one that came sooner is a
   * reset, the connection's own answer, and the client makes a new connection as after any disruption.
   */
  private letStuckConnectionGo(): void {
    if (!this.stuck || this.stuck.ended) return;
    if (Date.now() - this.stuck.probedAt < CLIENT_START_LIMIT_MS) {
      this.stuck = undefined;
      return;
    }
    logger.warn("subscriptions: ending every subscription at the client, so that it closes the stuck connection", {
      entries: this.registry.size,
    });
    this.stuck.ended = true;
    this.endEverySubscription();
  }

  /** The client closed the stuck connection: every entry is subscribed again, which makes it open the next one. */
  private subscribeOnNextConnection(): void {
    logger.info("subscriptions: the stuck connection is closed; subscribing every entry on a new one", {
      entries: this.registry.size,
    });
    this.stuck = undefined;
    this.resubscribeAll().catch((error: unknown) =>
      logger.error("subscriptions: subscribing again failed", { error: errorText(error) }),
    );
  }

  private withdrawEntryNotice(id: string): void {
    this.entryNotices.get(id)?.withdraw();
    this.entryNotices.delete(id);
  }

  /** The outage's notice is withdrawn once no entry is left to come back. */
  private withdrawOutageNoticeWhenEmpty(): void {
    if (this.registry.size > 0 || !this.outageNotice) return;
    this.outageNotice.withdraw();
    this.outageNotice = undefined;
  }

  /** The outage is over once the connection is back and every entry delivers again or was told of on its own. */
  private tellOutageOverOnceFlowing(): void {
    if (!this.outageNotice || this.wasDisrupted) return;
    for (const entry of this.registry.values()) if (!entry.attempt?.flowing && !this.entryNotices.has(entry.id)) return;
    logger.info("subscriptions: every entry delivers again after the outage", { entries: this.registry.size });
    this.outageNotice.over();
    this.outageNotice = undefined;
  }

  /** A disruption with entries registered starts the retries of the outage, unless they already run. */
  private watchOutage(state: string): void {
    if (this.outageRetry || this.registry.size === 0 || this.signInPaused) return;
    logger.warn("subscriptions: real-time connection disrupted", { state, entries: this.registry.size });
    this.scheduleOutageRetry(new Backoff(SUBSCRIPTION_OUTAGE, this.random));
  }

  /** The outage's next retry, unless its back-off has given up. */
  private scheduleOutageRetry(retries: Backoff): void {
    const delayMs = retries.next();
    if (delayMs === null) {
      logger.warn("subscriptions: no more retries through the outage", { retries: retries.count });
      return;
    }
    const timer = setTimeoutFn(() => {
      this.outageRetry = undefined;
      this.retryThroughOutage(retries);
    }, delayMs);
    this.outageRetry = { timer, retries };
  }

  /** Still disrupted: subscribes every entry again and plans the next retry; from the second on, tells the host. */
  private retryThroughOutage(retries: Backoff): void {
    const attempt = retries.count;
    const [first] = this.registry.keys();
    if (!this.wasDisrupted || first === undefined) return;
    if (this.stuck) {
      logger.warn("subscriptions: the client has not closed the stuck connection; subscribing every entry anyway");
      this.stuck = undefined;
    }
    logger.warn("subscriptions: real-time connection still disrupted; subscribing every entry again", {
      state: this.connectionState,
      attempt,
      entries: this.registry.size,
    });
    if (attempt > 1 && !this.outageReported && !this.outageNotice) {
      this.outageReported = true;
      this.outageNotice = this.deps.onOutage?.() ?? undefined;
    }
    this.scheduleOutageRetry(retries);
    this.resubscribeAll().catch((error: unknown) =>
      logger.error("subscriptions: subscribing again failed", { error: errorText(error) }),
    );
  }

  /** Another road heard the service answer again: while the outage lasts, every entry is subscribed again now. */
  private retryOutageNow(road: ServiceRoad): void {
    if (!this.outageRetry || !this.wasDisrupted || this.stuck) return;
    logger.info("subscriptions: the service answers another road; subscribing every entry again now", { road });
    this.resubscribeAll().catch((error: unknown) =>
      logger.error("subscriptions: subscribing again failed", { error: errorText(error) }),
    );
  }

  private endOutage(): void {
    if (!this.outageRetry) return;
    logger.info("subscriptions: real-time connection back", { retries: this.outageRetry.retries.count - 1 });
    this.stopOutageRetry();
  }

  private stopOutageRetry(): void {
    if (this.outageRetry) clearTimeoutFn(this.outageRetry.timer);
    this.outageRetry = undefined;
  }

  private scheduleReconnect(): void {
    if (this.reconnectTimer !== undefined) clearTimeoutFn(this.reconnectTimer);
    this.reconnectTimer = setTimeoutFn(() => {
      this.reconnectTimer = undefined;
      this.reconnect().catch((error: unknown) =>
        logger.error("subscriptions: reconnection failed", { error: errorText(error) }),
      );
    }, RECONNECT_DELAY_MS);
  }

  private async reconnect(): Promise<void> {
    try {
      if (this.registry.size === 0 || this.signInPaused) return;
      if (!(await this.sessionStillValid())) {
        this.pauseForSignIn();
        return;
      }
      await this.resubscribeAll();
    } finally {
      this.outageReported = false;
      this.tellEntriesStillDown();
    }
  }

  /** After the pass that follows an outage, an entry that failed under it and is still down is told of on its own. */
  private tellEntriesStillDown(): void {
    for (const id of this.soloRetryTimers.keys()) {
      const entry = this.registry.get(id);
      if (entry) this.tellEntryDown(entry);
    }
    this.tellOutageOverOnceFlowing();
  }

  /** A session check that could not be made (network, service) is no expiry: the pass goes on. */
  private async sessionStillValid(): Promise<boolean> {
    try {
      return await withinTime(this.deps.ensureValidSession(true), SESSION_CHECK_LIMIT_MS, "Session check timed out");
    } catch (error) {
      logger.warn("subscriptions: session check failed; subscribing again anyway", { error: errorText(error) });
      return true;
    }
  }

  private isCurrent(entry: SubscriptionEntry): boolean {
    return this.registry.get(entry.id) === entry;
  }

  private resubscribeAll(): Promise<void> {
    return this.runPass(() => true);
  }

  /**
   * Subscribes the entries `select` picks again, one pass at a time: a pass asked for while one runs follows it,
   * once however often it was asked, so that no pass ends what another has just started. Answers once every pass
   * asked for so far has run.
   */
  private runPass(select: (entry: SubscriptionEntry) => boolean): Promise<void> {
    this.passesWanted.push(select);
    this.passesRunning ??= this.runPassesWanted().finally(() => (this.passesRunning = undefined));
    return this.passesRunning;
  }

  private async runPassesWanted(): Promise<void> {
    while (this.passesWanted.length > 0) {
      const selects = this.passesWanted.splice(0);
      await this.pass((entry) => selects.some((select) => select(entry)));
    }
  }

  private async pass(select: (entry: SubscriptionEntry) => boolean): Promise<void> {
    for (const entry of [...this.registry.values()]) {
      if (!this.isCurrent(entry) || this.signInPaused || !select(entry)) continue;
      this.cancelSoloRetry(entry.id);
      entry.subscription.unsubscribe();
      if (!(await this.attemptWithBackoff(entry)) && this.isCurrent(entry)) this.reportFailure(entry);
      await wait(PAUSE_BETWEEN_ENTRIES_MS);
    }
  }

  /** Tries the entry until it is subscribed or the pass's retries are spent; false when they are. */
  private async attemptWithBackoff(entry: SubscriptionEntry): Promise<boolean> {
    const backoff = new Backoff(SUBSCRIPTION_PASS, this.random);
    while (this.isCurrent(entry)) {
      try {
        this.subscribeEntry(entry);
        return true;
      } catch {
        const delayMs = backoff.next();
        if (delayMs === null) return false;
        await wait(delayMs);
      }
    }
    return false;
  }

  private reportFailure(entry: SubscriptionEntry): void {
    logger.warn("subscriptions: an entry could not be subscribed; retrying it alone", { id: entry.id });
    if (!this.outageReported) this.tellEntryDown(entry);
    this.scheduleSoloRetry(entry.id, new Backoff(SUBSCRIPTION_SOLO, this.random));
  }

  /** Tells the host that the entry is down, unless it has been told already. */
  private tellEntryDown(entry: SubscriptionEntry): void {
    if (this.entryNotices.has(entry.id)) return;
    this.entryNotices.set(entry.id, this.deps.onSubscriptionFailed?.(entry.id, entry.variables) || undefined);
  }

  /** The entry's current attempt delivers: the host told of the entry, or of an outage, may be told it is over. */
  private flowing(entry: SubscriptionEntry, attempt: Attempt): void {
    if (attempt.flowing || !this.isCurrent(entry) || entry.attempt !== attempt) return;
    attempt.flowing = true;
    this.deps.signs?.answered("realtime");
    if (this.entryNotices.has(entry.id)) {
      logger.info("subscriptions: an entry delivers again", { id: entry.id });
      const notice = this.entryNotices.get(entry.id);
      this.entryNotices.delete(entry.id);
      notice?.over();
    }
    this.tellOutageOverOnceFlowing();
  }

  private subscribeEntry(entry: SubscriptionEntry, soloRetries?: Backoff): void {
    const attempt: Attempt = { soloRetries, delivered: false, flowing: false };
    entry.attempt = attempt;
    // Nothing is started on a stuck connection: the entry waits for the pass on the next one.
    if (this.stuck) {
      entry.subscription = ENDED;
      return;
    }
    entry.subscription = this.deps.subscribe({
      id: entry.id,
      query: entry.query,
      variables: entry.variables,
      authMode: entry.authMode,
      handlers: {
        started: () => this.flowing(entry, attempt),
        next: (message) => {
          attempt.delivered = true;
          this.flowing(entry, attempt);
          entry.handlers.next(message);
        },
        error: (failure) => {
          entry.handlers.error?.(failure);
          if (this.isCurrent(entry) && entry.attempt === attempt) this.liveSubscriptionFailed(entry, attempt, failure);
        },
      },
    });
  }

  /**
   * The service refused or ended a live subscription. One made by a solo retry that never delivered goes on
   * retrying silently; any other is reported once and retried alone.
   */
  private liveSubscriptionFailed(entry: SubscriptionEntry, attempt: Attempt, failure: Error): void {
    logger.warn("subscriptions: live subscription failed", { id: entry.id, error: failure.message });
    if (this.signInPaused) return;
    if (attempt.soloRetries && !attempt.delivered) this.scheduleSoloRetry(entry.id, attempt.soloRetries);
    else this.reportFailure(entry);
    if (refusesTokens(failure) || failureSign(failure) === "local") void this.renewRefusedTokens();
  }

  /**
   * The service refused a start's sign-in tokens that the client holds good (they fell due at the service first,
   * or were ended there): the client would send them again at every retry until another request renewed them.
   * They are renewed now, for the retries to come; a renewal that finds the sign-in over pauses the entries. A
   * start that could not be sent for want of tokens is checked the same way.
   */
  private async renewRefusedTokens(): Promise<void> {
    if (this.renewingTokens) return;
    this.renewingTokens = true;
    try {
      logger.info("subscriptions: the service refused the sign-in tokens; renewing them");
      if (!(await this.sessionStillValid())) this.pauseForSignIn();
    } finally {
      this.renewingTokens = false;
    }
  }

  /** The next of one entry's solo retries, unless their back-off has given up. */
  private scheduleSoloRetry(id: string, retries: Backoff): void {
    this.cancelSoloRetry(id);
    const delayMs = retries.next();
    if (delayMs === null) {
      logger.warn("subscriptions: no more retries of an entry alone", { id, retries: retries.count });
      return;
    }
    const timer = setTimeoutFn(() => {
      this.soloRetryTimers.delete(id);
      const entry = this.registry.get(id);
      if (!entry) return;
      logger.info("subscriptions: retrying an entry alone", { id, delayMs });
      try {
        this.subscribeEntry(entry, retries);
      } catch (error) {
        logger.warn("subscriptions: retry failed", { id, error: errorText(error) });
        this.scheduleSoloRetry(id, retries);
      }
    }, delayMs);
    this.soloRetryTimers.set(id, timer);
  }

  private cancelSoloRetry(id: string): void {
    const timer = this.soloRetryTimers.get(id);
    if (timer === undefined) return;
    clearTimeoutFn(timer);
    this.soloRetryTimers.delete(id);
  }
}

export function createSubscriptionRegistry(deps: SubscriptionRegistryDeps): SubscriptionRegistry {
  return new SubscriptionRegistry(deps);
}

export type StartSubscription = (
  query: string,
  variables: Record<string, unknown>,
  authMode: AuthMode | undefined,
) => MessageSource;

/** Calls the listener with the variables of each subscription whose start the service acknowledged. */
export type ListenStarts = (listener: (variables: unknown) => void) => () => void;

/**
 * How many subscriptions ended before their start was acknowledged are kept for their acknowledgement at most;
 * past it the oldest is ended at the client at once. An outage's passes each end every entry's subscription
 * unacknowledged: this holds those of many minutes of passes.
 */
export const UNACKNOWLEDGED_KEPT_LIMIT = 64;

/**
 * The registry's subscribe function over a start function, holding at most one live subscription per id. With
 * `listenStarts`, a subscription hears of its start: each is started with variables of its own, by which the
 * acknowledgement names it. A subscription ended while its start waits for the service's acknowledgement (one the
 * connection took as it died, or one a network holds) is ended at the client only once the service has answered
 * that start: its acknowledgement, on the same connection or on the client's next one (the client starts it
 * again there), a message or an error. Ended earlier, the client forgets it and never stops it at the service:
 * a start the network held past the client's own limit (15 s) then reaches the service, which goes on sending
 * its messages over the connection for as long as it lasts. Meanwhile its messages reach nobody.
 */
export function adaptGraphqlSubscribe(start: StartSubscription, listenStarts?: ListenStarts): SubscribeFunction {
  const live = new Map<string, SubscriptionHandle>();
  const starting = new Map<unknown, () => void>();
  /** The subscriptions ended here that wait for their start's acknowledgement before they end at the client. */
  const waitingToEnd = new Set<() => void>();
  const keepToEnd = (endAtClient: () => void) => {
    waitingToEnd.add(endAtClient);
    if (waitingToEnd.size > UNACKNOWLEDGED_KEPT_LIMIT) {
      const [oldest] = waitingToEnd;
      oldest();
    }
  };
  // The client tells of a start before it is done with the acknowledgement, and loses track of a subscription
  // ended meanwhile (it never stops it at the service): a subscription hears of its start once the client is done.
  listenStarts?.((variables) => queueMicrotask(() => starting.get(variables)?.()));
  const unregister = (id: string): boolean => {
    const handle = live.get(id);
    if (!handle) return false;
    handle.unsubscribe();
    return true;
  };
  const subscribe = (request: SubscribeRequest): SubscriptionHandle => {
    unregister(request.id);
    const variables = { ...request.variables };
    const source = start(request.query, variables, request.authMode);
    let ended = false;
    let acknowledged = false;
    const subscription = source.subscribe({
      next: (message) => {
        // A message comes only through a subscription the service has started.
        acknowledged = true;
        if (ended) endAtClient();
        else request.handlers.next(message);
      },
      error: (failure) => {
        acknowledged = true;
        if (ended) endAtClient();
        else request.handlers.error?.(subscriptionFailure(failure));
      },
    });
    const endAtClient = () => {
      waitingToEnd.delete(endAtClient);
      starting.delete(variables);
      subscription.unsubscribe();
    };
    const { started } = request.handlers;
    if (listenStarts)
      starting.set(variables, () => {
        acknowledged = true;
        if (ended) endAtClient();
        else started?.();
      });
    const handle: SubscriptionHandle = {
      unsubscribe: () => {
        if (live.get(request.id) === handle) live.delete(request.id);
        if (ended) return;
        ended = true;
        if (acknowledged || !listenStarts) endAtClient();
        else keepToEnd(endAtClient);
      },
    };
    live.set(request.id, handle);
    return handle;
  };
  return Object.assign(subscribe, {
    unregister,
    /** Ends every subscription at once, those waiting for an acknowledgement too: the client goes with them. */
    unregisterAll: () => {
      for (const id of [...live.keys()]) unregister(id);
      for (const end of [...waitingToEnd]) end();
    },
  });
}

/** The object carrying a subscription message's root field: its `data` member when it has one, else itself. */
export function subscriptionData(message: unknown): Record<string, unknown> | undefined {
  if (typeof message !== "object" || message === null) return undefined;
  const value = "data" in message ? (message as { data: unknown }).data : message;
  return typeof value === "object" && value !== null ? (value as Record<string, unknown>) : undefined;
}
