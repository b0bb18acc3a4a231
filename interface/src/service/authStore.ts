// The sign-in state behind the sign-in screen, the "Checking session…" wait and the session-expired dialog.
import { action, makeObservable, observable } from "mobx";
import { Backoff, SIGN_IN_RECHECK } from "../kernel/backoff";
import { errorText, failureMessage } from "../kernel/errorText";
import { logger } from "../kernel/logger";
import { clearTimeoutFn, onNetworkRegained as defaultOnNetworkRegained, setTimeoutFn } from "../kernel/timers";
import { unconfiguredGateway, type IdentityGateway, type SignedInUser } from "./identity";
import { NO_ANSWER, withinRequestLimit } from "./requestLimit";

export type IdentifierType = "email" | "phone";
export type NextChallenge = "otp" | "password" | null;

type AuthFields = Pick<
  AuthStore,
  | "email"
  | "phoneNumber"
  | "isLoading"
  | "error"
  | "isAuthenticated"
  | "user"
  | "sessionExpired"
  | "hasChecked"
  | "nextChallenge"
>;

/** The pool's refusals of a refresh: the tokens are gone and the host must sign in again. */
const SESSION_REFUSALS = [
  "NotAuthorizedException",
  "TokenRevokedException",
  "UserNotFoundException",
  "PasswordResetRequiredException",
  "UserNotConfirmedException",
  "RefreshTokenReuseException",
];

function failureName(failure: unknown): string {
  const name = (failure as { name?: unknown } | null)?.name;
  return typeof name === "string" ? name : "";
}

export function isSessionRefusal(failure: unknown): boolean {
  return SESSION_REFUSALS.includes(failureName(failure));
}

/**
 * The library could not tell who is signed in for a passing reason (the network, the pool's own failure) and
 * keeps the tokens it holds: no tokens at all, a refused refresh and a failure without a name are answers.
 */
function isPassingCheckFailure(failure: unknown): boolean {
  const name = failureName(failure);
  return name !== "" && name !== "Error" && name !== "UserUnAuthenticatedException" && !isSessionRefusal(failure);
}

/** The library refuses to start a sign-in because it still holds a signed-in user's tokens. */
function isAlreadySignedIn(failure: unknown): boolean {
  return failureName(failure) === "UserAlreadyAuthenticatedException";
}

/** Whether the signed-in user is the one the host names: by the identifier it signed in with, or its user name. */
function isSameHost(user: SignedInUser, identifier: string): boolean {
  const named = identifier.trim().toLowerCase();
  return [user.loginId, user.username].some((known) => known?.trim().toLowerCase() === named);
}

/** The sign-in went through at the pool although the library reports a failure. */
export function isSignInInterruption(failure: unknown): boolean {
  return (
    failureName(failure) === "UnexpectedSignInInterruptionException" ||
    (failure as { message?: unknown } | null)?.message === "Unable to get user session following successful sign-in."
  );
}

/** What a sign-in start answers when the library already held the named host's sign-in. */
const HELD_SIGN_IN = Symbol("held sign-in");

function messageOr(failure: unknown, fallback: string): string {
  return failureMessage(failure) ?? fallback;
}

export interface AuthStoreOptions {
  gateway?: IdentityGateway;
  /** Registers a callback for the network coming back; answers what removes it. */
  onNetworkRegained?: (callback: () => void) => () => void;
  /** Runs the callback once after the delay; answers what cancels it. */
  setTimer?: (callback: () => void, delayMs: number) => () => void;
  /** From 0 to 1, for the jitter of the checks' waits. */
  random?: () => number;
}

const realTimer = (callback: () => void, delayMs: number) => {
  const handle = setTimeoutFn(callback, delayMs);
  return () => clearTimeoutFn(handle);
};

export class AuthStore {
  gateway: IdentityGateway;
  email = "";
  phoneNumber = "";
  isLoading = false;
  error = "";
  isAuthenticated = false;
  user: SignedInUser | null = null;
  identifierType: IdentifierType = "email";
  sessionExpired = false;
  hasChecked = false;
  nextChallenge: NextChallenge = null;
  private readonly onNetworkRegained: (callback: () => void) => () => void;
  private readonly setTimer: (callback: () => void, delayMs: number) => () => void;
  private readonly random: () => number;
  private stopRechecks: (() => void) | null = null;
  /** Raised whenever the checks end, so a check already asking comes to nothing. */
  private recheckGeneration = 0;

  constructor({
    gateway = unconfiguredGateway,
    onNetworkRegained = defaultOnNetworkRegained,
    setTimer = realTimer,
    random = Math.random,
  }: AuthStoreOptions = {}) {
    this.gateway = gateway;
    this.onNetworkRegained = onNetworkRegained;
    this.setTimer = setTimer;
    this.random = random;
    makeObservable<AuthStore, "set">(this, {
      gateway: observable.ref,
      email: observable,
      phoneNumber: observable,
      isLoading: observable,
      error: observable,
      isAuthenticated: observable,
      user: observable.ref,
      identifierType: observable,
      sessionExpired: observable,
      hasChecked: observable,
      nextChallenge: observable,
      set: action,
      setGateway: action,
      markSessionExpired: action.bound,
      reset: action.bound,
    });
    for (const operation of [
      "checkAuthenticated",
      "ensureValidSession",
      "getCurrentIdToken",
      "initiateAuth",
      "verifyOtp",
      "signInWithPassword",
      "resendOtp",
      "signOut",
    ] as const) {
      (this as Record<string, unknown>)[operation] = (this[operation] as (...args: unknown[]) => unknown).bind(this);
    }
  }

  setGateway(gateway: IdentityGateway): void {
    this.gateway = gateway;
  }

  /**
   * Asks the library who is signed in. When it cannot tell for a passing reason (a refresh of expired tokens
   * that failed on the network or at the pool), the host counts as signed out for now and the check runs
   * again by itself (see `recheckLater`).
   */
  async checkAuthenticated(): Promise<void> {
    this.endRechecks();
    this.set({ isLoading: true, error: "" });
    try {
      const user = await this.gateway.getCurrentUser();
      this.set({ user, isAuthenticated: Boolean(user) });
    } catch (failure) {
      this.set({ isAuthenticated: false, user: null });
      if (isPassingCheckFailure(failure)) {
        logger.warn("auth: the sign-in check could not reach the pool; checking again", { error: errorText(failure) });
        this.recheckLater(new Backoff(SIGN_IN_RECHECK, this.random));
      }
    }
    this.set({ isLoading: false, hasChecked: true });
  }

  /**
   * True when the session holds an access token, refreshed first when `force` is set. A refusal of the
   * refresh by the pool answers false and marks the host signed out; a failure that is no refusal (network,
   * service, no answer within a request's time limit) leaves the state alone and rejects, since the tokens are
   * still there.
   */
  async ensureValidSession(force = false): Promise<boolean> {
    try {
      const session = await this.sessionWithinLimit(force);
      return Boolean(session.tokens?.accessToken);
    } catch (failure) {
      if (!isSessionRefusal(failure)) throw failure;
      this.set({ isAuthenticated: false });
      return false;
    }
  }

  async getCurrentIdToken(): Promise<string | null> {
    const session = await this.sessionWithinLimit(false);
    return session.tokens?.idToken ?? null;
  }

  /** The library's session, renewed first when `force` is set, within the time limit of a request. */
  private sessionWithinLimit(force: boolean) {
    return withinRequestLimit(this.gateway.fetchAuthSession({ forceRefresh: force }), `Sign-in tokens: ${NO_ANSWER}`);
  }

  async initiateAuth(identifier: string): Promise<void> {
    this.endRechecks();
    this.set({ isLoading: true, error: "", ...this.keptIdentifier(identifier) });
    try {
      const check = await this.gateway.checkUserExists(identifier);
      if (!check.userExists) this.set({ error: "No account found", nextChallenge: null });
      else if (check.hasPassword) this.set({ nextChallenge: "password" });
      else await this.sendCode(identifier);
    } catch (failure) {
      if (!(await this.recoveredSignIn(failure))) this.set({ error: messageOr(failure, "Failed to send OTP") });
    }
    this.set({ isLoading: false });
  }

  async verifyOtp(code: string): Promise<void> {
    this.set({ isLoading: true, error: "" });
    try {
      const result = await this.gateway.confirmSignIn(code);
      if (result.nextStep?.signInStep === "DONE") await this.becomeSignedIn();
      else this.set({ error: "Invalid code. Please try again." });
    } catch (failure) {
      if (!(await this.recoveredSignIn(failure))) this.set({ error: messageOr(failure, "Invalid OTP") });
    }
    this.set({ isLoading: false });
  }

  async signInWithPassword(identifier: string, password: string): Promise<void> {
    this.endRechecks();
    this.set({ isLoading: true, error: "", ...this.keptIdentifier(identifier) });
    try {
      const result = await this.startSignIn(identifier, () => this.gateway.signInWithPassword(identifier, password));
      if (result === HELD_SIGN_IN) {
        // Signed in already: the library held this host's sign-in.
      } else if (result.isSignedIn || result.nextStep?.signInStep === "DONE") await this.becomeSignedIn();
      else {
        logger.warn("auth: password sign-in asks for a further step", { step: result.nextStep?.signInStep });
        this.set({ error: "Invalid password. Please try again." });
      }
    } catch (failure) {
      if (!(await this.recoveredSignIn(failure))) this.set({ error: messageOr(failure, "Invalid password") });
    }
    this.set({ isLoading: false });
  }

  async resendOtp(): Promise<void> {
    const identifier = this.identifierType === "email" ? this.email : this.phoneNumber;
    if (!identifier) {
      this.set({ error: "No identifier stored" });
      return;
    }
    this.set({ isLoading: true, error: "" });
    try {
      await this.sendCode(identifier);
    } catch (failure) {
      if (!(await this.recoveredSignIn(failure))) this.set({ error: messageOr(failure, "Failed to send OTP") });
    }
    this.set({ isLoading: false });
  }

  /** Signs out at the identity service and resets the store, also when the service's sign-out failed. */
  async signOut(): Promise<void> {
    try {
      await this.gateway.signOut();
    } finally {
      this.reset();
    }
  }

  markSessionExpired(): void {
    this.sessionExpired = true;
    this.isAuthenticated = false;
  }

  reset(): void {
    this.set({
      isAuthenticated: false,
      user: null,
      email: "",
      phoneNumber: "",
      error: "",
      isLoading: false,
      sessionExpired: false,
      hasChecked: true,
      nextChallenge: null,
    });
  }

  private keptIdentifier(identifier: string): Partial<AuthFields> {
    return this.identifierType === "email" ? { email: identifier } : { phoneNumber: identifier };
  }

  private async becomeSignedIn(): Promise<void> {
    this.becameSignedIn(await this.gateway.getCurrentUser());
  }

  private becameSignedIn(user: SignedInUser): void {
    this.endRechecks();
    this.set({ isAuthenticated: true, sessionExpired: false, hasChecked: true, nextChallenge: null, user });
  }

  /** Has the service send a code to the identifier, unless the library already holds that host's sign-in. */
  private async sendCode(identifier: string): Promise<void> {
    if ((await this.startSignIn(identifier, () => this.gateway.signIn(identifier))) !== HELD_SIGN_IN)
      this.set({ nextChallenge: "otp" });
  }

  /**
   * Runs the start of a sign-in. When the library refuses it because it still holds a signed-in user's tokens
   * (kept through a check that could not reach the pool), that user is signed in when it is the host who was
   * named (answers `HELD_SIGN_IN`); any other user is signed out on this computer first and the start runs
   * again. Otherwise answers what the start answered.
   */
  private async startSignIn<T>(identifier: string, start: () => Promise<T>): Promise<T | typeof HELD_SIGN_IN> {
    try {
      return await start();
    } catch (failure) {
      if (!isAlreadySignedIn(failure)) throw failure;
    }
    const held = await this.gateway.getCurrentUser().catch(() => null);
    if (held && isSameHost(held, identifier)) {
      this.becameSignedIn(held);
      return HELD_SIGN_IN;
    }
    logger.info("auth: another host signs in; the sign-in held on this computer ends first");
    await this.gateway.signOut();
    return start();
  }

  /** After an interruption of a sign-in that went through, signs in with the current user when one can be read. */
  private async recoveredSignIn(failure: unknown): Promise<boolean> {
    if (!isSignInInterruption(failure)) return false;
    try {
      await this.becomeSignedIn();
      return true;
    } catch {
      return false;
    }
  }

  /**
   * Checks again when the network comes back or after the next wait of the re-check's back-off, whichever comes
   * first, and so on while the pool stays out of reach and the back-off has not given up. The checks end once somebody is signed in or a sign-in is
   * begun on the screen: from then on the host's own sign-in decides who is signed in. They leave the
   * screen's fields alone.
   */
  private recheckLater(retries: Backoff): void {
    this.endRechecks();
    const delayMs = retries.next();
    if (delayMs === null) return;
    const recheck = () => void this.recheck(retries);
    const stopNetwork = this.onNetworkRegained(recheck);
    const stopTimer = this.setTimer(recheck, delayMs);
    this.stopRechecks = () => {
      stopNetwork();
      stopTimer();
    };
  }

  private async recheck(retries: Backoff): Promise<void> {
    this.endRechecks();
    const generation = this.recheckGeneration;
    if (this.isAuthenticated) return;
    try {
      const user = await this.gateway.getCurrentUser();
      if (generation === this.recheckGeneration) this.becameSignedIn(user);
    } catch (failure) {
      if (generation === this.recheckGeneration && isPassingCheckFailure(failure)) this.recheckLater(retries);
    }
  }

  private endRechecks(): void {
    this.recheckGeneration += 1;
    this.stopRechecks?.();
    this.stopRechecks = null;
  }

  private set(fields: Partial<AuthFields>): void {
    Object.assign(this, fields);
  }
}

/** The start-up's sign-in check; it never rejects. */
export async function startAuthCheck(store: Pick<AuthStore, "checkAuthenticated">): Promise<void> {
  await store.checkAuthenticated();
}
