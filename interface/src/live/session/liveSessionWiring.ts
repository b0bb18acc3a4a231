// Binding a session: its subscriptions registered under fixed ids, the live-session store entered and left,
// and, for a session this computer hosts, the force-disconnect events of its current connection id handed to
// the heartbeat store. Every release acts once. The root makes the page's one `LiveSessionWiring`.
import { makeObservable, observable, reaction } from "mobx";
import * as documents from "../../service/graphqlDocuments";
import type {
  ForceDisconnectEvent,
  SessionInfo,
  SessionStatusEvent,
  SessionUser as ServiceSessionUser,
} from "../../service/graphqlTypes";
import { subscriptionData, type SubscriptionHandlers } from "../../service/subscriptionRegistry";
import type { ConnectionHeartbeatStore, LatencyQuality } from "../heartbeat/connectionHeartbeatStore";
import type { LiveGateway, LiveSessionStore } from "./liveSessionStore";
import type { SessionUser } from "../records/sessionRecords";

/** What the wiring needs of the subscription registry. */
export interface LiveSubscriptions {
  register(id: string, query: string, variables: Record<string, unknown>, handlers: SubscriptionHandlers): void;
  unregister(id: string): boolean;
  /** A lost sign-in paused the subscriptions until the account signs in again. */
  readonly signInPaused?: boolean;
}

/** The service calls the live gateway is built over (the host facade). */
export interface LiveServiceCalls {
  getSessionUsers(sessionId: string, includeStale: boolean): Promise<ServiceSessionUser[]>;
  fetchSessionInfo(sessionId: string): Promise<SessionInfo | null>;
  forceDisconnectUser?(sessionId: string, cognitoUsername: string): Promise<boolean>;
}

export interface LiveSessionConfiguration {
  subscriptions: LiveSubscriptions;
  api: LiveGateway;
  getLatencyQuality: () => LatencyQuality | null | undefined;
}

/** The stores a binding enters and hands its events to. */
export interface LiveSessionWiringStores {
  store: LiveSessionStore;
  heartbeat: ConnectionHeartbeatStore;
}

type Release = () => void;
const nothingToRelease: Release = () => undefined;

export const liveUsersId = (sessionId: string) => `live-users-${sessionId}`;
export const liveStatusId = (sessionId: string) => `live-status-${sessionId}`;
export const hostForceDisconnectId = (sessionId: string) => `host-force-disconnect-${sessionId}`;

const number = (value: unknown) => (typeof value === "number" ? value : undefined);

/** A participant with its absent texts as none and its times only when they are numbers. */
export function liveUser(user: ServiceSessionUser & { participantType?: string | null }): SessionUser {
  const { connectedAt, lastActiveAt, ...rest } = user;
  const shaped: SessionUser = {
    ...rest,
    name: user.name ?? null,
    selectedLanguageName: user.selectedLanguageName ?? null,
    selectedLanguageFlag: user.selectedLanguageFlag ?? null,
    selectedVoice: user.selectedVoice ?? null,
    latencyMs: user.latencyMs ?? null,
    isHost: user.isHost ?? null,
  };
  if (number(connectedAt) !== undefined) shaped.connectedAt = number(connectedAt);
  if (number(lastActiveAt) !== undefined) shaped.lastActiveAt = number(lastActiveAt);
  return shaped;
}

/** The live-session store's gateway over the service's calls. */
export function createLiveGateway(calls: LiveServiceCalls): LiveGateway {
  return {
    getSessionUsers: async (sessionId, includeStale) =>
      (await calls.getSessionUsers(sessionId, includeStale)).map(liveUser),
    fetchSessionInfo: async (sessionId) => {
      const info = await calls.fetchSessionInfo(sessionId);
      if (!info) return null;
      const { startedAt, ...rest } = info;
      return number(startedAt) === undefined ? rest : { ...rest, startedAt };
    },
    forceDisconnectUser: calls.forceDisconnectUser
      ? (sessionId, cognitoUsername) => calls.forceDisconnectUser!(sessionId, cognitoUsername)
      : undefined,
  };
}

function once(release: Release): Release {
  let done = false;
  return () => {
    if (done) return;
    done = true;
    release();
  };
}

interface OwnedSubscription {
  id: string;
  query: string;
  /** The root field of the subscription's messages. */
  rootField: string;
  sessionId: string;
  next: (payload: Record<string, unknown>) => void;
  onRelease?: Release;
}

/** A registry's registrations made through this object: a release only ends the registration it made. */
export class OwnedSubscriptions {
  /** The latest registration of each id made here. */
  private readonly owners = new Map<string, symbol>();

  constructor(readonly subscriptions: LiveSubscriptions) {}

  register({ id, query, rootField, sessionId, next, onRelease = nothingToRelease }: OwnedSubscription): Release {
    const { subscriptions, owners } = this;
    subscriptions.register(
      id,
      query,
      { sessionId },
      {
        next: (message) => {
          const payload = subscriptionData(message)?.[rootField];
          if (typeof payload === "object" && payload !== null) next(payload as Record<string, unknown>);
        },
      },
    );
    const owner = Symbol(id);
    owners.set(id, owner);
    return once(() => {
      // A later registration of the same id replaced this one; ending it here would end that one.
      if (owners.get(id) !== owner) return;
      owners.delete(id);
      subscriptions.unregister(id);
      onRelease();
    });
  }
}

export function subscribeLiveSessionUpdates({
  subscriptions,
  store,
  sessionId,
}: {
  subscriptions: OwnedSubscriptions;
  store: LiveSessionStore;
  sessionId: string;
}): Release {
  const usersId = liveUsersId(sessionId);
  const statusId = liveStatusId(sessionId);
  const releaseUsers = subscriptions.register({
    id: usersId,
    query: documents.OnSessionUsersUpdate,
    rootField: "onSessionUsersUpdate",
    sessionId,
    next: (payload) => {
      const { sessionId: updated, user } = payload as { sessionId?: string; user?: ServiceSessionUser | null };
      if (updated && user) store.handleSessionUsersUpdate({ sessionId: updated, user: liveUser(user) });
    },
    onRelease: () => store.untrackSubscription(usersId),
  });
  store.trackSubscription(usersId);
  const releaseStatus = subscriptions.register({
    id: statusId,
    query: documents.OnSessionStatusUpdate,
    rootField: "onSessionStatusUpdate",
    sessionId,
    next: (payload) => {
      const event = payload as unknown as SessionStatusEvent;
      if (event.type) store.handleSessionStatusUpdate(event);
    },
    onRelease: () => store.untrackSubscription(statusId),
  });
  store.trackSubscription(statusId);
  return once(() => {
    releaseUsers();
    releaseStatus();
  });
}

export function subscribeHostForceDisconnect({
  subscriptions,
  store,
  sessionId,
  connectionId,
}: {
  subscriptions: OwnedSubscriptions;
  store: Pick<ConnectionHeartbeatStore, "handleForceDisconnectEvent">;
  sessionId: string;
  connectionId: string;
}): Release {
  return subscriptions.register({
    id: hostForceDisconnectId(sessionId),
    query: documents.OnHostForceDisconnect,
    rootField: "onHostForceDisconnect",
    sessionId,
    next: (payload) => {
      const event = payload as unknown as ForceDisconnectEvent;
      if (event.sessionId && event.type) store.handleForceDisconnectEvent(event, connectionId);
    },
  });
}

/** The page's session bindings over the registry the start-up configures; until then they bind nothing. */
export class LiveSessionWiring {
  private configured: { subscriptions: OwnedSubscriptions; api: LiveGateway } | null = null;
  private registry: LiveSubscriptions | null = null;

  constructor(private readonly stores: LiveSessionWiringStores) {
    makeObservable<LiveSessionWiring, "registry">(this, { registry: observable.ref });
  }

  /** The captions wait for the host to sign in again: a lost sign-in paused their subscriptions. */
  get captionsPaused(): boolean {
    return this.registry?.signInPaused ?? false;
  }

  /**
   * Bound late by the start-up: the subscription registry is the start-up's, made once the sign-in is
   * configured and dropped with the region, and a window that runs no start-up has none.
   */
  configure({ subscriptions, api, getLatencyQuality }: LiveSessionConfiguration): void {
    const { store } = this.stores;
    this.configured = { subscriptions: new OwnedSubscriptions(subscriptions), api };
    this.registry = subscriptions;
    store.setApi(api);
    store.setLatencyQualitySource(getLatencyQuality);
    store.setSubscriptionUnregister((id) => subscriptions.unregister(id));
  }

  /** The session watched as viewer: entered in the store, with its users and status subscriptions. */
  bindLiveSession(sessionId: string): Release {
    if (!this.configured) return nothingToRelease;
    const { store } = this.stores;
    const { subscriptions } = this.configured;
    void store.enterSession(sessionId);
    const releaseUpdates = subscribeLiveSessionUpdates({ subscriptions, store, sessionId });
    return once(() => {
      releaseUpdates();
      store.leaveSession();
    });
  }

  /** The session this computer hosts: bound as a viewer's, plus the force-disconnect events of its connection id. */
  bindHostSession(sessionId: string): Release {
    if (!this.configured) return nothingToRelease;
    const { heartbeat } = this.stores;
    const { subscriptions } = this.configured;
    const releaseLive = this.bindLiveSession(sessionId);
    let releaseForceDisconnect: Release = nothingToRelease;
    const stopFollowing = reaction(
      () => heartbeat.currentConnectionId ?? heartbeat.connectionId ?? "",
      (connectionId) => {
        releaseForceDisconnect();
        releaseForceDisconnect = connectionId
          ? subscribeHostForceDisconnect({ subscriptions, store: heartbeat, sessionId, connectionId })
          : nothingToRelease;
      },
      { fireImmediately: true },
    );
    return once(() => {
      stopFollowing();
      releaseForceDisconnect();
      releaseLive();
    });
  }

  /** The force-disconnect events alone, for a take-over being asked for. */
  bindHostForceDisconnect(sessionId: string, connectionId: string): Release {
    if (!this.configured) return nothingToRelease;
    const { subscriptions } = this.configured;
    return subscribeHostForceDisconnect({ subscriptions, store: this.stores.heartbeat, sessionId, connectionId });
  }

  async forceDisconnectViewer(sessionId: string, cognitoUsername: string): Promise<boolean> {
    const api = this.configured?.api;
    if (!api?.forceDisconnectUser) return false;
    return api.forceDisconnectUser(sessionId, cognitoUsername);
  }
}
