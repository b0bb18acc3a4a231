// Stand-ins of the root's live and overlay collaborators for the control panel's tests.
import { observable } from "mobx";
import { vi } from "vitest";
import type { TakeoverOutcome } from "../src/live/heartbeat/connectionHeartbeatStore";
import { QuitProtectionChain } from "../src/live/audio/quitProtectionChain";
import type { ControlPanelServices } from "../src/panel/controlPanelServices";
import type { Invoke } from "../src/panel/quit/quitCommands";
import type { HostLifecycleController } from "../src/panel/workspace/lifecycle";
import { fakeController, fakeWorkspaceServices } from "./fakeWorkspaceServices";

export function rootFakes() {
  const controllers = new Map<string, HostLifecycleController>();
  let requestQuit: () => void = () => undefined;
  const releases: ReturnType<typeof vi.fn>[] = [];
  const heartbeat = observable(
    {
      connectionId: null as string | null,
      currentConnectionId: null as string | null,
      heartbeatFailing: false,
      isDisplaced: false,
      displacedSessionId: null as string | null,
      initConnectionId: vi.fn(() => "c-new"),
      takeoverWaitSeconds: null as number | null,
      waitForTakeover: vi.fn<(sessionId: string, connectionId: string) => Promise<TakeoverOutcome>>(),
      awaitTakeoverConfirmation: vi.fn<
        (sessionId: string, connectionId: string, waitSeconds: number) => Promise<TakeoverOutcome>
      >(() => new Promise(() => undefined)),
      cancelTakeover: vi.fn(),
    },
    { initConnectionId: false, waitForTakeover: false, awaitTakeoverConfirmation: false, cancelTakeover: false },
  );
  const orchestration = { addOverlay: vi.fn(), removeOverlay: vi.fn(), teardownSession: vi.fn(async () => undefined) };
  const invoke = vi.fn<Invoke>(async () => null);
  const fakes = {
    heartbeat,
    lifecycles: {
      get: (sessionId: string) => {
        if (!controllers.has(sessionId)) controllers.set(sessionId, fakeController("idle", false, sessionId));
        return controllers.get(sessionId)!;
      },
      owning: () => [...controllers.values()].filter((controller) => controller.hasHostOwnership),
    },
    live: observable({
      elapsedMs: 0,
      latencyQuality: null,
      silenceDetected: false,
      isEndingSoon: false,
      isSessionTerminated: false,
      audienceUsers: [],
    }),
    hostViewer: observable(
      { join: vi.fn(async () => true), leave: vi.fn(async () => undefined), disconnected: false },
      { join: false, leave: false },
    ),
    workspace: fakeWorkspaceServices(),
    orchestrator: () => orchestration,
    bindForceDisconnect: vi.fn(() => {
      const release = vi.fn();
      releases.push(release);
      return release;
    }),
    forceDisconnectUser: vi.fn(async () => true),
    startSessionBinding: vi.fn(() => () => undefined),
    generateQr: vi.fn(async () => null),
    quit: {
      protection: new QuitProtectionChain(),
      events: async (handler: () => void) => {
        requestQuit = handler;
        return () => undefined;
      },
      invoke,
      hideWindow: vi.fn(async () => undefined),
    },
  } satisfies Partial<ControlPanelServices>;
  return Object.assign(fakes, {
    controllers,
    releases,
    orchestration,
    requestQuit: () => requestQuit(),
  });
}
