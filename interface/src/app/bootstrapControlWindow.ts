// The control window's start-up, run once per load of its page: token storage, sign-in for the current
// region, the brand theme, the service bindings, the tray's listeners, the subscription registry with the
// client's connection state and the connection signs (the page's network coming back among them), the live
// session, the overlay output, the live edits, what a region change does, and the sign-in check the control
// panel waits for. A failed step is logged and the sequence goes on, so the
// page never stays in the caption windows' palette or waits for good.
import { reaction } from "mobx";
import { createLiveGateway } from "../live/session/liveSessionWiring";
import { followHostDisplacement } from "../live/lifecycle/sessionLifecycle";
import { protectWhileHostingRecorded } from "../live/lifecycle/hostingProtection";
import {
  applicationOverlayServices,
  configureOverlayOrchestration,
} from "../overlay/orchestration/configureOverlayOrchestration";
import { startAuthCheck } from "../service/authStore";
import {
  amplifyHubListen,
  listenConnectionState,
  listenSubscriptionStarts,
  type GraphqlEndpoint,
} from "../service/graphqlClient";
import type { GraphqlFacades } from "../service/graphqlFacades";
import {
  configureIdentity,
  createIdentityGateway,
  createTokenRenewal,
  initIdentity,
  type IdentityGateway,
  type IdentityTokenRenewal,
} from "../service/identity";
import { stopRefusedDuplicateStarts } from "../service/duplicateStartStop";
import { createKeychainStorage } from "../service/keychainStorage";
import { memoryKeyValueStorage, type KeyValueStorage } from "../service/keyValueStorage";
import { migrateLegacyTokens } from "../service/legacyTokens";
import { MemoryFallbackStorage } from "../service/memoryFallbackStorage";
import { followSignInLoss } from "../service/signInLoss";
import { subscriptionAlerts } from "../service/subscriptionAlerts";
import {
  adaptGraphqlSubscribe,
  createSubscriptionRegistry,
  type SubscriptionRegistry,
} from "../service/subscriptionRegistry";
import { errorText } from "../kernel/errorText";
import { i18n } from "../kernel/i18n";
import { logger } from "../kernel/logger";
import { attachQuitProtectionListeners, notifySettingsRequested } from "../kernel/quitProtectionListeners";
import { applyBrandTheme } from "../kernel/theme";
import { onNetworkRegained } from "../kernel/timers";
import type { RootStore } from "./rootStore";

export interface ControlWindowServices {
  tokenStorage: KeyValueStorage;
  registry: SubscriptionRegistry;
}

/**
 * The credential-store token storage, which keeps the tokens in memory from the first command the store
 * refuses, or the page's in-memory storage when it cannot be created.
 */
async function tokenStorageOrMemory(): Promise<KeyValueStorage> {
  let storage: KeyValueStorage;
  try {
    storage = await createKeychainStorage();
  } catch (error) {
    logger.error("bootstrap: token storage unavailable; sign-in tokens kept in memory", { error: errorText(error) });
    return memoryKeyValueStorage;
  }
  return storage === memoryKeyValueStorage ? storage : new MemoryFallbackStorage(storage);
}

async function moveLegacyTokens(storage: KeyValueStorage): Promise<void> {
  try {
    await migrateLegacyTokens(storage);
  } catch (error) {
    logger.error("bootstrap: legacy sign-in tokens not moved", { error: errorText(error) });
  }
}

/** Sign-in for the current region; a refusal leaves the unconfigured gateway, so the check answers signed out. */
async function configureSignIn(
  { regions, auth }: RootStore,
  gateway: IdentityGateway,
  storage: KeyValueStorage,
  renewal: IdentityTokenRenewal,
): Promise<void> {
  try {
    await initIdentity({
      region: regions.currentRegion,
      awsRegion: regions.currentRegionCode,
      storage,
      configure: (region, code, storage) => configureIdentity(region, code, storage, renewal),
      gateway,
      setGateway: (gateway) => auth.setGateway(gateway),
    });
  } catch (error) {
    logger.error("bootstrap: sign-in configuration failed", {
      region: regions.currentRegionCode,
      error: errorText(error),
    });
  }
}

function createRegistry({ auth, alerts, host, signs }: RootStore, graphql: GraphqlEndpoint): SubscriptionRegistry {
  return createSubscriptionRegistry({
    ensureValidSession: (force) => auth.ensureValidSession(force),
    subscribe: adaptGraphqlSubscribe(graphql.startSubscription, (started) =>
      listenSubscriptionStarts(amplifyHubListen, started),
    ),
    onSessionExpired: auth.markSessionExpired,
    account: () => auth.user?.userId || null,
    signs,
    ...subscriptionAlerts({
      alerts,
      t: (key, values) => i18n.t(key, values),
      languages: () => host.transcribeLanguages,
    }),
  });
}

export async function bootstrapControlWindow(
  stores: RootStore,
  services: GraphqlFacades,
): Promise<ControlWindowServices> {
  const { regions, profile, host, heartbeat, liveWiring, overlays, auth, signs, quitProtection, hostingRecord } =
    stores;
  // First, before anything waits: the page that died took the shell's quit protection with it.
  protectWhileHostingRecorded(hostingRecord, (onFailure) => quitProtection.hold(onFailure));
  // Before the client library opens its first real-time connection.
  stopRefusedDuplicateStarts();
  applyBrandTheme();
  const tokenStorage = await tokenStorageOrMemory();
  await moveLegacyTokens(tokenStorage);
  // A renewal the network held gives way to a fresh one once another road hears the service again.
  const renewal = createTokenRenewal();
  signs.onBack(() => renewal.serviceAnswered());
  await configureSignIn(stores, createIdentityGateway(services.host), tokenStorage, renewal);

  regions.setRuntime({
    clear: () => {
      profile.reset();
      host.reset();
    },
  });
  void attachQuitProtectionListeners({ onOpenSettings: notifySettingsRequested });

  const registry = createRegistry(stores, services.graphql);
  listenConnectionState(amplifyHubListen, (state) => registry.handleConnectionState(state));
  followSignInLoss(amplifyHubListen, auth);
  // Entries paused by a lost sign-in wait for the account to sign in again.
  reaction(
    () => (auth.isAuthenticated ? (auth.user?.userId ?? null) : undefined),
    (account) => {
      if (account !== undefined) registry.signedIn(account || null);
    },
  );
  // The page's network back after a loss: connections made before it may have died unseen.
  onNetworkRegained(() => signs.lost("network"));

  liveWiring.configure({
    subscriptions: registry,
    api: createLiveGateway(services.host),
    getLatencyQuality: () => heartbeat.latencyQuality,
  });
  configureOverlayOrchestration(registry, applicationOverlayServices(stores, services.graphql));
  await overlays.hydrate();
  overlays.startListeningForWindowMoves();
  overlays.startSupervisingWindows((overlay) => stores.bridge.replay(overlay));
  followHostDisplacement(heartbeat, () => stores.lifecycles.owning());

  regions.setTransition({
    signOut: auth.signOut,
    onChange: async (region, code) => {
      registry.unregisterAll();
      services.graphql.reset();
      configureIdentity(region, code, tokenStorage, renewal);
    },
  });

  await startAuthCheck(auth);
  logger.info("bootstrap: sign-in check answered", { signedIn: auth.isAuthenticated });
  return { tokenStorage, registry };
}
