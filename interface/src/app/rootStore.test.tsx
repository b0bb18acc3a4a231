// The root hands a store given to it to everything that works with that store: the siblings it makes, the
// control panel's services and schedules, and the test hooks.
import { act, fireEvent, render, screen } from "@testing-library/react";
import { runInAction } from "mobx";
import { afterEach, describe, expect, it, vi } from "vitest";
import { ConnectionHeartbeatStore } from "../live/heartbeat/connectionHeartbeatStore";
import { HostStore } from "../live/host/hostStore";
import { HOSTING_RECORD_KEY } from "../live/lifecycle/hostingRecord";
import { LiveSessionStore } from "../live/session/liveSessionStore";
import { AlertsStore } from "../service/alertsStore";
import { createGraphqlFacades } from "../service/graphqlFacades";
import { createSessionDeadline } from "../schedules/sessionDeadline";
import { fakeHostGateway } from "../../testing/fakeHostGateway";
import "../../testing/componentTestSetup";
import { testRootStore } from "../../testing/testRootStore";
import { controlPanelServices } from "./panelServices";
import { installTestHooks } from "./testHooks";

const capture = vi.hoisted(() => ({
  sampleRate: 48_000,
  start: async () => ({ usedFallback: false }),
  switchDevice: async () => true,
  onInputEnded: () => () => undefined,
  stop: () => undefined,
}));
vi.mock("../live/audio/captureGraph", async (original) => ({
  ...(await original<typeof import("../live/audio/captureGraph")>()),
  startCaptureGraph: async () => capture,
}));
vi.mock("../kernel/commands", async (original) => ({
  ...(await original<typeof import("../kernel/commands")>()),
  listen: async () => () => undefined,
}));

afterEach(() => {
  vi.restoreAllMocks();
  delete window.__BREVANT_TEST__;
  sessionStorage.clear();
});

/** Stores of their own, each unlike the one the root would make. */
function givenStores() {
  const fake = fakeHostGateway();
  fake.gateway.startSession.mockRejectedValue(new Error("held by another computer"));
  const live = new LiveSessionStore();
  const host = new HostStore({ api: fake.gateway, live });
  const heartbeat = new ConnectionHeartbeatStore({ randomUUID: () => "c-given" });
  const recorded = { sessionId: "s-0", connectionId: "c-0" };
  const hostingRecord = { read: () => recorded, remember: vi.fn(), forget: vi.fn() };
  return { fake, given: { live, host, heartbeat, hostingRecord, alerts: new AlertsStore() } };
}

describe("the root store", { timeout: 30_000 }, () => {
  it("makes its stores anew for each root, and the panel's services once per root", () => {
    const stores = testRootStore();
    expect(controlPanelServices(stores)).toBe(controlPanelServices(stores));
    expect(testRootStore().host).not.toBe(stores.host);
  });

  it("hands the connection's signs to both heartbeats", async () => {
    const stores = testRootStore();
    const lost = vi.fn();
    stores.signs.onLost(lost);
    // The host's heartbeat beats over the unbound gateway, the viewer's over one the service does not answer.
    stores.heartbeat.startHeartbeat("s-1", "c-1", "HOST");
    stores.hostViewer.api = { join: async () => true, leave: async () => true };
    stores.hostViewer.heartbeatDeps.api = {
      heartbeat: async () => Promise.reject(new Error("offline")),
      reportLatency: async () => true,
    };
    await stores.hostViewer.join("s-2", "fr");
    await vi.waitFor(() =>
      expect(lost.mock.calls).toEqual([
        ["beat", "refused"],
        ["beat", "refused"],
      ]),
    );
    stores.heartbeat.stopHeartbeat();
    await stores.hostViewer.leave();
  });

  it("hands a store given to it to the siblings it makes", async () => {
    const applySessionStart = vi.fn();
    const stores = testRootStore({ live: { applySessionStart } as unknown as LiveSessionStore });
    const fake = fakeHostGateway();
    fake.gateway.startSession.mockResolvedValue({ sessionId: "s-1", sessionStatus: "ACTIVE", startedAt: 5 });
    runInAction(() => (stores.host.api = fake.gateway));
    await stores.host.startSession("s-1", "c-1");
    expect(applySessionStart).toHaveBeenCalledWith(5, "s-1");
  });

  it("hands a store given to it to the session lifecycles, the panel's services, the schedules and the test hooks", async () => {
    const { fake, given } = givenStores();
    const facades = createGraphqlFacades();
    vi.spyOn(facades.host, "fetchSessionInfo").mockResolvedValue(null);
    const stores = testRootStore(given, facades);
    for (const name of ["live", "host", "heartbeat", "alerts"] as const) expect(stores[name]).toBe(given[name]);

    await stores.lifecycles.get("s-1").goLive("s-1");
    expect(fake.gateway.startSession).toHaveBeenCalledWith("s-1", "c-given");
    expect(stores.lifecycles.get("s-1").status.detail).toBe("Start failed: held by another computer");

    const services = controlPanelServices(stores);
    for (const name of ["live", "host", "heartbeat", "alerts"] as const) expect(services[name]).toBe(given[name]);
    expect(services.lifecycles).toBe(stores.lifecycles);
    expect(services.recordedHosting?.()).toEqual({ sessionId: "s-0", connectionId: "c-0" });

    const DeadlineWarning = services.schedules!.DeadlineWarning!;
    const scope = { environment: "prod", region: "eu", userId: "host-1" };
    stores.deadlines.track(
      createSessionDeadline({ sessionId: "s-1", sessionName: "Evening" }, scope, Date.now() + 60_000),
    );
    render(<DeadlineWarning />);
    act(() => stores.deadlines.openWarning("s-1"));
    fireEvent.click(screen.getByRole("button", { name: "+15 min" }));
    expect(given.alerts.items.map(({ message }) => message)).toEqual([expect.stringMatching(/^Evening now closes at/)]);

    installTestHooks(stores);
    const hooks = window.__BREVANT_TEST__!;
    for (const name of ["live", "host", "heartbeat"] as const) expect(hooks.stores[name]).toBe(given[name]);
    expect(hooks.getLifecycleController("s-1")).toBe(stores.lifecycles.get("s-1"));
  });

  it("hands the hosting recovery a displacement that marks the given heartbeat, called apart from it", async () => {
    sessionStorage.setItem(HOSTING_RECORD_KEY, JSON.stringify({ sessionId: "s-1", connectionId: "c-before" }));
    // Kept by its own fields, as a store that does not bind its methods keeps them.
    const heartbeat = {
      isDisplaced: false,
      displacedSessionId: null as string | null,
      markDisplaced(sessionId: string) {
        this.isDisplaced = true;
        this.displacedSessionId = sessionId;
      },
      api: { getMyHostConnection: async () => ({ sessionStatus: "ACTIVE", hostConnectionId: "c-elsewhere" }) },
    };
    const stores = testRootStore({ heartbeat: heartbeat as unknown as ConnectionHeartbeatStore });
    runInAction(() => (stores.auth.isAuthenticated = true));
    const stop = controlPanelServices(stores).recoverHosting!(vi.fn(), vi.fn());
    await vi.waitFor(() => expect(heartbeat).toMatchObject({ isDisplaced: true, displacedSessionId: "s-1" }));
    stop();
  });
});
