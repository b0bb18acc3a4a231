// What the tests that run the real client library against a local stand-in of the service share: the file's own
// stand-in, started for it and stopped after it, so that files run beside each other and a file may reset
// its stand-in; its addresses, the shipped region table pointed at it, its control endpoint, the service's facades
// and sign-in gateway as the application makes them, and a host signed in by code.
import { afterAll, inject } from "vitest";
import { pointAtStandIn } from "../buildtime/regionTable";
import shipped from "../../config/regions/regions.json";
import {
  audioSocketFactory,
  type AudioPipelineDeps,
  type AudioSocketOptions,
} from "../src/live/audio/audioSocketPipeline";
import { AuthStore } from "../src/service/authStore";
import { createGraphqlFacades } from "../src/service/graphqlFacades";
import { configureIdentity, createIdentityGateway } from "../src/service/identity";
import { MemoryKeyValueStorage } from "../src/service/keyValueStorage";
import { parseRegionConfig, type RegionConfig } from "../src/service/regionConfig";
import type { StandInCertificate } from "./standInGlobalSetup";

const STAND_IN_MODULE = new URL("../../tests/service/index.mjs", import.meta.url).href;
const { startStandIn } = (await import(STAND_IN_MODULE)) as {
  startStandIn(options: {
    port: number;
    certificate: StandInCertificate;
  }): Promise<{ origin: string; controlUrl: string; stop(): Promise<unknown> }>;
};
const standIn = await startStandIn({ port: 0, certificate: inject("standInCertificate") });
afterAll(() => standIn.stop());

/**
 * The service's facades over one GraphQL client, made as the control window's root makes them: refused tokens
 * are renewed through a sign-in store over the library's sign-in, as the application's is.
 */
export const facades = createGraphqlFacades(() => renewalStore.ensureValidSession(true));
/** The sign-in gateway over them, as the start-up makes it. */
export const identityGateway = createIdentityGateway(facades.host);
const renewalStore = new AuthStore({ gateway: identityGateway });

export const origin = standIn.origin;
const controlUrl = standIn.controlUrl;
export const config = parseRegionConfig(pointAtStandIn(shipped as never, origin), "prod") as RegionConfig;

/** One call to the stand-in's control endpoint, failing with its status and body unless it succeeds. */
export async function control<T = Record<string, unknown>>(path: string, method = "GET", body?: unknown): Promise<T> {
  const response = await fetch(`${controlUrl}${path}`, {
    method,
    headers: { "content-type": "application/json" },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  if (!response.ok) throw new Error(`control ${method} ${path}: ${response.status} ${await response.text()}`);
  return (await response.json()) as T;
}

/** How many token refreshes the stand-in's sign-in pool has answered so far. */
export async function tokenRefreshes(): Promise<number> {
  const records = await control<{ operation: string }[]>("/records?kind=cognito");
  return records.filter(({ operation }) => /Refresh/.test(operation)).length;
}

/**
 * Adds a host to the stand-in and signs it in by the code the stand-in sent, in the first region; the library
 * keeps the tokens in `storage`.
 */
export async function signInHostByCode(
  identifier: string,
  storage: MemoryKeyValueStorage = new MemoryKeyValueStorage(),
): Promise<AuthStore> {
  await control("/hosts", "POST", { identifier });
  return signInByCode(identifier, storage);
}

/** Signs a host the stand-in has in by the code it sent, in the first region, with the tokens in `storage`. */
export async function signInByCode(identifier: string, storage: MemoryKeyValueStorage): Promise<AuthStore> {
  const [home] = Object.keys(config.regions);
  configureIdentity(config.regions[home], home, storage);
  const auth = new AuthStore({ gateway: identityGateway });
  await auth.initiateAuth(identifier);
  const { code } = await control<{ code: string }>(`/code?identifier=${encodeURIComponent(identifier)}`);
  await auth.verifyOtp(code);
  return auth;
}

/**
 * Cuts this process off the stand-in as a lost network does: every request to it fails the way fetch fails
 * offline, while the control endpoint stays reachable. Answers the function that brings the network back.
 */
export function goOffline(): () => void {
  const online = globalThis.fetch;
  globalThis.fetch = (async (input: string | URL | Request, init?: RequestInit) => {
    const url = typeof input === "string" ? input : input instanceof URL ? input.href : input.url;
    if (url.startsWith(origin)) throw new TypeError("fetch failed");
    return online(input, init);
  }) as typeof fetch;
  return () => {
    globalThis.fetch = online;
  };
}

/** The audio client with other connection settings than the application's, which the pipeline's type pins. */
const audioSocketWith =
  (settings: { timeout?: number; reconnectionDelay: number; reconnectionDelayMax: number }) =>
  (url: string, options: AudioSocketOptions) =>
    audioSocketFactory(url, { ...options, ...settings } as unknown as AudioSocketOptions);

/**
 * The audio client's reconnection in miniature: each attempt waits 2 s for its connection, 0.5 to 1 s apart,
 * and the ready time is 0.5 s, so an attempt that waits out its connection lasts longer than the ready time,
 * as the client's 20 s do beside the 10 s.
 */
export const miniatureAudioReconnection: Pick<AudioPipelineDeps, "readyTimeoutMs" | "socketFactory"> = {
  readyTimeoutMs: 500,
  socketFactory: audioSocketWith({ timeout: 2_000, reconnectionDelay: 1_000, reconnectionDelayMax: 1_000 }),
};

/** The audio client's attempts 50 to 100 ms apart instead of its back-off of 1 to 6 s, with its own count. */
export const QUICK_RECONNECTION_MS = 100;
export const quickAudioReconnection: Pick<AudioPipelineDeps, "socketFactory"> = {
  socketFactory: audioSocketWith({
    reconnectionDelay: QUICK_RECONNECTION_MS,
    reconnectionDelayMax: QUICK_RECONNECTION_MS,
  }),
};
