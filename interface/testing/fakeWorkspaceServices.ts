// Stand-ins of the workspace's collaborators for the control panel's tests.
import { observable, runInAction } from "mobx";
import { vi } from "vitest";
import { FakeLayouts, FakeOverlays, fakeObsServer } from "./fakeOverlayStores";
import type { HostLifecycleController, LifecyclePhase } from "../src/panel/workspace/lifecycle";
import type { WorkspaceServices } from "../src/panel/workspace/workspaceServices";

const OPERATIONS = [
  "goLive",
  "resumeActiveSession",
  "retryAudio",
  "retryRelease",
  "stopRecording",
  "exitSession",
  "endSession",
  "leaveForAnotherAccount",
  "switchInputDevice",
  "cancelPendingStart",
] as const;

export function fakeController(
  phase: LifecyclePhase = "idle",
  owning = false,
  sessionId = "s1",
): HostLifecycleController {
  const controller: HostLifecycleController = observable(
    {
      status: { phase, sessionId, detail: null as string | null, busy: false, reconnecting: false },
      hasHostOwnership: owning,
      audioAutoRetry: null,
      goLive: vi.fn(async () => undefined),
      resumeActiveSession: vi.fn(async () => undefined),
      retryAudio: vi.fn(async () => undefined),
      retryRelease: vi.fn(async () => undefined),
      stopRecording: vi.fn(async () => undefined),
      exitSession: vi.fn(async () => undefined),
      endSession: vi.fn(async () => undefined),
      leaveForAnotherAccount: vi.fn(async () => undefined),
      switchInputDevice: vi.fn(async () => "switched" as const),
      cancelPendingStart: vi.fn(),
    },
    Object.fromEntries(OPERATIONS.map((name) => [name, false])),
  );
  return controller;
}

export function setPhase(
  controller: HostLifecycleController,
  phase: LifecyclePhase,
  owning = controller.hasHostOwnership,
): void {
  runInAction(() => {
    controller.status.phase = phase;
    controller.hasHostOwnership = owning;
  });
}

export function fakeWorkspaceServices(over: Partial<WorkspaceServices> = {}): WorkspaceServices {
  return {
    overlays: new FakeOverlays(),
    obsServer: fakeObsServer(),
    layouts: new FakeLayouts(),
    bridge: { startDemo: vi.fn(), stopDemo: vi.fn() },
    regions: {
      environment: "prod",
      currentRegionCode: "eu",
      currentRegion: { frontendUrl: "https://app.example/", country: "br" },
    },
    profile: { profile: { cognitoUsername: "ana" } },
    fetchSessionEditContext: vi.fn(async () => null),
    runSessionEdit: vi.fn(async () => ({ ok: true as const })),
    copyToClipboard: vi.fn(async () => undefined),
    mic: {
      queryMicPermission: async () => "denied",
      enumerateDevices: async () => [],
      addDeviceChangeListener: () => () => undefined,
    },
    ...over,
  };
}

export function fakeWorkspaceHost(
  sessions = [{ sessionId: "s1", sessionName: "Sunday", sessionStatus: "ACTIVE", venueId: "v1" }],
) {
  return observable(
    {
      hostedSessions: sessions,
      createdSession: null,
      venueContextTemplates: [],
      defaultContextTemplates: [],
      contextProcessing: false,
      processContextDocument: vi.fn(async () => null),
      fetchContextTemplates: vi.fn(async () => undefined),
    },
    { processContextDocument: false, fetchContextTemplates: false },
  );
}
