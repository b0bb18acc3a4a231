// Caption subscriptions with the real client library (Amplify 6.22.2) against the local stand-in of the
// service: a translation received, again after a drop, a start the service refused (for its sign-in tokens, or
// for a moment), and captions of every language back after a network reset (of both ends or of one) or blackhole.
import { beforeAll, describe, expect, it, onTestFinished, vi } from "vitest";
import { control, facades, tokenRefreshes } from "../../testing/standIn";
import { standInHost } from "../../testing/standInHost";
import { logger } from "../kernel/logger";
import { ConnectionSigns } from "./connectionSigns";
import { OnViewerTranslationUpdate } from "./graphqlDocuments";
import { amplifyHubListen, listenConnectionState, listenSubscriptionStarts } from "./graphqlClient";
import { adaptGraphqlSubscribe, createSubscriptionRegistry, subscriptionData } from "./subscriptionRegistry";

const identifier = "host@example.com";
const { signedInStore, signInByCode } = standInHost(identifier);

beforeAll(async () => {
  await control("/reset", "POST");
  await control("/hosts", "POST", { identifier });
});

describe("subscriptions", () => {
  interface LiveSubscription {
    id: string;
    field: string;
    variables: Record<string, unknown>;
  }
  const live = async () =>
    (await control<LiveSubscription[]>("/subscriptions")).filter(({ field }) => field === "onViewerTranslationUpdate");
  const translatedText = (message: unknown) =>
    (subscriptionData(message)?.onViewerTranslationUpdate as { translatedText?: string })?.translatedText;

  function registryOverAmplify(signs?: ConnectionSigns) {
    const store = signedInStore();
    const notice = () => ({ over: vi.fn(), withdraw: vi.fn() });
    const refusal = notice();
    const outage = notice();
    const onSubscriptionFailed = vi.fn(() => refusal);
    const onOutage = vi.fn(() => outage);
    const onSessionExpired = vi.fn();
    const sessionChecked = vi.fn();
    const registry = createSubscriptionRegistry({
      ensureValidSession: async (force) => {
        const valid = await store.ensureValidSession(force);
        sessionChecked(force, valid);
        return valid;
      },
      subscribe: adaptGraphqlSubscribe(facades.graphql.startSubscription, (started) =>
        listenSubscriptionStarts(amplifyHubListen, started),
      ),
      onSessionExpired,
      onSubscriptionFailed,
      onOutage,
      signs,
    });
    const stop = listenConnectionState(amplifyHubListen, (state) => registry.handleConnectionState(state));
    return { store, registry, stop, onSubscriptionFailed, onOutage, refusal, outage, onSessionExpired, sessionChecked };
  }

  it("receives a translation, and again after a drop with one live subscription per entry", async () => {
    const { store, registry, stop, onSessionExpired, sessionChecked } = registryOverAmplify();
    await signInByCode(store);
    facades.graphql.reset();
    const texts: unknown[] = [];
    registry.register(
      "overlay-lang-s1-fr",
      OnViewerTranslationUpdate,
      { sessionId: "s1", language: "fr" },
      {
        next: (message) => texts.push(translatedText(message)),
      },
    );
    await vi.waitFor(async () => expect(await live()).toHaveLength(1), { timeout: 10_000 });
    await control("/publish/translation", "POST", { sessionId: "s1", language: "fr", translatedText: "Bonjour" });
    await control("/publish/translation", "POST", { sessionId: "s1", language: "de", translatedText: "Hallo" });
    await vi.waitFor(() => expect(texts).toEqual(["Bonjour"]), { timeout: 5_000 });

    await control("/realtime/drop", "POST");
    await vi.waitFor(() => expect(registry.connectionState).not.toBe("Connected"), { timeout: 5_000 });
    await vi.waitFor(() => expect(registry.connectionState).toBe("Connected"), { timeout: 15_000 });
    // The registry's own pass follows the session check; publish until its new subscription has started.
    await vi.waitFor(() => expect(sessionChecked).toHaveBeenCalledWith(true, true), { timeout: 5_000 });
    const deliveries: number[] = [];
    await vi.waitFor(
      async () => {
        const { delivered } = await control<{ delivered: number }>("/publish/translation", "POST", {
          sessionId: "s1",
          language: "fr",
          translatedText: "Encore",
        });
        deliveries.push(delivered);
        expect(delivered).toBeGreaterThan(0);
      },
      { timeout: 10_000, interval: 200 },
    );
    expect(deliveries.at(-1)).toBe(1);
    expect((await live()).map(({ variables }) => variables)).toEqual([{ sessionId: "s1", language: "fr" }]);
    await vi.waitFor(() => expect(texts).toEqual(["Bonjour", "Encore"]), { timeout: 5_000 });
    expect(onSessionExpired).not.toHaveBeenCalled();

    registry.unregisterAll();
    stop();
    await vi.waitFor(async () => expect(await live()).toHaveLength(0), { timeout: 5_000 });
  });

  it("renews the sign-in tokens a start was refused for, and subscribes the entry with them, with no other request", async () => {
    const { store, registry, stop, sessionChecked, onSessionExpired } = registryOverAmplify();
    onTestFinished(() => {
      registry.unregisterAll();
      stop();
    });
    await signInByCode(store);
    const before = await tokenRefreshes();
    await control("/tokens/expire", "POST", { identifier });
    const errors: Error[] = [];
    const texts: unknown[] = [];
    registry.register(
      "overlay-lang-s3-fr",
      OnViewerTranslationUpdate,
      { sessionId: "s3", language: "fr" },
      { next: (message) => texts.push(translatedText(message)), error: (failure) => errors.push(failure) },
    );
    // "Unauthorized" for a start on an open connection, "Connection failed: UnauthorizedException…" for a new one.
    await vi.waitFor(() => expect(errors[0]?.message).toMatch(/Unauthorized/), { timeout: 5_000 });
    await vi.waitFor(() => expect(sessionChecked).toHaveBeenCalledWith(true, true), { timeout: 5_000 });
    expect(await tokenRefreshes()).toBe(before + 1);
    // The entry's retry alone comes after its first wait (5 s and its jitter).
    await vi.waitFor(async () => expect(await live()).toHaveLength(1), { timeout: 15_000 });
    await control("/publish/translation", "POST", { sessionId: "s3", language: "fr", translatedText: "Merci" });
    await vi.waitFor(() => expect(texts).toEqual(["Merci"]), { timeout: 5_000 });
    expect(onSessionExpired).not.toHaveBeenCalled();
    registry.unregisterAll();
    await vi.waitFor(async () => expect(await live()).toHaveLength(0), { timeout: 5_000 });
  });

  it("recovers a start the service refused, raising one alert, and tells it over once the service acknowledges the new one", async () => {
    const { store, registry, stop, onSubscriptionFailed, refusal } = registryOverAmplify();
    await signInByCode(store);
    await control("/realtime/refuse", "POST", { field: "onViewerTranslationUpdate", count: 1 });
    const texts: unknown[] = [];
    const errors: Error[] = [];
    registry.register(
      "overlay-lang-s2-fr",
      OnViewerTranslationUpdate,
      { sessionId: "s2", language: "fr" },
      {
        next: (message) => texts.push(subscriptionData(message)?.onViewerTranslationUpdate),
        error: (failure) => errors.push(failure),
      },
    );
    await vi.waitFor(
      () =>
        expect(onSubscriptionFailed).toHaveBeenCalledWith("overlay-lang-s2-fr", { sessionId: "s2", language: "fr" }),
      { timeout: 5_000 },
    );
    expect(errors[0]?.message).toMatch(/ServiceUnavailable/);
    expect(refusal.over).not.toHaveBeenCalled();
    await vi.waitFor(async () => expect(await live()).toHaveLength(1), { timeout: 12_000 });
    await vi.waitFor(() => expect(refusal.over).toHaveBeenCalledTimes(1), { timeout: 5_000 });
    await control("/publish/translation", "POST", { sessionId: "s2", language: "fr", translatedText: "Salut" });
    await vi.waitFor(() => expect(texts).toHaveLength(1), { timeout: 5_000 });
    expect(onSubscriptionFailed).toHaveBeenCalledTimes(1);
    registry.unregisterAll();
    stop();
  });

  // A reset that outlasts the client's own first round of connection attempts (5 s after the loss, for about
  // 6 s) and the registry's first retry, which comes with it; a blackhole in which a caption language comes into
  // use, whose start then waits for an answer.
  it.each([
    ["an 18 s reset", "reset", 18_000, []],
    ["a 40 s blackhole", "blackhole", 40_000, ["de"]],
  ])(
    "after %s, the host has been told once, captions of every language come back and the host is told so",
    async (_, fault, ms, addedDuring: string[]) => {
      const warned = vi.spyOn(logger, "warn").mockImplementation(() => undefined);
      const { store, registry, stop, onSubscriptionFailed, onOutage, outage } = registryOverAmplify();
      const texts: { language: string; text: unknown }[] = [];
      const subscribe = (language: string) =>
        registry.register(
          `overlay-lang-s4-${language}`,
          OnViewerTranslationUpdate,
          { sessionId: "s4", language },
          { next: (message) => texts.push({ language, text: translatedText(message) }) },
        );
      try {
        await signInByCode(store);
        facades.graphql.reset();
        subscribe("fr");
        await vi.waitFor(async () => expect(await live()).toHaveLength(1), { timeout: 10_000 });

        await control(`/network/${fault}`, "POST", { ms });
        addedDuring.forEach(subscribe);
        await vi.waitFor(async () => expect((await control("/network")).fault).toBeNull(), { timeout: ms + 5_000 });
        for (const language of ["fr", ...addedDuring]) {
          await vi.waitFor(
            async () => {
              await control("/publish/translation", "POST", { sessionId: "s4", language, translatedText: "Back" });
              expect(texts).toContainEqual({ language, text: "Back" });
            },
            { timeout: 30_000, interval: 500 },
          );
        }
        expect(onOutage).toHaveBeenCalledTimes(1);
        await vi.waitFor(() => expect(outage.over).toHaveBeenCalledTimes(1), { timeout: 5_000 });
        expect(onSubscriptionFailed).not.toHaveBeenCalled();
        expect(warned.mock.calls.map(([message]) => message)).toContain(
          "subscriptions: real-time connection disrupted",
        );
      } finally {
        await control("/network/restore", "POST");
        registry.unregisterAll();
        stop();
        warned.mockRestore();
      }
    },
    120_000,
  );

  // A reset that reaches one end of the connection only, as an access point that dropped its state does. With
  // the service's end reset, the client's socket looks healthy and hears nothing until the service's keep-alive
  // limit (300 s) runs out; a beat lost meanwhile is the sign that makes it prove itself.
  it.each([["service"], ["application"]])(
    "after a reset of the %s end, with a beat lost meanwhile, captions come back long before the keep-alive limit and the other roads hear the service answer",
    async (end) => {
      const warned = vi.spyOn(logger, "warn").mockImplementation(() => undefined);
      const signs = new ConnectionSigns();
      const back = vi.fn();
      signs.onBack(back);
      const { store, registry, stop } = registryOverAmplify(signs);
      const texts: unknown[] = [];
      try {
        await signInByCode(store);
        facades.graphql.reset();
        registry.register(
          "overlay-lang-s5-fr",
          OnViewerTranslationUpdate,
          { sessionId: "s5", language: "fr" },
          { next: (message) => texts.push(translatedText(message)) },
        );
        await vi.waitFor(
          async () => expect((await live()).filter(({ variables }) => variables.sessionId === "s5")).toHaveLength(1),
          { timeout: 10_000 },
        );

        await control("/network/reset", "POST", { ms: 8_000, end });
        signs.lost("beat");
        await vi.waitFor(async () => expect((await control("/network")).fault).toBeNull(), { timeout: 15_000 });
        await vi.waitFor(
          async () => {
            await control("/publish/translation", "POST", { sessionId: "s5", language: "fr", translatedText: "Back" });
            expect(texts).toContain("Back");
          },
          { timeout: 60_000, interval: 500 },
        );
        expect(back).toHaveBeenCalledWith("realtime");
      } finally {
        await control("/network/restore", "POST");
        registry.unregisterAll();
        stop();
        warned.mockRestore();
      }
    },
    120_000,
  );
});
