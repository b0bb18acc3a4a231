import { afterEach, describe, expect, it, vi } from "vitest";
import { ClockFormatStore } from "../clock/clockFormatStore";
import { logger } from "../kernel/logger";
import { ANOTHER_SESSION_MESSAGE, fireSchedule, overlayLayoutApplier, type ScheduleFireDeps } from "./fireSchedule";
import { BERLIN, berlin, schedule, SUNDAY } from "../../testing/scheduleFixtures";

// Session names expand their date tags in the web view's own zone.
process.env.TZ = BERLIN;

afterEach(() => vi.restoreAllMocks());

const venue = { venueId: "v1", venueName: "Main Hall", wifiNetworkName: "Hall", wifiPassword: "pw" };
const mic = { deviceId: "mic-1", stableId: "group:g", label: "USB", groupId: "g" };
const NOW = new Date(berlin(SUNDAY, "10:00:30"));

function deps(overrides: Partial<ScheduleFireDeps> = {}): ScheduleFireDeps {
  return {
    clock: new ClockFormatStore(),
    findVenue: (id) => (id === "v1" ? venue : undefined),
    hasActiveSessionForVenue: () => false,
    hasLocalSession: () => false,
    listAudioInputs: async () => [mic],
    createSession: vi.fn(async (input) => ({
      sessionId: "sess-1",
      sessionName: input.sessionName,
      venueId: input.venueId,
    })),
    getCreateError: () => "",
    persistResolvedInputDevice: vi.fn(),
    applyOverlayLayout: vi.fn(async () => undefined),
    ...overrides,
  };
}

describe("fireSchedule", () => {
  it("creates the session with the expanded name and the venue's Wi-Fi, keeps the microphone and applies the layout", async () => {
    const d = deps();
    const result = await fireSchedule(
      schedule({ nameTemplate: "Service {date} at {venue}", overlayLayoutId: "lay-1" }),
      d,
      NOW,
    );
    expect(result).toEqual({
      outcome: "started",
      session: { sessionId: "sess-1", sessionName: "Service 2025-06-01 at Main Hall", venueId: "v1" },
    });
    expect(d.createSession).toHaveBeenCalledWith(
      expect.objectContaining({
        venueId: "v1",
        sessionName: "Service 2025-06-01 at Main Hall",
        wifiNetworkName: "Hall",
        wifiPassword: "pw",
      }),
    );
    expect(d.persistResolvedInputDevice).toHaveBeenCalledWith("mic-1");
    expect(d.applyOverlayLayout).toHaveBeenCalledWith("lay-1", "sess-1");
  });

  it.each([
    ["no venue id", { venueId: "" }, {}, "error", "Schedule has no venue"],
    ["an unknown venue", { venueId: "gone" }, {}, "error", "Venue not found"],
    [
      "an active session at the venue",
      {},
      { hasActiveSessionForVenue: () => true },
      "skipped",
      "Venue already has an active session",
    ],
    ["a local session", {}, { hasLocalSession: () => true }, "skipped", ANOTHER_SESSION_MESSAGE],
    ["a draft without a language", { draft: undefined }, {}, "error", "Choose a source language"],
    ["a name that expands to nothing", { nameTemplate: "  ", name: "" }, {}, "error", "Session name is required"],
    ["no microphone", {}, { listAudioInputs: async () => [] }, "error", "No microphone is available on this device"],
    [
      "a missing microphone without fallback",
      { draft: { ...schedule().draft!, inputDeviceId: "other", inputDeviceFallback: false } },
      {},
      "error",
      "The selected microphone is not available",
    ],
    [
      "a refused creation",
      {},
      { createSession: async () => null, getCreateError: () => "Quota reached" },
      "error",
      "Quota reached",
    ],
    [
      "a creation without an error text",
      {},
      { createSession: async () => null, getCreateError: undefined },
      "error",
      "Failed to create session",
    ],
  ])("%s: %s", async (_name, scheduleExtra, depsExtra, outcome, reason) => {
    const d = deps(depsExtra as Partial<ScheduleFireDeps>);
    expect(await fireSchedule(schedule(scheduleExtra), d, NOW)).toEqual({ outcome, reason });
    expect(d.applyOverlayLayout).not.toHaveBeenCalled();
  });

  it("only warns when keeping the microphone or applying the layout fails", async () => {
    const warn = vi.spyOn(logger, "warn").mockImplementation(() => undefined);
    const d = deps({
      persistResolvedInputDevice: () => {
        throw new Error("storage full");
      },
      applyOverlayLayout: async () => {
        throw new Error("window refused");
      },
    });
    const result = await fireSchedule(schedule({ overlayLayoutId: "lay-1" }), d, NOW);
    expect(result.outcome).toBe("started");
    expect(warn).toHaveBeenCalledWith("fireSchedule: persisting the resolved input device failed", {
      scheduleId: "s1",
      sessionId: "sess-1",
      error: "storage full",
    });
    expect(warn).toHaveBeenCalledWith("fireSchedule: applying overlay layout failed", {
      scheduleId: "s1",
      overlayLayoutId: "lay-1",
      sessionId: "sess-1",
      error: "window refused",
    });
  });
});

describe("overlayLayoutApplier", () => {
  it("loads the stored layouts before applying, and adds each item to the new session", async () => {
    const calls: string[] = [];
    const layouts = {
      hydrate: () => void calls.push("hydrate"),
      apply: async (layoutId: string, sessionId: string, add: (item: string) => Promise<unknown>) => {
        calls.push(`apply ${layoutId} ${sessionId}`);
        await add("item-a");
      },
    };
    const add = vi.fn(async () => undefined);
    await overlayLayoutApplier(layouts, add)("lay-1", "sess-1");
    expect(calls).toEqual(["hydrate", "apply lay-1 sess-1"]);
    expect(add).toHaveBeenCalledWith("sess-1", "item-a");
  });
});
