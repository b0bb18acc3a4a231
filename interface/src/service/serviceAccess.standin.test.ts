// The service modules with the real client library (Amplify 6.22.2) against the local stand-in of the service:
// sign-in by code and password with the tokens in a keychain storage, refreshes, a credential store that
// refuses, the sign-in lost and checked again, offline, and a region change. The caption subscriptions have a
// file of their own, whose network faults run beside these.
import { afterAll, afterEach, beforeAll, describe, expect, it, onTestFinished, vi } from "vitest";
import { config, control, facades, goOffline, identityGateway, tokenRefreshes } from "../../testing/standIn";
import { fakeKeychain, standInHost } from "../../testing/standInHost";
import { HostStore } from "../live/host/hostStore";
import { AuthStore } from "./authStore";
import { amplifyHubListen } from "./graphqlClient";
import { configureIdentity } from "./identity";
import { SIGN_IN_RECHECK } from "../kernel/backoff";
import { logger } from "../kernel/logger";
import { TimedOutError } from "../kernel/timers";
import { KeychainKeyValueStorage } from "./keychainStorage";
import { MemoryFallbackStorage } from "./memoryFallbackStorage";
import { ProfileStore } from "./profileStore";
import { followSignInLoss } from "./signInLoss";

const [home, other] = Object.keys(config.regions);

const clientId = config.regions[home].cognitoClientId;
const identifier = "host@example.com";
const { keychain, signedInStore, signInByCode } = standInHost(identifier);
const otherIdentifier = "other-host@example.com";
let poolUsername = "";
let otherUsername = "";

beforeAll(async () => {
  await control("/reset", "POST");
  ({ username: poolUsername } = await control<{ username: string }>("/hosts", "POST", { identifier }));
  await control("/hosts", "POST", { identifier: "+15550100", password: "correct horse" });
  ({ username: otherUsername } = await control<{ username: string }>("/hosts", "POST", {
    identifier: otherIdentifier,
  }));
});

describe("sign-in", () => {
  it("by code, after a wrong code, with the tokens in the keychain read back after a new configuration", async () => {
    const store = signedInStore();
    await store.initiateAuth(identifier);
    expect(store.nextChallenge).toBe("otp");
    await store.verifyOtp("");
    expect([store.error, store.nextChallenge]).toEqual(["challengeResponse is required to confirmSignIn", "otp"]);
    await store.verifyOtp("000000");
    expect([store.error, store.nextChallenge, store.isAuthenticated]).toEqual([
      "Invalid code. Please try again.",
      "otp",
      false,
    ]);
    const { code } = await control<{ code: string }>(`/code?identifier=${encodeURIComponent(identifier)}`);
    await store.verifyOtp(code);
    expect([store.isAuthenticated, store.error, store.isLoading]).toEqual([true, "", false]);
    expect(store.user?.username).toBe(poolUsername);

    const prefix = `CognitoIdentityServiceProvider.${clientId}`;
    expect(keychain.entries.get(`${prefix}.LastAuthUser`)).toBe(poolUsername);
    for (const item of ["accessToken", "idToken", "refreshToken"])
      expect(keychain.entries.has(`${prefix}.${poolUsername}.${item}`)).toBe(true);

    const again = signedInStore();
    await again.checkAuthenticated();
    expect([again.isAuthenticated, again.user?.username]).toEqual([true, poolUsername]);
    await again.initiateAuth(identifier);
    expect([again.isAuthenticated, again.error]).toEqual([true, ""]);
  });

  it("sends the client metadata with the code sign-in only", async () => {
    const store = signedInStore();
    await store.signOut();
    await store.signInWithPassword("", "wrong");
    expect(store.error).toBe("username is required to signIn");
    await store.signInWithPassword("+15550100", "wrong");
    expect([store.isAuthenticated, store.error]).toEqual([false, "Incorrect username or password."]);
    await store.signInWithPassword("+15550100", "correct horse");
    expect(store.isAuthenticated).toBe(true);
    const records =
      await control<{ operation: string; input: { AuthFlow?: string; ClientMetadata?: unknown } }[]>(
        "/records?kind=cognito",
      );
    const starts = records.filter(({ operation }) => operation === "InitiateAuth");
    const custom = starts.filter(({ input }) => input.AuthFlow === "CUSTOM_AUTH");
    const password = starts.filter(({ input }) => input.AuthFlow === "USER_PASSWORD_AUTH");
    expect(custom.length).toBeGreaterThan(0);
    expect(password.length).toBe(2);
    for (const { input } of custom) expect(input.ClientMetadata).toEqual({ origin: "velorin", appName: "Brevant" });
    for (const { input } of password) expect(input.ClientMetadata).toBeUndefined();
  });

  it("signs out, clearing the tokens from the keychain", async () => {
    const store = signedInStore();
    await store.checkAuthenticated();
    expect(store.isAuthenticated).toBe(true);
    await store.signOut();
    expect([...keychain.entries.keys()].filter((key) => key.includes("Token"))).toEqual([]);
    await store.checkAuthenticated();
    expect(store.isAuthenticated).toBe(false);
  });
});

describe("a credential store that refuses its commands", () => {
  const refusal =
    "no access to the platform secure storage: The name org.freedesktop.secrets was not provided by any .service files";
  it.each([
    ["every command", async () => Promise.reject(refusal)],
    ["every write", async (command: string) => (command === "keychain_get" ? null : Promise.reject(refusal))],
  ])("refusing %s, the sign-in still succeeds with the tokens kept in memory", async (_, invoke) => {
    const logged = vi.spyOn(logger, "error").mockImplementation(() => undefined);
    try {
      configureIdentity(config.regions[home], home, new MemoryFallbackStorage(new KeychainKeyValueStorage(invoke)));
      const store = new AuthStore({ gateway: identityGateway });
      await store.checkAuthenticated();
      expect(store.isAuthenticated).toBe(false);
      await store.signInWithPassword("+15550100", "correct horse");
      expect([store.isAuthenticated, store.error]).toEqual([true, ""]);
      await store.checkAuthenticated();
      expect(store.isAuthenticated).toBe(true);
      expect(logged).toHaveBeenCalledTimes(1);
      expect(logged.mock.calls[0][1]).toMatchObject({ error: refusal });
      await store.signOut();
    } finally {
      logged.mockRestore();
    }
  });

  it("refusing one read while the host is signed in, keeps the host signed in", async () => {
    const logged = vi.spyOn(logger, "error").mockImplementation(() => undefined);
    const ownKeychain = fakeKeychain();
    let refuseNext = false;
    const refusingOnce = (command: string, args?: Record<string, unknown>) => {
      if (!refuseNext) return ownKeychain.invoke(command, args);
      refuseNext = false;
      return Promise.reject("Cannot get secret of a locked object");
    };
    try {
      configureIdentity(
        config.regions[home],
        home,
        new MemoryFallbackStorage(new KeychainKeyValueStorage(refusingOnce)),
      );
      const store = new AuthStore({ gateway: identityGateway });
      await signInByCode(store);
      expect(store.isAuthenticated).toBe(true);
      refuseNext = true;
      expect(await store.ensureValidSession(true)).toBe(true);
      await store.checkAuthenticated();
      expect(store.isAuthenticated).toBe(true);
      expect(logged).toHaveBeenCalledTimes(1);
      await store.signOut();
    } finally {
      logged.mockRestore();
    }
  });
});

describe("the session check", () => {
  afterAll(() => control("/settings/refresh", "PUT", { mode: "ok" }));

  it("keeps the sign-in through a failing refresh and ends it on a refused one", async () => {
    const store = signedInStore();
    await signInByCode(store);
    expect(await store.ensureValidSession(true)).toBe(true);

    await control("/settings/refresh", "PUT", { mode: "fail" });
    await expect(store.ensureValidSession(true)).rejects.toBeTruthy();
    expect(store.isAuthenticated).toBe(true);
    expect([...keychain.entries.keys()].some((key) => key.endsWith(".refreshToken"))).toBe(true);

    await control("/settings/refresh", "PUT", { mode: "refuse" });
    expect(await store.ensureValidSession(true)).toBe(false);
    expect([...keychain.entries.keys()].some((key) => key.endsWith(".accessToken"))).toBe(false);
  });
});

describe("the sign-in lost while signed in", () => {
  afterEach(async () => {
    await control("/settings/refresh", "PUT", { mode: "ok" });
    await control("/settings/token-lifetime", "PUT", { seconds: 3600 });
  });

  /**
   * Signs in afresh with tokens of five seconds, which the client refreshes once they have five left: they are
   * due for a refresh at every call.
   */
  async function signInWithShortTokens(store: AuthStore): Promise<void> {
    await store.signOut();
    await control("/settings/token-lifetime", "PUT", { seconds: 5 });
    await signInByCode(store);
  }
  /** Has the pool refuse the refreshes the tokens are due for. */
  async function refusedOnceDue(): Promise<void> {
    await control("/settings/refresh", "PUT", { mode: "refuse" });
  }

  it("is marked expired at the first call the pool refuses to refresh for; signing in again brings the calls back", async () => {
    const store = signedInStore();
    onTestFinished(followSignInLoss(amplifyHubListen, store));
    await signInWithShortTokens(store);
    expect(await facades.host.getMyProfile()).toBeTruthy();
    expect(store.sessionExpired).toBe(false);

    await refusedOnceDue();
    await expect(facades.host.getMyProfile()).rejects.toBeTruthy();
    expect([store.sessionExpired, store.isAuthenticated]).toEqual([true, false]);

    await control("/settings/refresh", "PUT", { mode: "ok" });
    store.reset();
    await signInByCode(store);
    expect([store.isAuthenticated, store.sessionExpired, store.user?.username]).toEqual([true, false, poolUsername]);
    expect(await facades.host.getMyProfile()).toBeTruthy();
  });

  it("leaves a start whose refresh is refused at the sign-in screen, without the expired notice", async () => {
    await signInWithShortTokens(signedInStore());
    await refusedOnceDue();
    const started = signedInStore();
    onTestFinished(followSignInLoss(amplifyHubListen, started));
    await started.checkAuthenticated();
    expect([started.sessionExpired, started.isAuthenticated, started.hasChecked]).toEqual([false, false, true]);
  });
});

describe("tokens the service refuses while the client holds them good", () => {
  afterEach(() => control("/settings/refresh", "PUT", { mode: "ok" }));

  it("renews them and asks once more; a renewal the pool refuses ends the sign-in", async () => {
    const store = signedInStore();
    onTestFinished(followSignInLoss(amplifyHubListen, store));
    await store.signOut();
    await signInByCode(store);
    const before = await tokenRefreshes();

    await control("/tokens/expire", "POST", { identifier });
    expect(await facades.host.getMyProfile()).toBeTruthy();
    expect(await tokenRefreshes()).toBe(before + 1);

    await control("/tokens/expire", "POST", { identifier });
    await control("/settings/refresh", "PUT", { mode: "refuse" });
    await expect(facades.host.getMyProfile()).rejects.toMatchObject({ errors: [{ message: "Unauthorized" }] });
    expect([store.sessionExpired, store.isAuthenticated]).toEqual([true, false]);
  });
});

describe("a token renewal sent into a blackhole that drops what it carries", () => {
  afterEach(async () => {
    await control("/network/restore", "POST");
    await control("/settings/token-lifetime", "PUT", { seconds: 3600 });
  });

  it("holds no request once the network is back: the next renewal goes out afresh", { timeout: 90_000 }, async () => {
    const store = signedInStore();
    await store.signOut();
    // Tokens the client renews at every call.
    await control("/settings/token-lifetime", "PUT", { seconds: 5 });
    await signInByCode(store);
    expect(await facades.host.getMyProfile()).toBeTruthy();

    // The renewal goes on a connection opened into the blackhole, carried on at its SYN's next try after the
    // blackhole: 1, 3, 7, 15, 31, 63 s after it was opened, 28 s after the network is back.
    await control("/network/blackhole", "POST", { ms: 35_000, drops: true });
    await expect(facades.host.getMyProfile()).rejects.toBeInstanceOf(TimedOutError);
    await vi.waitFor(async () => expect((await control("/network")).fault).toBeNull(), {
      timeout: 40_000,
      interval: 250,
    });
    expect(await facades.host.getMyProfile()).toBeTruthy();
    expect(store.isAuthenticated).toBe(true);
  });
});

describe("a start with expired tokens whose refresh fails for a moment", () => {
  afterEach(async () => {
    await control("/settings/refresh", "PUT", { mode: "ok" });
    await control("/settings/token-lifetime", "PUT", { seconds: 3600 });
  });

  /** Signs in, lets the tokens expire and starts the app anew while `outage` keeps the refresh failing. */
  async function startedDuringOutage(
    signIn: (store: AuthStore) => Promise<void>,
    outage: () => Promise<() => unknown>,
    options = {},
  ) {
    const before = signedInStore();
    await before.signOut();
    await control("/settings/token-lifetime", "PUT", { seconds: 1 });
    await signIn(before);
    expect(before.isAuthenticated).toBe(true);
    const end = await outage();
    const store = signedInStore({ setTimer: () => () => undefined, ...options });
    await store.checkAuthenticated();
    expect([store.hasChecked, store.isAuthenticated]).toEqual([true, false]);
    return { store, end };
  }
  const serviceFailing = async () => {
    await control("/settings/refresh", "PUT", { mode: "fail" });
    return () => control("/settings/refresh", "PUT", { mode: "ok" });
  };
  const byPassword = async (store: AuthStore) => store.signInWithPassword("+15550100", "correct horse");

  it.each([
    ["a code", signInByCode, async (store: AuthStore) => store.initiateAuth(identifier)],
    ["a password", byPassword, async (store: AuthStore) => store.signInWithPassword("+15550100", "correct horse")],
    [
      "a new code",
      signInByCode,
      async (store: AuthStore) => store.resendOtp(),
      async (store: AuthStore) => store.initiateAuth(identifier),
    ],
  ])(
    "the sign-in screen signs in by %s once the service answers again",
    async (_, signIn, attempt, during?: (store: AuthStore) => Promise<void>) => {
      const { store, end } = await startedDuringOutage(signIn, serviceFailing);
      await during?.(store);
      await end();
      await attempt(store);
      expect([store.isAuthenticated, store.error, store.isLoading]).toEqual([true, "", false]);
    },
  );

  it("signs another host in by their own code, the held sign-in ended first", async () => {
    const { store, end } = await startedDuringOutage(signInByCode, serviceFailing);
    await end();
    await store.initiateAuth(otherIdentifier);
    expect([store.nextChallenge, store.isAuthenticated, store.error]).toEqual(["otp", false, ""]);
    const { code } = await control<{ code: string }>(`/code?identifier=${encodeURIComponent(otherIdentifier)}`);
    await store.verifyOtp(code);
    expect([store.isAuthenticated, store.user?.username]).toEqual([true, otherUsername]);
    await store.signOut();
  });

  const networkResetting = async () => {
    await control("/network/reset", "POST", { ms: 600_000 });
    return () => control("/network/restore", "POST");
  };

  it.each([
    ["the pool fails", serviceFailing],
    ["the service's network resets every connection", networkResetting],
  ])("checks again by itself while %s, waiting longer each time, until it answers again", async (_, outage) => {
    const waits: { run: () => void; delayMs: number }[] = [];
    const { store, end } = await startedDuringOutage(signInByCode, outage, {
      onNetworkRegained: () => () => undefined,
      setTimer: (run: () => void, delayMs: number) => (waits.push({ run, delayMs }), () => undefined),
      random: () => 0.5,
    });
    expect(waits).toHaveLength(1);
    waits[0].run();
    await vi.waitFor(() => expect(waits).toHaveLength(2), { timeout: 10_000 });
    expect(store.isAuthenticated).toBe(false);
    await end();
    waits[1].run();
    await vi.waitFor(() => expect([store.isAuthenticated, store.user?.username]).toEqual([true, poolUsername]), {
      timeout: 10_000,
    });
    expect(waits.map(({ delayMs }) => delayMs)).toEqual([SIGN_IN_RECHECK.minMs, SIGN_IN_RECHECK.minMs * 2]);
  });

  it("checks again by itself when the network comes back", async () => {
    const regained: (() => void)[] = [];
    const { store, end } = await startedDuringOutage(signInByCode, async () => goOffline(), {
      onNetworkRegained: (callback: () => void) => (regained.push(callback), () => undefined),
    });
    end();
    for (const callback of regained) callback();
    await vi.waitFor(() => expect([store.isAuthenticated, store.user?.username]).toEqual([true, poolUsername]), {
      timeout: 10_000,
    });
  });
});

describe("offline", () => {
  it("each store keeps the message of the client's own failure", async () => {
    const store = signedInStore();
    await signInByCode(store);
    const profiles = new ProfileStore({ api: facades.host });
    const hosts = new HostStore({ api: facades.host, live: { applySessionStart: () => undefined } });
    const online = goOffline();
    try {
      await profiles.fetchProfile();
      await hosts.fetchMyVenues();
      await store.signOut();
      await store.initiateAuth(identifier);
    } finally {
      online();
    }
    const network = "A network error has occurred.";
    expect([store.error, profiles.error, hosts.error]).toEqual([network, network, network]);
  });
});

describe("a region change", () => {
  it("sends the next request with the new region's key and pool", async () => {
    configureIdentity(config.regions[home], home, new KeychainKeyValueStorage(keychain.invoke));
    await facades.host.checkUserExists(identifier);
    facades.graphql.reset();
    configureIdentity(config.regions[other], other, new KeychainKeyValueStorage(keychain.invoke));
    await facades.host.checkUserExists(identifier);
    const records = await control<{ operation: string; region: string; auth: string }[]>("/records?kind=graphql");
    const checks = records.filter(({ operation }) => operation === "CheckUserExists").slice(-2);
    expect(checks.map(({ region, auth }) => [region, auth])).toEqual([
      [home, "apiKey"],
      [other, "apiKey"],
    ]);
    const store = new AuthStore({ gateway: identityGateway });
    await store.initiateAuth(identifier);
    const starts = (await control<{ operation: string; region: string }[]>("/records?kind=cognito")).filter(
      ({ operation }) => operation === "InitiateAuth",
    );
    expect(starts.at(-1)?.region).toBe(other);
  });
});
