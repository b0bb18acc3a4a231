// A test page of the interface's service modules, never shipped: the browser test drives sign-in and one
// registry subscription through `window.serviceAccess`.
import { AuthStore } from "../../../interface/src/service/authStore";
import { OnViewerTranslationUpdate } from "../../../interface/src/service/graphqlDocuments";
import {
  amplifyHubListen,
  listenConnectionState,
} from "../../../interface/src/service/graphqlClient";
import { createGraphqlFacades } from "../../../interface/src/service/graphqlFacades";
import {
  configureIdentity,
  createIdentityGateway,
} from "../../../interface/src/service/identity";
import { MemoryKeyValueStorage } from "../../../interface/src/service/keyValueStorage";
import type { RegionEntry } from "../../../interface/src/service/regionConfig";
import {
  adaptGraphqlSubscribe,
  createSubscriptionRegistry,
  subscriptionData,
} from "../../../interface/src/service/subscriptionRegistry";

const { graphql, host } = createGraphqlFacades();
const auth = new AuthStore({ gateway: createIdentityGateway(host) });
const translations: string[] = [];
const alerts: string[] = [];
let sessionChecks = 0;
const registry = createSubscriptionRegistry({
  ensureValidSession: async (force) => {
    const valid = await auth.ensureValidSession(force);
    sessionChecks += 1;
    return valid;
  },
  subscribe: adaptGraphqlSubscribe(graphql.startSubscription),
  onSessionExpired: auth.markSessionExpired,
  onSubscriptionFailed: (id) => void alerts.push(id),
});
listenConnectionState(amplifyHubListen, (state) =>
  registry.handleConnectionState(state),
);

const state = () => ({
  isAuthenticated: auth.isAuthenticated,
  nextChallenge: auth.nextChallenge,
  error: auth.error,
  connectionState: registry.connectionState,
  translations: [...translations],
  alerts: [...alerts],
  sessionChecks,
});

Object.assign(window, {
  serviceAccess: {
    configure(region: RegionEntry, code: string) {
      configureIdentity(region, code, new MemoryKeyValueStorage());
    },
    async initiateAuth(identifier: string) {
      await auth.initiateAuth(identifier);
      return state();
    },
    async verifyOtp(code: string) {
      await auth.verifyOtp(code);
      return state();
    },
    follow(sessionId: string, language: string) {
      registry.register(
        `overlay-lang-${sessionId}-${language}`,
        OnViewerTranslationUpdate,
        { sessionId, language },
        {
          next: (message) => {
            const event = subscriptionData(message)
              ?.onViewerTranslationUpdate as
              { translatedText?: string } | undefined;
            translations.push(event?.translatedText ?? "");
          },
        },
      );
    },
    state,
  },
});
document.body.dataset.ready = "true";
