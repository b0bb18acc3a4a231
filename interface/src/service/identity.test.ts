// Sign-in configuration and the identity gateway over fakes of the library.
import { beforeEach, describe, expect, it, vi } from "vitest";
import { MemoryKeyValueStorage, memoryKeyValueStorage } from "./keyValueStorage";
import type { RegionEntry } from "./regionConfig";

const { amplify, tokenProvider, auth, checkUserExists } = vi.hoisted(() => {
  let bound: unknown;
  const tokenProvider = {
    steps: [] as string[],
    rebinds: false,
    setAuthConfig: (config: unknown) => void tokenProvider.steps.push(`auth config ${JSON.stringify(config)}`),
    setKeyValueStorage: (storage: unknown) => {
      tokenProvider.steps.push("storage");
      bound = tokenProvider.rebinds ? {} : storage;
    },
    authTokenStore: { getKeyValueStorage: () => bound },
    tokenOrchestrator: {
      setTokenRefresher: (refresher: unknown) => {
        tokenProvider.steps.push("refresher");
        tokenProvider.refresher = refresher;
      },
    },
    refresher: undefined as unknown,
  };
  const amplify = { configure: vi.fn((..._args: unknown[]) => void tokenProvider.steps.push("configure")) };
  const auth = {
    signIn: vi.fn(async () => ({
      isSignedIn: false,
      nextStep: { signInStep: "CONFIRM_SIGN_IN_WITH_CUSTOM_CHALLENGE" },
    })),
    confirmSignIn: vi.fn(async () => ({ isSignedIn: true, nextStep: { signInStep: "DONE" } })),
    signOut: vi.fn(async () => undefined),
    getCurrentUser: vi.fn(async () => ({ userId: "sub", username: "host", signInDetails: {} })),
    fetchAuthSession: vi.fn(async (): Promise<{ tokens?: object }> => ({
      tokens: { accessToken: { toString: () => "a.b.c" }, idToken: { toString: () => "i.d.t" } },
    })),
  };
  return { amplify, tokenProvider, auth, checkUserExists: vi.fn() };
});
vi.mock("aws-amplify", () => ({ Amplify: amplify }));
vi.mock("aws-amplify/auth/cognito", () => ({
  cognitoUserPoolsTokenProvider: tokenProvider,
  refreshAuthTokensWithoutDedupe: vi.fn(),
}));
vi.mock("aws-amplify/auth", () => auth);

const { buildIdentityConfig, configureIdentity, createIdentityGateway, createTokenRenewal, initIdentity } =
  await import("./identity");
const identityGateway = createIdentityGateway({ checkUserExists });

const region: RegionEntry = {
  name: "Sydney",
  country: "au",
  graphqlUrl: "https://graphql.example/graphql",
  audioUrl: "https://audio.example",
  cognitoPoolId: "ap-southeast-2_abcdefghi",
  cognitoClientId: "clientid",
  apiKey: "da2-key",
};

beforeEach(() => {
  tokenProvider.steps.length = 0;
  tokenProvider.rebinds = false;
  vi.clearAllMocks();
});

describe("buildIdentityConfig", () => {
  it.each([
    ["without a user-pool endpoint", region, {}],
    ["with an empty one", { ...region, userPoolEndpoint: "" }, {}],
    [
      "with the stand-in's",
      { ...region, userPoolEndpoint: "https://localhost:4599" },
      { userPoolEndpoint: "https://localhost:4599" },
    ],
  ])("%s", (_, entry, endpoint) => {
    expect(buildIdentityConfig(entry, "ap-southeast-2")).toEqual({
      Auth: {
        Cognito: {
          userPoolId: "ap-southeast-2_abcdefghi",
          userPoolClientId: "clientid",
          loginWith: { email: true, phone: true },
          ...endpoint,
        },
      },
      API: {
        GraphQL: {
          endpoint: "https://graphql.example/graphql",
          region: "ap-southeast-2",
          defaultAuthMode: "userPool",
          apiKey: "da2-key",
        },
      },
    });
  });
});

describe("configureIdentity", () => {
  it("gives the token provider the Auth part, the storage and the renewal, then configures the library with that provider", () => {
    const storage = new MemoryKeyValueStorage();
    const renewal = createTokenRenewal();
    configureIdentity({ ...region, userPoolEndpoint: "https://localhost:4599" }, "ap-southeast-2", storage, renewal);
    const config = buildIdentityConfig({ ...region, userPoolEndpoint: "https://localhost:4599" }, "ap-southeast-2");
    expect(tokenProvider.steps).toEqual([
      `auth config ${JSON.stringify(config.Auth)}`,
      "storage",
      "refresher",
      "configure",
    ]);
    expect(tokenProvider.refresher).toBe(renewal.refresh);
    expect(amplify.configure).toHaveBeenCalledWith(config, { Auth: { tokenProvider } });
    expect(tokenProvider.authTokenStore.getKeyValueStorage()).toBe(storage);
  });

  it("binds the shared in-memory storage when given none", () => {
    configureIdentity(region, "ap-southeast-2");
    expect(tokenProvider.authTokenStore.getKeyValueStorage()).toBe(memoryKeyValueStorage);
  });

  it("fails when the token store does not use that very storage", () => {
    tokenProvider.rebinds = true;
    expect(() => configureIdentity(region, "ap-southeast-2", new MemoryKeyValueStorage())).toThrow(
      "Amplify token provider is not bound to the keychain KeyValueStorage",
    );
  });

  it("initIdentity binds the gateway only after the configuration went through", async () => {
    const setGateway = vi.fn();
    const storage = new MemoryKeyValueStorage();
    const refuse = vi.fn(() => {
      throw new Error("refused");
    });
    await expect(
      initIdentity({
        region,
        awsRegion: "ap-southeast-2",
        storage,
        configure: refuse,
        gateway: identityGateway,
        setGateway,
      }),
    ).rejects.toThrow("refused");
    expect(setGateway).not.toHaveBeenCalled();
    const configure = vi.fn();
    await initIdentity({
      region,
      awsRegion: "ap-southeast-2",
      storage,
      configure,
      gateway: identityGateway,
      setGateway,
    });
    expect(configure).toHaveBeenCalledWith(region, "ap-southeast-2", storage);
    expect(setGateway).toHaveBeenCalledWith(identityGateway);
  });
});

describe("identityGateway", () => {
  it("signs in by code with the custom flow and the service's metadata, and by password without metadata", async () => {
    await identityGateway.signIn("a@b.c");
    expect(auth.signIn).toHaveBeenCalledWith({
      username: "a@b.c",
      options: { authFlowType: "CUSTOM_WITHOUT_SRP", clientMetadata: { origin: "velorin", appName: "Brevant" } },
    });
    await identityGateway.signInWithPassword("a@b.c", "pw");
    expect(auth.signIn).toHaveBeenLastCalledWith({
      username: "a@b.c",
      password: "pw",
      options: { authFlowType: "USER_PASSWORD_AUTH" },
    });
    await identityGateway.confirmSignIn("123456");
    expect(auth.confirmSignIn).toHaveBeenCalledWith({ challengeResponse: "123456" });
    await identityGateway.signOut();
    expect(auth.signOut).toHaveBeenCalledWith();
  });

  it("answers the user and the session's tokens in their compact form", async () => {
    expect(await identityGateway.getCurrentUser()).toEqual({ userId: "sub", username: "host" });
    expect(await identityGateway.fetchAuthSession({ forceRefresh: true })).toEqual({
      tokens: { accessToken: "a.b.c", idToken: "i.d.t" },
    });
    expect(auth.fetchAuthSession).toHaveBeenCalledWith({ forceRefresh: true });
    auth.fetchAuthSession.mockResolvedValueOnce({});
    expect(await identityGateway.fetchAuthSession()).toEqual({});
  });

  it.each([
    [
      { success: true, userExists: true, hasPassword: false, message: "m" },
      { userExists: true, hasPassword: false },
    ],
    [{ userExists: true, hasPassword: null }, { userExists: true }],
    [{ userExists: "yes" }, { userExists: false }],
    [null, { userExists: false }],
  ])("checks the user: %j", async (answer, result) => {
    checkUserExists.mockResolvedValueOnce(answer);
    expect(await identityGateway.checkUserExists("a@b.c")).toEqual(result);
    expect(checkUserExists).toHaveBeenCalledWith("a@b.c");
  });
});
