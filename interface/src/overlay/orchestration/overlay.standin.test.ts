// The overlay output with the real client library (Amplify 6.22.2) against the local stand-in: the host monitor
// through the real GraphQL client and the viewer demand over it, and a translation published at the stand-in
// travelling through the real subscription registry to the overlay's window sender and the overlay server.
import { beforeAll, describe, expect, it, vi } from "vitest";
import { fakeEmitApi, fakeLog, fakeShellWindows } from "../../../testing/fakeShellWindows";
import { control, facades, signInHostByCode } from "../../../testing/standIn";
import { startedSession as startedSessionOf } from "../../../testing/standInHost";
import { HostStore } from "../../live/host/hostStore";
import type { AuthStore } from "../../service/authStore";
import { adaptGraphqlSubscribe, createSubscriptionRegistry } from "../../service/subscriptionRegistry";
import { orchestrationOverlays } from "./configureOverlayOrchestration";
import { createHostMonitorApi } from "../viewerDemand/hostMonitorApi";
import { legacyOverlayStorage } from "../windows/legacyOverlayStorage";
import { NativeWindowApi } from "../windows/nativeWindowApi";
import { obsCaptionOutput } from "../obsServer/obsCaptionOutput";
import { ObsServerStore } from "../obsServer/obsServerStore";
import { createOverlayOrchestration } from "./createOverlayOrchestration";
import { OverlaysStore } from "../windows/overlaysStore";
import { OverlayTranslationBridge } from "../windows/overlayTranslationBridge";
import { OverlayViewerDemand } from "../viewerDemand/overlayViewerDemand";

const identifier = "overlay-host@example.com";

interface GraphqlRecord {
  operation: string;
  variables: { input?: Record<string, unknown> } | null;
}
const records = async (operation: string, sessionId: string) =>
  (await control<GraphqlRecord[]>("/records?kind=graphql")).filter(
    (record) => record.operation === operation && record.variables?.input?.sessionId === sessionId,
  );

const hostStore = new HostStore({ api: facades.host, live: { applySessionStart: () => undefined } });
let auth: AuthStore;

const startedSession = (name: string) => startedSessionOf(hostStore, `host-${name}`, name);

beforeAll(async () => {
  auth = await signInHostByCode(identifier);
  await hostStore.fetchMyVenues();
});

describe("hostMonitorApi through the real client", () => {
  it("joins for overlays with the session as monitor set, beats, reads errors as GRAPHQL_ERROR and leaves", async () => {
    const sessionId = await startedSession("Monitor");
    const log = fakeLog();
    const api = createHostMonitorApi(facades.graphql.request, log);
    const scope = { sessionId, instanceId: "instance-1", monitorSetId: sessionId, connectionId: "conn-1" };
    await expect(api.sync(scope, [{ outputId: "de", language: "de" }], true)).resolves.toBe(true);
    expect((await records("JoinHostMonitor", sessionId))[0].variables?.input).toEqual({
      ...scope,
      entries: [{ outputId: "de", language: "de", purposes: ["OVERLAY"] }],
    });
    await expect(api.heartbeat(scope, [{ outputId: "de", language: "de" }])).resolves.toEqual({
      success: true,
      status: "OK",
    });
    await control("/host-monitor/next", "POST", {
      operation: "heartbeat",
      errorType: "ServiceUnavailable",
      message: "monitor down",
    });
    await expect(api.heartbeat(scope, [])).resolves.toEqual({ success: false, status: "GRAPHQL_ERROR" });
    expect(log.lines).toEqual([
      ["error", "hostMonitor: graphql operation returned errors", { message: "monitor down" }],
    ]);
    await expect(api.sync({ ...scope, connectionId: "unknown" }, [], false)).resolves.toBe(false);
    await expect(api.leave(scope)).resolves.toBe(true);
    expect(
      (await control<{ sessionId: string }[]>("/host-monitor")).filter((entry) => entry.sessionId === sessionId),
    ).toEqual([]);
  });

  it("lets the viewer demand join with both languages of one moment, beat, and leave with the last", async () => {
    const sessionId = await startedSession("Demand");
    const demand = new OverlayViewerDemand(createHostMonitorApi(facades.graphql.request, fakeLog()), {
      log: fakeLog(),
      onVisibilityRegained: () => () => undefined,
    });
    await Promise.all([demand.ensure(sessionId, "fr"), demand.ensure(sessionId, "de")]);
    const [registration] = (
      await control<{ sessionId: string; entries: { language: string }[]; heartbeats: number }[]>("/host-monitor")
    ).filter((entry) => entry.sessionId === sessionId);
    expect(registration.entries.map(({ language }) => language)).toEqual(["fr", "de"]);
    await vi.waitFor(async () => expect(await records("HostMonitorHeartbeat", sessionId)).toHaveLength(1));
    await demand.release(sessionId, "fr");
    await demand.release(sessionId, "de");
    expect((await records("JoinHostMonitor", sessionId)).length).toBe(1);
    expect((await records("UpdateHostMonitor", sessionId)).length).toBe(1);
    expect((await records("LeaveHostMonitor", sessionId)).length).toBe(1);
  });
});

describe("a translation published at the stand-in", () => {
  it("reaches the overlay's window and one overlay-server frame through the real registry", async () => {
    const sessionId = await startedSession("Captions");
    const registry = createSubscriptionRegistry({
      ensureValidSession: auth.ensureValidSession,
      subscribe: adaptGraphqlSubscribe(facades.graphql.startSubscription),
      onSessionExpired: () => undefined,
    });
    const windows = fakeShellWindows();
    const emit = fakeEmitApi();
    const log = fakeLog();
    const store = new OverlaysStore({
      storage: legacyOverlayStorage(null),
      windowApi: new NativeWindowApi(windows.shell, log),
      emitApi: emit,
      windowMoveListener: () => () => undefined,
      desktop: () => ({ area: { x: 0, y: 0, width: 1920, height: 1080 }, controlWindow: null }),
      log,
    });
    const frames: Record<string, unknown>[] = [];
    const obs = new ObsServerStore({
      storage: null,
      invoke: async (command, args) =>
        void (command === "obs_publish_frame" && frames.push(args!.frame as Record<string, unknown>)),
    });
    const orchestration = createOverlayOrchestration({
      registry,
      overlays: orchestrationOverlays(store),
      log,
    });
    orchestration.registerOutput(new OverlayTranslationBridge(store, emit));
    orchestration.registerOutput(obsCaptionOutput(obs));
    const { overlayId } = await orchestration.addOverlay(sessionId, "de");
    await vi.waitFor(
      async () => {
        const live =
          await control<{ field: string; variables: { sessionId?: string; language?: string } }[]>("/subscriptions");
        expect(live.filter(({ variables }) => variables.sessionId === sessionId)).toEqual([
          expect.objectContaining({ field: "onViewerTranslationUpdate", variables: { sessionId, language: "de" } }),
        ]);
      },
      { timeout: 10_000 },
    );

    const published = await control<{ delivered: number }>("/publish/translation", "POST", {
      sessionId,
      language: "de",
      translatedText: "Guten Morgen",
      originalText: "Good morning",
      targetLanguage: "de",
      resultId: "r-1",
    });
    expect(published.delivered).toBe(1);
    await vi.waitFor(
      () => expect(emit.sent.filter(({ event }) => event === `overlay-translation:${overlayId}`)).toHaveLength(1),
      { timeout: 10_000 },
    );
    const [sent] = emit.sent.filter(({ event }) => event.startsWith("overlay-translation:"));
    expect(sent).toMatchObject({
      label: `ov-${sessionId}-${overlayId}`,
      payload: { sessionId, resultId: "r-1", translatedText: "Guten Morgen", targetLanguage: "de" },
    });
    const translations = frames.filter((frame) => frame.type === "translation");
    expect(translations).toEqual([
      expect.objectContaining({
        tabId: obs.obsTabId,
        overlayId,
        sessionId,
        type: "translation",
        resultId: "r-1",
        translatedText: "Guten Morgen",
      }),
    ]);

    await orchestration.removeOverlay(overlayId);
    await vi.waitFor(
      async () =>
        expect(
          (await control<{ variables: { sessionId?: string } }[]>("/subscriptions")).filter(
            ({ variables }) => variables.sessionId === sessionId,
          ),
        ).toEqual([]),
      { timeout: 10_000 },
    );
  });
});
