// The sign-in store over a fake identity gateway: each operation's roads, its texts and isLoading false after each.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { logger } from "../kernel/logger";
import { AuthStore, startAuthCheck } from "./authStore";
import type { IdentityGateway } from "./identity";
import { REQUEST_LIMIT_MS } from "./requestLimit";
import { TimedOutError } from "../kernel/timers";

const USER = { userId: "sub-1", username: "host-1" };
const DONE = { isSignedIn: true, nextStep: { signInStep: "DONE" } };
const named = (name: string, message = name) => Object.assign(new Error(message), { name });

function fakeGateway(overrides: Partial<IdentityGateway> = {}): IdentityGateway {
  return {
    getCurrentUser: vi.fn(async () => USER),
    fetchAuthSession: vi.fn(async () => ({ tokens: { accessToken: "access", idToken: "id" } })),
    signIn: vi.fn(async () => ({
      isSignedIn: false,
      nextStep: { signInStep: "CONFIRM_SIGN_IN_WITH_CUSTOM_CHALLENGE" },
    })),
    signInWithPassword: vi.fn(async () => DONE),
    confirmSignIn: vi.fn(async () => DONE),
    signOut: vi.fn(async () => undefined),
    checkUserExists: vi.fn(async () => ({ userExists: true })),
    ...Object.fromEntries(Object.entries(overrides).map(([name, operation]) => [name, vi.fn(operation)])),
  };
}

function storeWith(overrides: Partial<IdentityGateway> = {}) {
  const gateway = fakeGateway(overrides);
  return { store: new AuthStore({ gateway }), gateway };
}

const state = (store: AuthStore) => ({
  isAuthenticated: store.isAuthenticated,
  user: store.user,
  error: store.error,
  nextChallenge: store.nextChallenge,
  isLoading: store.isLoading,
});

beforeEach(() => vi.spyOn(logger, "warn").mockImplementation(() => undefined));
afterEach(() => vi.restoreAllMocks());

describe("before sign-in is configured", () => {
  it("the check ends checked and signed out; the sign-in steps fail with the gateway's text", async () => {
    const store = new AuthStore();
    await startAuthCheck(store);
    expect([store.hasChecked, store.isAuthenticated, store.isLoading]).toEqual([true, false, false]);
    await store.initiateAuth("a@b.c");
    expect(store.error).toBe("No account found");
    await store.verifyOtp("123456");
    expect(store.error).toBe("Amplify gateway not configured");
    await expect(store.signOut()).resolves.toBeUndefined();
  });
});

describe("checkAuthenticated", () => {
  it.each([
    ["a stored user", fakeGateway(), true, USER],
    [
      "nobody signed in",
      fakeGateway({ getCurrentUser: async () => Promise.reject(named("UserUnAuthenticatedException")) }),
      false,
      null,
    ],
  ])("with %s", async (_, gateway, authenticated, user) => {
    const store = new AuthStore({ gateway });
    const check = store.checkAuthenticated();
    expect(store.isLoading).toBe(true);
    await check;
    expect(state(store)).toMatchObject({ isAuthenticated: authenticated, user, isLoading: false, error: "" });
    expect(store.hasChecked).toBe(true);
  });
});

describe("checkAuthenticated that cannot reach the pool", () => {
  const unreachable = named("NetworkError", "A network error has occurred.");
  it.each([
    ["the network", unreachable, true],
    ["the pool's own failure", named("InternalErrorException"), true],
    ["no stored tokens", named("UserUnAuthenticatedException"), false],
    ["a refused refresh", named("NotAuthorizedException"), false],
    ["an unconfigured gateway", new Error("Amplify gateway not configured"), false],
  ])("after %s checks again when the network is back: %s", async (_, failure, watches) => {
    const regained: (() => void)[] = [];
    const stopped = vi.fn();
    const gateway = fakeGateway({ getCurrentUser: vi.fn().mockRejectedValueOnce(failure).mockResolvedValue(USER) });
    const store = new AuthStore({
      gateway,
      onNetworkRegained: (callback) => (regained.push(callback), stopped),
      setTimer: () => () => undefined,
    });
    await store.checkAuthenticated();
    expect([store.hasChecked, store.isAuthenticated]).toEqual([true, false]);
    expect(regained).toHaveLength(watches ? 1 : 0);
    regained[0]?.();
    await vi.waitFor(() => expect(store.isAuthenticated).toBe(watches));
    expect(stopped).toHaveBeenCalledTimes(watches ? 1 : 0);
  });

  it.each([
    [0.5, [2_000, 4_000, 8_000, 16_000, 32_000, 60_000, 60_000]],
    [0, [1_600, 3_200, 6_400, 12_800, 25_600, 48_000, 48_000]],
  ])(
    "checks again by itself, on waits doubling to a minute and spread by their jitter (random %d)",
    async (random, waits) => {
      const timers: { run: () => void; delayMs: number }[] = [];
      const gateway = fakeGateway({ getCurrentUser: vi.fn(async () => Promise.reject(unreachable)) });
      const store = new AuthStore({
        gateway,
        onNetworkRegained: () => () => undefined,
        setTimer: (run, delayMs) => (timers.push({ run, delayMs }), () => undefined),
        random: () => random,
      });
      await store.checkAuthenticated();
      while (timers.length < waits.length) {
        timers.at(-1)!.run();
        const count = timers.length;
        await vi.waitFor(() => expect(timers.length).toBe(count + 1));
      }
      expect(timers.map(({ delayMs }) => delayMs)).toEqual(waits);
    },
  );

  it("ends the checks once a sign-in is begun on the screen, which then decides who signs in", async () => {
    const ended = vi.fn();
    const gateway = fakeGateway({ getCurrentUser: vi.fn().mockRejectedValueOnce(unreachable).mockResolvedValue(USER) });
    const store = new AuthStore({ gateway, onNetworkRegained: () => ended, setTimer: () => ended });
    await store.checkAuthenticated();
    expect(ended).not.toHaveBeenCalled();
    await store.initiateAuth("guest@example.com");
    expect(ended).toHaveBeenCalledTimes(2);
    expect(state(store)).toMatchObject({ isAuthenticated: false, nextChallenge: "otp" });
  });
});

describe("initiateAuth", () => {
  it.each([
    ["an account without a password sends a code", {}, "otp", "", true],
    [
      "an account with a password asks for it, sending no code",
      { checkUserExists: async () => ({ userExists: true, hasPassword: true }) },
      "password",
      "",
      false,
    ],
    ["no account", { checkUserExists: async () => ({ userExists: false }) }, null, "No account found", false],
    [
      "a failed check with a message",
      { checkUserExists: async () => Promise.reject(new Error("Network error")) },
      null,
      "Network error",
      false,
    ],
    [
      "a failed code without a message",
      { signIn: async () => Promise.reject({ errors: [] }) },
      null,
      "Failed to send OTP",
      true,
    ],
  ] as const)("%s", async (_, overrides, challenge, error, sentCode) => {
    const { store, gateway } = storeWith(overrides as Partial<IdentityGateway>);
    await store.initiateAuth(" Host@Example.com ");
    expect(state(store)).toMatchObject({ nextChallenge: challenge, error, isLoading: false });
    expect(store.email).toBe(" Host@Example.com ");
    expect(gateway.checkUserExists).toHaveBeenCalledWith(" Host@Example.com ");
    if (sentCode || "signIn" in overrides) expect(gateway.signIn).toHaveBeenCalledWith(" Host@Example.com ");
    else expect(gateway.signIn).not.toHaveBeenCalled();
  });

  describe("while the library still holds a signed-in user", () => {
    const held = { ...USER, loginId: "host@example.com" };
    const alreadySignedIn = named("UserAlreadyAuthenticatedException", "There is already a signed in user.");
    it.each([
      ["the host it holds is signed in with it, no code sent", " HOST@example.com", true],
      ["another host is signed in by a code of their own, the held user signed out first", "guest@example.com", false],
    ])("%s", async (_, identifier, same) => {
      const { store, gateway } = storeWith({ getCurrentUser: async () => held });
      vi.mocked(gateway.signIn).mockRejectedValueOnce(alreadySignedIn);
      await store.initiateAuth(identifier);
      expect(state(store)).toMatchObject(
        same
          ? { isAuthenticated: true, user: held, nextChallenge: null, error: "" }
          : { isAuthenticated: false, nextChallenge: "otp", error: "" },
      );
      expect(gateway.signOut).toHaveBeenCalledTimes(same ? 0 : 1);
      expect(gateway.signIn).toHaveBeenCalledTimes(same ? 1 : 2);
    });

    it("signs another host in by password once the held user is signed out", async () => {
      const { store, gateway } = storeWith({ getCurrentUser: async () => held });
      vi.mocked(gateway.signInWithPassword).mockRejectedValueOnce(alreadySignedIn);
      await store.signInWithPassword("+15550100", "secret");
      expect(gateway.signOut).toHaveBeenCalledTimes(1);
      expect(gateway.signInWithPassword).toHaveBeenCalledTimes(2);
      expect(store.isAuthenticated).toBe(true);
    });
  });

  it("keeps the challenge it had when the next attempt fails", async () => {
    const { store, gateway } = storeWith();
    await store.initiateAuth("a@b.c");
    vi.mocked(gateway.signIn).mockRejectedValueOnce(new Error("LimitExceededException"));
    await store.initiateAuth("a@b.c");
    expect(state(store)).toMatchObject({ nextChallenge: "otp", error: "LimitExceededException" });
  });
});

describe("verifyOtp and signInWithPassword", () => {
  const interruption = named("UnexpectedSignInInterruptionException");
  const interruptionByText = new Error("Unable to get user session following successful sign-in.");
  const cases = [
    ["done", async () => DONE, true, ""],
    [
      "a further step",
      async () => ({ isSignedIn: false, nextStep: { signInStep: "CONFIRM_SIGN_IN_WITH_CUSTOM_CHALLENGE" } }),
      false,
      "further",
    ],
    [
      "a failure with a message",
      async () => Promise.reject(named("CodeMismatchException", "Invalid code or auth state for the user.")),
      false,
      "Invalid code or auth state for the user.",
    ],
    ["a failure without one", async () => Promise.reject({}), false, "fallback"],
    ["an interruption by name", async () => Promise.reject(interruption), true, ""],
    ["an interruption by text", async () => Promise.reject(interruptionByText), true, ""],
  ] as const;

  it.each(cases)("a code answered with %s", async (_, confirm, signedIn, error) => {
    const { store } = storeWith({ confirmSignIn: confirm as IdentityGateway["confirmSignIn"] });
    await store.initiateAuth("a@b.c");
    await store.verifyOtp("");
    const text = { further: "Invalid code. Please try again.", fallback: "Invalid OTP" }[error as string] ?? error;
    expect(state(store)).toMatchObject({ isAuthenticated: signedIn, error: text, isLoading: false });
    expect(store.nextChallenge).toBe(signedIn ? null : "otp");
    if (signedIn) expect([store.user, store.hasChecked, store.sessionExpired]).toEqual([USER, true, false]);
  });

  it.each(cases)("a password answered with %s", async (_, answer, signedIn, error) => {
    const { store, gateway } = storeWith({ signInWithPassword: answer as IdentityGateway["signInWithPassword"] });
    await store.signInWithPassword("+15550100", "secret");
    const text =
      { further: "Invalid password. Please try again.", fallback: "Invalid password" }[error as string] ?? error;
    expect(state(store)).toMatchObject({ isAuthenticated: signedIn, error: text, isLoading: false });
    expect(gateway.signInWithPassword).toHaveBeenCalledWith("+15550100", "secret");
    if (error === "further") {
      expect(logger.warn).toHaveBeenCalledWith("auth: password sign-in asks for a further step", {
        step: "CONFIRM_SIGN_IN_WITH_CUSTOM_CHALLENGE",
      });
    }
  });

  it("reports an interruption whose current user cannot be read as the failure", async () => {
    const { store } = storeWith({
      confirmSignIn: async () => Promise.reject(interruption),
      getCurrentUser: async () => Promise.reject(new Error("no user")),
    });
    await store.verifyOtp("1");
    expect(state(store)).toMatchObject({ isAuthenticated: false, error: "UnexpectedSignInInterruptionException" });
  });
});

describe("resendOtp", () => {
  it("needs an identifier, leaving isLoading alone", async () => {
    const { store, gateway } = storeWith();
    await store.resendOtp();
    expect(state(store)).toMatchObject({ error: "No identifier stored", isLoading: false });
    expect(gateway.signIn).not.toHaveBeenCalled();
  });

  it.each([
    ["sends a new code", undefined, ""],
    ["shows the failure", new Error("LimitExceededException"), "LimitExceededException"],
    ["falls back without a message", "x", "Failed to send OTP"],
  ])("%s", async (_, failure, error) => {
    const { store, gateway } = storeWith();
    await store.initiateAuth("a@b.c");
    if (failure !== undefined) vi.mocked(gateway.signIn).mockRejectedValueOnce(failure);
    await store.resendOtp();
    expect(gateway.signIn).toHaveBeenLastCalledWith("a@b.c");
    expect(state(store)).toMatchObject({ error, nextChallenge: "otp", isLoading: false });
  });
});

describe("ensureValidSession", () => {
  it.each([
    ["an access token", async () => ({ tokens: { accessToken: "a" } }), true, true],
    ["no access token", async () => ({}), false, true],
    ["a refusal of the refresh", async () => Promise.reject(named("TokenRevokedException")), false, false],
    ["a refused user", async () => Promise.reject(named("UserNotFoundException")), false, false],
  ])("answers for %s", async (_, fetch, valid, stillAuthenticated) => {
    const { store, gateway } = storeWith({ fetchAuthSession: fetch });
    await store.checkAuthenticated();
    await expect(store.ensureValidSession(true)).resolves.toBe(valid);
    expect(gateway.fetchAuthSession).toHaveBeenCalledWith({ forceRefresh: true });
    expect(store.isAuthenticated).toBe(stillAuthenticated);
  });

  it("leaves the sign-in alone and rejects when the session could not be checked", async () => {
    const transient = named("NetworkError", "A network error has occurred.");
    const { store } = storeWith({ fetchAuthSession: async () => Promise.reject(transient) });
    await store.checkAuthenticated();
    await expect(store.ensureValidSession()).rejects.toBe(transient);
    expect([store.isAuthenticated, store.sessionExpired]).toEqual([true, false]);
  });

  it.each([
    ["a renewal", (store: AuthStore) => store.ensureValidSession(true)],
    ["the ID token", (store: AuthStore) => store.getCurrentIdToken()],
  ])(
    "%s that the pool never answers fails once a request's time limit has passed; the sign-in stays",
    async (_, ask) => {
      const { store } = storeWith({ fetchAuthSession: () => new Promise(() => undefined) });
      await store.checkAuthenticated();
      vi.useFakeTimers();
      try {
        const asked = ask(store).catch((failure: unknown) => failure);
        await vi.advanceTimersByTimeAsync(REQUEST_LIMIT_MS);
        const failure = await asked;
        expect(failure).toBeInstanceOf(TimedOutError);
        expect((failure as Error).message).toBe("Sign-in tokens: the service did not answer within 10 s");
        expect([store.isAuthenticated, store.sessionExpired]).toEqual([true, false]);
      } finally {
        vi.useRealTimers();
      }
    },
  );
});

describe("tokens, expiry, sign-out and reset", () => {
  it("answers the ID token or null, and passes a failure on", async () => {
    expect(await storeWith().store.getCurrentIdToken()).toBe("id");
    expect(await storeWith({ fetchAuthSession: async () => ({}) }).store.getCurrentIdToken()).toBeNull();
    await expect(
      storeWith({ fetchAuthSession: async () => Promise.reject(new Error("x")) }).store.getCurrentIdToken(),
    ).rejects.toThrow("x");
  });

  it("marks the session expired, and a sign-out resets the store even when the service's sign-out fails", async () => {
    const { store } = storeWith({ signOut: async () => Promise.reject(new Error("sign-out failed")) });
    await store.initiateAuth("a@b.c");
    await store.verifyOtp("1");
    const { markSessionExpired, signOut } = store;
    markSessionExpired();
    expect([store.sessionExpired, store.isAuthenticated]).toEqual([true, false]);
    await expect(signOut()).rejects.toThrow("sign-out failed");
    expect(state(store)).toEqual({
      isAuthenticated: false,
      user: null,
      error: "",
      nextChallenge: null,
      isLoading: false,
    });
    expect([store.email, store.phoneNumber, store.sessionExpired, store.hasChecked, store.identifierType]).toEqual([
      "",
      "",
      false,
      true,
      "email",
    ]);
  });

  it("keeps the identifier in the phone field for a phone identifier", async () => {
    const { store } = storeWith();
    store.identifierType = "phone";
    await store.initiateAuth("+15550100");
    expect([store.email, store.phoneNumber]).toEqual(["", "+15550100"]);
  });
});
