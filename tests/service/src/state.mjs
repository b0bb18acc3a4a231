// What the stand-in knows and what tests steer: the hosts of each region's pool, the one-time codes sent,
// pending sign-in challenges, token settings and the record of every call.
import { randomInt, randomUUID } from "node:crypto";

export const DEFAULT_TOKEN_LIFETIME_SECONDS = 3600;
export const REFRESH_MODES = ["ok", "fail", "refuse"];
/** A user pool's custom challenge: three answers per code, and each challenge session lives 3 minutes. */
export const DEFAULT_CHALLENGE_RULES = { attempts: 3, lifetimeSeconds: 180 };

const isPhoneNumber = (identifier) => /^\+\d{6,15}$/.test(identifier);
const identifierKey = (identifier) => (isPhoneNumber(identifier) ? identifier : identifier.toLowerCase());

export class BadControlRequest extends Error {}

function defaultProfile(host) {
  return {
    cognitoUsername: host.username,
    name: host.identifier.split("@")[0],
    identifierType: host.phoneNumber ? "phone" : "email",
    email: host.email,
    phoneNumber: host.phoneNumber,
    canHost: true,
    isAdmin: false,
    betaAccess: false,
    profileComplete: true,
    hasPassword: host.password !== null,
    emailVerifiedViaOtp: host.email !== null,
    otpVerifiedAt: host.createdAt,
    createdAt: host.createdAt,
  };
}

export class StandInState {
  constructor(regions) {
    this.regions = regions;
    this.watchers = new Set(); // called with each record as it is made; a reset keeps them
    this.reset();
  }

  reset() {
    this.hosts = new Map(); // username -> host
    this.challenges = new Map(); // session -> {username, region, code, attempts (wrong answers so far), issuedAt}
    this.settings = {
      tokenLifetimeSeconds: DEFAULT_TOKEN_LIFETIME_SECONDS,
      refreshMode: "ok",
      challenge: { ...DEFAULT_CHALLENGE_RULES },
      failingOperations: {},
    };
    this.records = [];
    this.sequence = 0;
  }

  // A host in the pools of the given regions (all when none are given). `profile` null means the service has
  // no profile for the host; an object is merged over the default profile.
  addHost({ identifier, password = null, profile, regions } = {}) {
    if (typeof identifier !== "string" || identifier.trim() === "") {
      throw new BadControlRequest("a host needs an identifier (an e-mail address or a phone number in +<digits> form)");
    }
    if (password !== null && (typeof password !== "string" || password === "")) {
      throw new BadControlRequest("a host's password must be a non-empty text when given");
    }
    const codes = regions ?? this.regions.codes;
    if (!Array.isArray(codes) || codes.length === 0 || codes.some((code) => !this.regions.byCode(code))) {
      throw new BadControlRequest(`unknown regions for a host: ${JSON.stringify(regions)}`);
    }
    const key = identifierKey(identifier);
    for (const code of codes) {
      if (this.findHost(key, code)) throw new BadControlRequest(`a host "${identifier}" exists already in ${code}`);
    }
    const sub = randomUUID();
    const host = {
      identifier,
      key,
      username: sub,
      sub,
      email: isPhoneNumber(identifier) ? null : identifier,
      phoneNumber: isPhoneNumber(identifier) ? identifier : null,
      password,
      regions: new Set(codes),
      createdAt: Date.now(),
      lastCode: null,
    };
    host.profile = profile === null ? null : { ...defaultProfile(host), ...profile };
    this.hosts.set(host.username, host);
    return this.describeHost(host);
  }

  describeHost(host) {
    return { identifier: host.identifier, username: host.username, regions: [...host.regions], profile: host.profile };
  }

  // The host of a region's pool that a sign-in names by identifier or by pool user name.
  findHost(name, regionCode) {
    if (typeof name !== "string") return undefined;
    const key = identifierKey(name);
    for (const host of this.hosts.values()) {
      if ((host.key === key || host.username === name) && host.regions.has(regionCode)) return host;
    }
    return undefined;
  }

  hostByIdentifier(identifier) {
    const key = identifierKey(String(identifier));
    return [...this.hosts.values()].find((host) => host.key === key);
  }

  // A one-time code sent to the host, and the challenge session that expects it.
  openChallenge(host, region) {
    const code = String(randomInt(0, 1_000_000)).padStart(6, "0");
    host.lastCode = code;
    return this.continueChallenge({ username: host.username, region: region.code, code, attempts: 0 });
  }

  /** A new challenge session for the challenge, alive from now on. */
  continueChallenge(challenge) {
    const session = randomUUID() + randomUUID();
    this.challenges.set(session, { ...challenge, issuedAt: Date.now() });
    return session;
  }

  challengeExpired(challenge) {
    const { lifetimeSeconds } = this.settings.challenge;
    return lifetimeSeconds !== null && Date.now() - challenge.issuedAt > lifetimeSeconds * 1000;
  }

  /** Whether this many wrong answers end the sign-in. */
  attemptsSpent(wrongAnswers) {
    const { attempts } = this.settings.challenge;
    return attempts !== null && wrongAnswers >= attempts;
  }

  takeChallenge(session) {
    const challenge = this.challenges.get(session);
    this.challenges.delete(session);
    return challenge;
  }

  setTokenLifetime(seconds) {
    if (!Number.isInteger(seconds) || seconds < 1) {
      throw new BadControlRequest(`the token lifetime must be a whole number of seconds above 0, got ${JSON.stringify(seconds)}`);
    }
    this.settings.tokenLifetimeSeconds = seconds;
  }

  // Each rule is a whole number above 0, or null for no limit; a rule left out stays as it is.
  setChallengeRules(rules) {
    for (const name of Object.keys(DEFAULT_CHALLENGE_RULES)) {
      if (!(name in rules)) continue;
      const value = rules[name];
      if (value !== null && (!Number.isInteger(value) || value < 1)) {
        throw new BadControlRequest(`the challenge's "${name}" must be a whole number above 0 or null, got ${JSON.stringify(value)}`);
      }
      this.settings.challenge[name] = value;
    }
  }

  setRefreshMode(mode) {
    if (!REFRESH_MODES.includes(mode)) {
      throw new BadControlRequest(`the refresh mode must be one of ${REFRESH_MODES.join(", ")}, got ${JSON.stringify(mode)}`);
    }
    this.settings.refreshMode = mode;
  }

  // A GraphQL operation the service answers with an HTTP error status from now on; a status of null ends that.
  setOperationFailure({ operation, status }) {
    if (typeof operation !== "string" || operation === "") throw new BadControlRequest('"operation" is required (an operation name)');
    if (status === null) {
      delete this.settings.failingOperations[operation];
      return;
    }
    if (!Number.isInteger(status) || status < 500 || status > 599) {
      throw new BadControlRequest(`the status must be a whole number from 500 to 599, or null, got ${JSON.stringify(status)}`);
    }
    this.settings.failingOperations[operation] = status;
  }

  record(kind, entry) {
    const record = { seq: ++this.sequence, at: Date.now(), kind, ...entry };
    this.records.push(record);
    for (const watcher of this.watchers) watcher(record);
    return record;
  }

  /** Calls `watcher` with every record made from now on; answers the function that stops it. */
  watch(watcher) {
    this.watchers.add(watcher);
    return () => this.watchers.delete(watcher);
  }
}
