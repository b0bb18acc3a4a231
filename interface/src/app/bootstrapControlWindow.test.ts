// The control window's start-up over fakes of the sign-in library and of the token steps; the stores, made over
// the service's facades as a window that runs the start-up makes them, and the service modules are the real
// ones, loaded anew for each test.
import { beforeEach, describe, expect, it, vi } from "vitest";
import { MemoryKeyValueStorage } from "../service/keyValueStorage";

const fakes = vi.hoisted(() => {
  const steps: string[] = [];
  let bound: unknown;
  const tokenProvider = {
    refuse: false,
    setAuthConfig: () => undefined,
    setKeyValueStorage: (storage: unknown) => void (bound = tokenProvider.refuse ? {} : storage),
    authTokenStore: { getKeyValueStorage: () => bound },
    tokenOrchestrator: { setTokenRefresher: () => undefined },
  };
  const hubListeners: ((capsule: { payload: { event: string; data?: unknown } }) => void)[] = [];
  return {
    steps,
    tokenProvider,
    hubListeners,
    createKeychainStorage: vi.fn(),
    migrateLegacyTokens: vi.fn(),
    configure: vi.fn(
      (config: { Auth: { Cognito: { userPoolId: string } } }) =>
        void steps.push(`configure ${config.Auth.Cognito.userPoolId}`),
    ),
    getCurrentUser: vi.fn(async () => {
      steps.push("sign-in check");
      return { userId: "sub", username: "host" };
    }),
    signOut: vi.fn(async () => void steps.push("sign-out")),
    sources: [] as {
      observer: { next: (message: unknown) => void; error?: (failure: unknown) => void };
      variables: unknown;
      closed: boolean;
    }[],
    generateClient: vi.fn(() => ({
      graphql: ({ variables }: { variables: unknown }) => ({
        subscribe: (observer: { next: (message: unknown) => void }) => {
          const source = { observer, variables, closed: false };
          fakes.sources.push(source);
          return { unsubscribe: () => void (source.closed = true) };
        },
      }),
    })),
  };
});
vi.mock("../service/keychainStorage", () => ({ createKeychainStorage: fakes.createKeychainStorage }));
vi.mock("../overlay/windows/overlaysStore", () => ({
  OverlaysStore: class {
    hydrate = async () => {
      await new Promise((resolve) => setTimeout(resolve, 10));
      fakes.steps.push("caption windows hydrated");
    };
    startListeningForWindowMoves = () => (fakes.steps.push("window moves followed"), () => undefined);
    startSupervisingWindows = () => (fakes.steps.push("windows supervised"), () => undefined);
  },
}));
vi.mock("../overlay/orchestration/configureOverlayOrchestration", () => ({
  applicationOverlayServices: () => ({}),
  configureOverlayOrchestration: () => void fakes.steps.push("orchestration configured"),
}));
vi.mock("../service/legacyTokens", () => ({ migrateLegacyTokens: fakes.migrateLegacyTokens }));
vi.mock("aws-amplify", () => ({ Amplify: { configure: fakes.configure } }));
vi.mock("aws-amplify/auth/cognito", () => ({
  cognitoUserPoolsTokenProvider: fakes.tokenProvider,
  refreshAuthTokensWithoutDedupe: vi.fn(),
}));
vi.mock("aws-amplify/auth", () => ({
  getCurrentUser: fakes.getCurrentUser,
  signOut: fakes.signOut,
  fetchAuthSession: vi.fn(),
  signIn: vi.fn(),
  confirmSignIn: vi.fn(),
}));
vi.mock("aws-amplify/api", () => ({ generateClient: fakes.generateClient }));
vi.mock("aws-amplify/utils", () => ({
  Hub: {
    listen: (_channel: string, listener: (typeof fakes.hubListeners)[number]) => (
      fakes.hubListeners.push(listener),
      () => undefined
    ),
  },
}));

const themed = () => document.documentElement.style.getPropertyValue("--color-brand") !== "";
let keychain: MemoryKeyValueStorage;

async function load() {
  const [bootstrap, root, facades, logger, identity] = await Promise.all([
    import("./bootstrapControlWindow"),
    import("./rootStore"),
    import("../service/graphqlFacades"),
    import("../kernel/logger"),
    import("../service/identity"),
  ]);
  const logError = vi.spyOn(logger.logger, "error").mockImplementation(() => undefined);
  const logInfo = vi.spyOn(logger.logger, "info").mockImplementation(() => undefined);
  const services = facades.createGraphqlFacades();
  const stores = root.createRootStore({}, services);
  const bootstrapControlWindow = () => bootstrap.bootstrapControlWindow(stores, services);
  return { bootstrapControlWindow, logError, logInfo, services, ...stores, ...identity };
}

beforeEach(() => {
  vi.resetModules();
  vi.clearAllMocks();
  localStorage.clear();
  fakes.steps.length = 0;
  fakes.hubListeners.length = 0;
  fakes.sources.length = 0;
  fakes.tokenProvider.refuse = false;
  document.documentElement.removeAttribute("style");
  keychain = new MemoryKeyValueStorage();
  fakes.createKeychainStorage.mockImplementation(async () => {
    fakes.steps.push(`token storage, themed ${themed()}`);
    return keychain;
  });
  fakes.migrateLegacyTokens.mockImplementation(async () => void fakes.steps.push("tokens moved"));
});

describe("bootstrapControlWindow", () => {
  it("runs its steps in order and ends with the sign-in check answered", async () => {
    const { bootstrapControlWindow, auth, profile, services, regions, logInfo } = await load();
    const { tokenStorage, registry } = await bootstrapControlWindow();
    expect(fakes.steps).toEqual([
      "token storage, themed true",
      "tokens moved",
      `configure ${regions.currentRegion.cognitoPoolId}`,
      "orchestration configured",
      "caption windows hydrated",
      "window moves followed",
      "windows supervised",
      "sign-in check",
    ]);
    await tokenStorage.setItem("k", "v");
    expect(await keychain.getItem("k")).toBe("v");
    expect(fakes.tokenProvider.authTokenStore.getKeyValueStorage()).toBe(tokenStorage);
    // Whether an account exists, the sign-in gateway asks through the root's host facade.
    const checkUserExists = vi.spyOn(services.host, "checkUserExists").mockResolvedValue({ userExists: true });
    await expect(auth.gateway.checkUserExists("host@example.com")).resolves.toEqual({ userExists: true });
    expect(checkUserExists).toHaveBeenCalledWith("host@example.com");
    expect([auth.hasChecked, auth.isAuthenticated]).toEqual([true, true]);
    expect(profile.api).toBe(services.host);
    expect(registry.size).toBe(0);
    expect(logInfo).toHaveBeenCalledWith("bootstrap: sign-in check answered", { signedIn: true });
  });

  it.each([
    [
      "the token storage cannot be made",
      () => fakes.createKeychainStorage.mockRejectedValueOnce(new Error("commands module failed to load")),
      "bootstrap: token storage unavailable; sign-in tokens kept in memory",
      { error: "commands module failed to load" },
    ],
    [
      "a token cannot be moved",
      () => fakes.migrateLegacyTokens.mockRejectedValueOnce("keychain_set failed: store locked"),
      "bootstrap: legacy sign-in tokens not moved",
      { error: "keychain_set failed: store locked" },
    ],
  ])("goes on with the sign-in check when %s, themed and logged at error", async (_, fail, message, context) => {
    fail();
    const { bootstrapControlWindow, logError, auth } = await load();
    await bootstrapControlWindow();
    expect(logError).toHaveBeenCalledWith(message, context);
    expect(themed()).toBe(true);
    expect(auth.hasChecked).toBe(true);
    expect(fakes.steps.at(-1)).toBe("sign-in check");
  });

  it("keeps the tokens in the page's memory when the credential store cannot be used", async () => {
    fakes.createKeychainStorage.mockRejectedValueOnce(new Error("no bridge"));
    const { bootstrapControlWindow, memoryKeyValueStorage } = {
      ...(await load()),
      ...(await import("../service/keyValueStorage")),
    };
    const { tokenStorage } = await bootstrapControlWindow();
    expect(tokenStorage).toBe(memoryKeyValueStorage);
    expect(fakes.migrateLegacyTokens).toHaveBeenCalledWith(memoryKeyValueStorage);
  });

  it("logs a refused sign-in configuration at error and still answers the check, signed out", async () => {
    fakes.tokenProvider.refuse = true;
    const { bootstrapControlWindow, logError, logInfo, auth, regions, unconfiguredGateway } = await load();
    await bootstrapControlWindow();
    expect(logError).toHaveBeenCalledWith("bootstrap: sign-in configuration failed", {
      region: regions.currentRegionCode,
      error: "Amplify token provider is not bound to the keychain KeyValueStorage",
    });
    expect(auth.gateway).toBe(unconfiguredGateway);
    expect([auth.hasChecked, auth.isAuthenticated]).toEqual([true, false]);
    expect(logInfo).toHaveBeenCalledWith("bootstrap: sign-in check answered", { signedIn: false });
  });

  it("binds the host, connection and viewer facades, the live session and the live edits over the session's lifecycle", async () => {
    const { bootstrapControlWindow, services, host, heartbeat, hostViewer, signs, lifecycles, sessionEdits } =
      await load();
    const warn = vi.spyOn(console, "warn").mockImplementation(() => undefined);
    const { host: hostApi, connection: connectionApi, viewer: viewerApi } = services;
    const fetchSessionInfo = vi
      .spyOn(hostApi, "fetchSessionInfo")
      .mockResolvedValue({ sessionId: "s-9", sessionStatus: "ACTIVE" });
    await bootstrapControlWindow();
    expect([host.api, heartbeat.api]).toEqual([hostApi, { ...connectionApi, refreshTokens: expect.any(Function) }]);
    // A host's join as a viewer goes to the viewer facade and beats through the connection facade.
    expect([hostViewer.api, hostViewer.heartbeatDeps.api, hostViewer.heartbeatDeps.signs]).toEqual([
      viewerApi,
      connectionApi,
      signs,
    ]);
    const { fetchAuthSession } = await import("aws-amplify/auth");
    vi.mocked(fetchAuthSession).mockResolvedValueOnce({ tokens: { accessToken: "renewed" } } as never);
    await expect(heartbeat.api.refreshTokens?.()).resolves.toBe(true);
    expect(fetchAuthSession).toHaveBeenCalledWith({ forceRefresh: true });
    expect(warn).toHaveBeenCalledWith("quit-protection listeners are unavailable outside the desktop shell");
    heartbeat.connectionId = "c-7";
    await expect(sessionEdits.fetchSessionEditContext("s-9")).resolves.toMatchObject({
      sessionId: "s-9",
      connectionId: "c-7",
      wasRecording: false,
    });
    expect(fetchSessionInfo).toHaveBeenCalledWith("s-9");
    expect(lifecycles.get("s-9").status.phase).toBe("idle");
  });

  it("hands the client's connection states to the registry", async () => {
    const { bootstrapControlWindow } = await load();
    const { registry } = await bootstrapControlWindow();
    for (const listener of fakes.hubListeners) {
      listener({ payload: { event: "ConnectionStateChange", data: { connectionState: "ConnectionDisrupted" } } });
    }
    expect(registry.connectionState).toBe("ConnectionDisrupted");
  });

  it("makes the open real-time connection prove itself when the page's network is back and on the roads' signs", async () => {
    const { bootstrapControlWindow, signs } = await load();
    const { registry } = await bootstrapControlWindow();
    registry.register("live-users-s1", "subscription OnSessionUsersUpdate", { sessionId: "s1" }, { next: vi.fn() });
    for (const listener of fakes.hubListeners) {
      listener({ payload: { event: "ConnectionStateChange", data: { connectionState: "Connected" } } });
    }
    window.dispatchEvent(new Event("online"));
    expect(fakes.sources.map(({ variables, closed }) => ({ variables, closed }))).toEqual([
      { variables: { sessionId: "s1" }, closed: false },
      { variables: { sessionId: "s1" }, closed: false },
    ]);
    fakes.sources[1].observer.next({ data: {} });
    expect(fakes.sources[1].closed).toBe(true);
    signs.lost("beat");
    expect(fakes.sources).toHaveLength(3);
    registry.unregisterAll();
  });

  it("on a region change resets the profile, signs out, drops the subscriptions and the client, and configures the new region", async () => {
    const { bootstrapControlWindow, regions, profile, auth } = await load();
    const { registry, tokenStorage } = await bootstrapControlWindow();
    registry.register("live-users-s1", "subscription OnSessionUsersUpdate", { sessionId: "s1" }, { next: vi.fn() });
    profile.profile = { name: "Ana" };
    const target = regions.availableRegions.find(({ code }) => code !== regions.currentRegionCode)!;
    fakes.steps.length = 0;
    await regions.changeRegion(target.code);
    expect(profile.profile).toBeNull();
    expect(fakes.steps).toEqual(["sign-out", `configure ${target.config.cognitoPoolId}`]);
    expect([registry.size, fakes.sources[0].closed]).toEqual([0, true]);
    expect(auth.isAuthenticated).toBe(false);
    expect(fakes.tokenProvider.authTokenStore.getKeyValueStorage()).toBe(tokenStorage);
    expect(regions.currentRegionCode).toBe(target.code);
    registry.register("live-users-s2", "subscription OnSessionUsersUpdate", { sessionId: "s2" }, { next: vi.fn() });
    expect(fakes.generateClient).toHaveBeenCalledTimes(2);
  });

  it("raises the translated alert naming the language when the service ends a caption subscription, and says when it is back", async () => {
    const { bootstrapControlWindow, alerts, host } = await load();
    const { registry } = await bootstrapControlWindow();
    host.transcribeLanguages = [{ code: "fr", name: "French" }];
    const messages = () => alerts.items.map(({ message }) => message.replace(/[\u2068\u2069]/g, ""));
    vi.useFakeTimers();
    try {
      registry.register(
        "overlay-lang-s1-fr",
        "subscription OnViewerTranslationUpdate",
        { sessionId: "s1", language: "fr" },
        { next: vi.fn() },
      );
      fakes.sources[0].observer.error?.({ errors: [{ message: "Connection failed: refused" }] });
      expect(messages()).toEqual(["Live captions for French disrupted — reconnecting…"]);
      await vi.advanceTimersByTimeAsync(6_000);
      const { variables } = fakes.sources[1];
      for (const listener of fakes.hubListeners)
        listener({ payload: { event: "Subscription ack", data: { variables } } });
      await Promise.resolve();
      expect(messages()).toEqual(["Live captions for French restored"]);
    } finally {
      vi.useRealTimers();
      registry.unregisterAll();
    }
  });
});
