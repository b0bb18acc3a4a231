// What the stand-in keeps of live hosting: per signed-in account its venues and sessions, per session its host
// connection, viewers and edits, and what tests steer (refused beats, another computer, wait seconds, the
// take-over event, document answers). One instance per stand-in, forgotten on reset.
import { randomUUID } from "node:crypto";

import { ServiceError } from "../src/schema.mjs";
import { BadControlRequest } from "../src/state.mjs";

/** A host connection whose last beat lies further back may be claimed without asking. */
export const HOST_STALE_AFTER_MS = 65_000;
export const DEFAULT_WAIT_SECONDS = 5;

export const LANGUAGES = [
  { code: "en", name: "English", flag: "🇬🇧", isFavorite: true, rtl: false },
  { code: "es", name: "Spanish", flag: "🇪🇸", isFavorite: true, rtl: false },
  { code: "de", name: "German", flag: "🇩🇪", isFavorite: false, rtl: false },
  { code: "fr", name: "French", flag: "🇫🇷", isFavorite: false, rtl: false },
  { code: "ar", name: "Arabic", flag: "🇸🇦", isFavorite: false, rtl: true },
];

export const DEFAULT_TEMPLATES = [
  {
    contextId: "default-worship",
    name: "Worship service",
    description: "Sermons, prayers and announcements",
    category: "church",
    context: { general: [{ key: "domain", value: "church" }], text: null, terms: ["grace", "liturgy"], translationTerms: [] },
    isActive: true,
    sortOrder: 1,
    createdBy: "system",
    createdAt: 0,
    updatedAt: 0,
  },
  {
    contextId: "default-conference",
    name: "Conference talk",
    description: "Talks and panels",
    category: "event",
    context: { general: [{ key: "setting", value: "conference" }], text: null, terms: [], translationTerms: [] },
    isActive: true,
    sortOrder: 2,
    createdBy: "system",
    createdAt: 0,
    updatedAt: 0,
  },
];

function seededVenues(host) {
  const email = host?.email ?? null;
  return [
    {
      venueId: "venue-harbour",
      venueSlug: "harbour-chapel",
      venueName: "Harbour Chapel",
      venueAddress: "1 Quay Street",
      displayName: "Harbour Chapel",
      wifiNetworkName: "Harbour Guest",
      wifiPassword: "welcome-harbour",
      email,
    },
    {
      venueId: "venue-hill",
      venueSlug: "hill-hall",
      venueName: "Hill Hall",
      venueAddress: "9 Ridge Road",
      displayName: "Hill Hall",
      wifiNetworkName: null,
      wifiPassword: null,
      email,
    },
  ];
}

function seededVenueTemplates(venueId) {
  return [
    {
      venueId,
      contextId: `${venueId}-sunday`,
      name: "Sunday service",
      description: "The venue's usual Sunday service",
      context: { general: [{ key: "topic", value: "Sunday service" }], text: null, terms: [], translationTerms: [] },
      createdBy: "venue",
      createdAt: 0,
      updatedAt: 0,
      isDefault: true,
    },
  ];
}

export const languageName = (code) => LANGUAGES.find((language) => language.code === code)?.name ?? code;
export const languageFlag = (code) => LANGUAGES.find((language) => language.code === code)?.flag ?? null;

export class LiveState {
  constructor() {
    this.accounts = new Map(); // "<region>:<username>" -> {venues, venueTemplates}
    this.sessions = new Map(); // sessionId -> session
    this.refusedBeats = []; // [{connectionId?, sessionId?, status}], each refuses one beat
    this.computers = new Map(); // connectionId -> {sessionId, onRequest, unanswered: requesting connection ids}
    this.settings = { waitSeconds: DEFAULT_WAIT_SECONDS, takeoverEvent: true, refuseClaims: false, documents: { mode: "answer", message: null } };
    this.heldDocuments = [];
  }

  account({ region, username, host }) {
    const key = `${region.code}:${username}`;
    let account = this.accounts.get(key);
    if (!account) {
      const venues = seededVenues(host);
      account = { key, region: region.code, username, venues, venueTemplates: new Map(venues.map((venue) => [venue.venueId, seededVenueTemplates(venue.venueId)])) };
      this.accounts.set(key, account);
    }
    return account;
  }

  venueOf(context, venueId) {
    const venue = this.account(context).venues.find((candidate) => candidate.venueId === venueId);
    if (!venue) throw new ServiceError("NotFoundException", `Venue ${venueId} not found`);
    return venue;
  }

  createSession(context, input) {
    const account = this.account(context);
    const venue = this.venueOf(context, input.venueId);
    const session = {
      sessionId: randomUUID(),
      account: account.key,
      region: context.region.code,
      hostUsername: context.username,
      hostName: context.host?.profile?.name ?? null,
      venue,
      sessionName: input.sessionName,
      sessionDescription: input.sessionDescription ?? null,
      inputLanguage: input.inputLanguage,
      sessionStatus: "CREATED",
      reportStatus: null,
      createdAt: Date.now(),
      startedAt: null,
      endedAt: null,
      terminationReason: null,
      audioStartedAt: null,
      audioStreamActive: false,
      hostConnectionId: null,
      hostConnectedAt: null,
      hostLastActiveAt: null,
      hostLatencyMs: null,
      confirmedFor: new Set(),
      viewers: new Map(), // connectionId -> user
      shareWifi: input.shareWifi,
      wifiNetworkName: input.wifiNetworkName ?? null,
      wifiPassword: input.wifiPassword ?? null,
      expectedStartAt: null,
      expectedEndAt: null,
      sessionContext: input.sessionContext ?? null,
      sessionContextName: input.sessionContextName ?? null,
      sessionContextTemplateId: input.sessionContextTemplateId ?? null,
      sessionContextDefaultId: input.sessionContextDefaultId ?? null,
      endpointDelayMs: input.endpointDelayMs ?? 2000,
      input,
      languagesUsed: new Set(),
      summary: null,
    };
    this.sessions.set(session.sessionId, session);
    return session;
  }

  /** A session of the caller's region; none for an unknown id. */
  findSession(context, sessionId) {
    const session = this.sessions.get(sessionId);
    return session && session.region === context.region.code ? session : undefined;
  }

  sessionOf(context, sessionId) {
    const session = this.findSession(context, sessionId);
    if (!session) throw new ServiceError("NotFoundException", `Session ${sessionId} not found`);
    return session;
  }

  /** A session the caller's account hosts. */
  ownSession(context, sessionId) {
    const session = this.sessionOf(context, sessionId);
    if (session.account !== this.account(context).key) throw new ServiceError("UnauthorizedException", `Session ${sessionId} is not yours`);
    return session;
  }

  sessionsOf(context) {
    const key = this.account(context).key;
    return [...this.sessions.values()].filter((session) => session.account === key);
  }

  activeSessionsAt(venueId, accountKey) {
    return [...this.sessions.values()].filter(
      (session) => session.account === accountKey && session.venue.venueId === venueId && session.sessionStatus === "ACTIVE",
    ).length;
  }

  isHostStale(session, now = Date.now()) {
    return session.hostConnectionId === null || session.hostLastActiveAt === null || now - session.hostLastActiveAt > HOST_STALE_AFTER_MS;
  }

  /** The refusal queued for the next beat of this connection (or of any connection of the session), taken. */
  takeRefusedBeat(sessionId, connectionId) {
    const index = this.refusedBeats.findIndex(
      (refusal) => (refusal.connectionId ?? connectionId) === connectionId && (refusal.sessionId ?? sessionId) === sessionId,
    );
    return index < 0 ? undefined : this.refusedBeats.splice(index, 1)[0];
  }

  // Control: steering the stand-in.

  liveSession(sessionId) {
    const session = this.sessions.get(sessionId);
    if (!session) throw new BadControlRequest(`no session "${sessionId}"`);
    return session;
  }

  describe(session) {
    return {
      sessionId: session.sessionId,
      sessionName: session.sessionName,
      sessionStatus: session.sessionStatus,
      region: session.region,
      hostUsername: session.hostUsername,
      hostConnectionId: session.hostConnectionId,
      hostLastActiveAt: session.hostLastActiveAt,
      hostLatencyMs: session.hostLatencyMs,
      audioStreamActive: session.audioStreamActive,
      terminationReason: session.terminationReason,
      inputLanguage: session.inputLanguage,
      wifiNetworkName: session.wifiNetworkName,
      shareWifi: session.shareWifi,
      expectedStartAt: session.expectedStartAt,
      expectedEndAt: session.expectedEndAt,
      endpointDelayMs: session.endpointDelayMs,
      sessionContext: session.sessionContext,
      sessionContextName: session.sessionContextName,
      viewers: [...session.viewers.entries()].map(([connectionId, user]) => ({ connectionId, ...user })),
    };
  }
}

const states = new WeakMap();

/** The stand-in's live state, made on first use. */
export function liveStateOf(service) {
  let state = states.get(service.state);
  if (!state) {
    state = new LiveState();
    states.set(service.state, state);
  }
  return state;
}

export function resetLiveState(service) {
  states.delete(service.state);
}

/** Hands a status event of the session to its live subscriptions. */
export function publishStatus(service, session, type, fields = {}) {
  return service.realtime.publish({
    field: "onSessionStatusUpdate",
    value: {
      sessionId: session.sessionId,
      type,
      hostConnectionStatus: session.hostConnectionId ? "ONLINE" : "OFFLINE",
      sessionStatus: session.sessionStatus,
      timestamp: Date.now(),
      ...fields,
    },
  });
}

export function publishUser(service, session, user) {
  return service.realtime.publish({ field: "onSessionUsersUpdate", value: { sessionId: session.sessionId, user } });
}

export function publishForceDisconnect(service, session, type, targetConnectionId, requestingConnectionId) {
  return service.realtime.publish({
    field: "onHostForceDisconnect",
    value: { sessionId: session.sessionId, type, targetConnectionId, requestingConnectionId },
  });
}

/** Ends a session: terminated, the host released, a summary kept; answers whether it was running. */
export function terminate(session, reason) {
  if (session.sessionStatus === "TERMINATED") return false;
  const now = Date.now();
  session.sessionStatus = "TERMINATED";
  session.endedAt = now;
  session.terminationReason = reason;
  session.hostConnectionId = null;
  session.audioStreamActive = false;
  session.reportStatus = "PENDING";
  session.summary = { participantCount: session.viewers.size, languagesUsed: [...session.languagesUsed] };
  return true;
}

export const duration = (session) => (session.startedAt === null ? null : (session.endedAt ?? Date.now()) - session.startedAt);
