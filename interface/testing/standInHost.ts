// A host of the local stand-in signed in the way the application signs in: the sign-in store over the identity
// configuration of the stand-in's first region, with its tokens in a credential store held in memory.
import type { HostStore } from "../src/live/host/hostStore";
import { AuthStore } from "../src/service/authStore";
import { configureIdentity } from "../src/service/identity";
import { KeychainKeyValueStorage } from "../src/service/keychainStorage";
import { config, control, identityGateway } from "./standIn";

/** The native credential store, as the keychain commands reach it. */
export function fakeKeychain() {
  const entries = new Map<string, string>();
  const invoke = async (command: string, args: Record<string, unknown> = {}) => {
    const key = String(args.key);
    if (command === "keychain_set") entries.set(key, String(args.value));
    else if (command === "keychain_remove") entries.delete(key);
    else if (command === "keychain_get") return entries.get(key) ?? null;
    return null;
  };
  return { entries, invoke };
}

/** One host's sign-in over one keychain. */
export function standInHost(identifier: string) {
  const home = Object.keys(config.regions)[0]!;
  const keychain = fakeKeychain();
  return {
    keychain,
    /** The app started anew over the same keychain: a new configuration and a new store. */
    signedInStore(options: ConstructorParameters<typeof AuthStore>[0] = {}): AuthStore {
      configureIdentity(config.regions[home], home, new KeychainKeyValueStorage(keychain.invoke));
      return new AuthStore({ gateway: identityGateway, ...options });
    },
    async signInByCode(store: AuthStore): Promise<void> {
      await store.initiateAuth(identifier);
      const { code } = await control<{ code: string }>(`/code?identifier=${encodeURIComponent(identifier)}`);
      await store.verifyOtp(code);
    },
  };
}

/** A session made at the host's first venue and started under `connectionId`: its id. */
export async function startedSession(hostStore: HostStore, connectionId: string, name: string): Promise<string> {
  const created = await hostStore.createSession({
    venueId: hostStore.venues[0].venueId,
    sessionName: name,
    inputLanguage: "en",
    sendTranscription: false,
    sendSummary: false,
    sendStats: false,
    shareWifi: false,
  });
  if (!created) throw new Error(`the stand-in made no session "${name}": ${hostStore.error}`);
  await hostStore.startSession(created.sessionId, connectionId);
  return created.sessionId;
}
