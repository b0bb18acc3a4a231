// Sign-in for a region: the library's configuration, its binding to the token storage, and the identity
// gateway, the interface's only road to the library's sign-in calls.
import { Amplify, type ResourcesConfig } from "aws-amplify";
import { confirmSignIn, fetchAuthSession, getCurrentUser, signIn, signOut } from "aws-amplify/auth";
import { cognitoUserPoolsTokenProvider, refreshAuthTokensWithoutDedupe } from "aws-amplify/auth/cognito";
import type { HostApi } from "./hostApi";
import { memoryKeyValueStorage, type KeyValueStorage } from "./keyValueStorage";
import type { RegionEntry } from "./regionConfig";
import { TokenRenewal } from "./tokenRenewal";

type LibraryRefresher = typeof refreshAuthTokensWithoutDedupe;

/** The library's renewal of the sign-in tokens, one at a time and within a request's time limit. */
export type IdentityTokenRenewal = TokenRenewal<Parameters<LibraryRefresher>[0], Awaited<ReturnType<LibraryRefresher>>>;

/** A token renewal over the library's own, made once for the page and kept through changes of region. */
export function createTokenRenewal(): IdentityTokenRenewal {
  return new TokenRenewal(refreshAuthTokensWithoutDedupe);
}

export interface SignedInUser {
  userId: string;
  username: string;
  /** The e-mail address or phone number the user signed in with, when the library kept it. */
  loginId?: string;
}

export interface IdentitySession {
  tokens?: { accessToken?: string; idToken?: string };
}

export interface SignInResult {
  isSignedIn: boolean;
  nextStep: { signInStep: string };
}

export interface UserCheck {
  userExists: boolean;
  hasPassword?: boolean;
}

export interface IdentityGateway {
  getCurrentUser(): Promise<SignedInUser>;
  fetchAuthSession(options?: { forceRefresh?: boolean }): Promise<IdentitySession>;
  signIn(identifier: string): Promise<unknown>;
  signInWithPassword(identifier: string, password: string): Promise<SignInResult>;
  confirmSignIn(code: string): Promise<SignInResult>;
  signOut(): Promise<void>;
  checkUserExists(identifier: string): Promise<UserCheck>;
}

export const NOT_BOUND_TEXT = "Amplify token provider is not bound to the keychain KeyValueStorage";
export const GATEWAY_NOT_CONFIGURED_TEXT = "Amplify gateway not configured";

/** What the service's sign-in handlers receive with a one-time-code sign-in. */
const SIGN_IN_METADATA = { origin: "velorin", appName: "Brevant" };

/**
 * The library's configuration for a region. A region entry's `userPoolEndpoint` (set only when a test build
 * points the regions at a local stand-in of the service) becomes the user pool's endpoint.
 */
export function buildIdentityConfig(region: RegionEntry, awsRegion: string): ResourcesConfig {
  const endpoint =
    typeof region.userPoolEndpoint === "string" && region.userPoolEndpoint ? region.userPoolEndpoint : undefined;
  return {
    Auth: {
      Cognito: {
        userPoolId: region.cognitoPoolId,
        userPoolClientId: region.cognitoClientId,
        loginWith: { email: true, phone: true },
        ...(endpoint ? { userPoolEndpoint: endpoint } : {}),
      },
    },
    API: {
      GraphQL: { endpoint: region.graphqlUrl, region: awsRegion, defaultAuthMode: "userPool", apiKey: region.apiKey },
    },
  };
}

/**
 * Configures the library for a region with its tokens in `storage`, renewed through `renewal`; fails when the
 * binding did not hold.
 */
export function configureIdentity(
  region: RegionEntry,
  awsRegion: string,
  storage: KeyValueStorage = memoryKeyValueStorage,
  renewal: IdentityTokenRenewal = createTokenRenewal(),
): void {
  const config = buildIdentityConfig(region, awsRegion);
  cognitoUserPoolsTokenProvider.setAuthConfig(config.Auth!);
  cognitoUserPoolsTokenProvider.setKeyValueStorage(storage);
  cognitoUserPoolsTokenProvider.tokenOrchestrator.setTokenRefresher(renewal.refresh);
  Amplify.configure(config, { Auth: { tokenProvider: cognitoUserPoolsTokenProvider } });
  if (cognitoUserPoolsTokenProvider.authTokenStore.getKeyValueStorage() !== storage) throw new Error(NOT_BOUND_TEXT);
}

export interface InitIdentityOptions {
  region: RegionEntry;
  awsRegion: string;
  storage: KeyValueStorage;
  configure: (region: RegionEntry, awsRegion: string, storage: KeyValueStorage) => void | Promise<void>;
  gateway: IdentityGateway;
  setGateway: (gateway: IdentityGateway) => void;
}

export async function initIdentity({
  region,
  awsRegion,
  storage,
  configure,
  gateway,
  setGateway,
}: InitIdentityOptions): Promise<void> {
  await configure(region, awsRegion, storage);
  setGateway(gateway);
}

/** The gateway over the library's sign-in calls; whether an account exists, the host's facade answers. */
export function createIdentityGateway(host: Pick<HostApi, "checkUserExists">): IdentityGateway {
  return {
    async getCurrentUser() {
      const { userId, username, signInDetails } = await getCurrentUser();
      return { userId, username, ...(signInDetails?.loginId ? { loginId: signInDetails.loginId } : {}) };
    },
    async fetchAuthSession(options = {}) {
      const { tokens } = await fetchAuthSession({ forceRefresh: options.forceRefresh });
      if (!tokens) return {};
      return { tokens: { accessToken: tokens.accessToken?.toString(), idToken: tokens.idToken?.toString() } };
    },
    signIn: (identifier) =>
      signIn({
        username: identifier,
        options: { authFlowType: "CUSTOM_WITHOUT_SRP", clientMetadata: SIGN_IN_METADATA },
      }),
    signInWithPassword: (identifier, password) =>
      signIn({ username: identifier, password, options: { authFlowType: "USER_PASSWORD_AUTH" } }),
    confirmSignIn: (code) => confirmSignIn({ challengeResponse: code }),
    signOut: () => signOut(),
    async checkUserExists(identifier) {
      const result = await host.checkUserExists(identifier);
      return {
        userExists: result?.userExists === true,
        ...(typeof result?.hasPassword === "boolean" ? { hasPassword: result.hasPassword } : {}),
      };
    },
  };
}

/** The gateway until sign-in is configured. */
export const unconfiguredGateway: IdentityGateway = {
  getCurrentUser: async () => Promise.reject(new Error(GATEWAY_NOT_CONFIGURED_TEXT)),
  fetchAuthSession: async () => Promise.reject(new Error(GATEWAY_NOT_CONFIGURED_TEXT)),
  signIn: async () => Promise.reject(new Error(GATEWAY_NOT_CONFIGURED_TEXT)),
  signInWithPassword: async () => Promise.reject(new Error(GATEWAY_NOT_CONFIGURED_TEXT)),
  confirmSignIn: async () => Promise.reject(new Error(GATEWAY_NOT_CONFIGURED_TEXT)),
  signOut: async () => undefined,
  checkUserExists: async () => ({ userExists: false }),
};
