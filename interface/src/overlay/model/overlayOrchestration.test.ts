import { afterEach, describe, expect, it, vi } from "vitest";
import { getOverlayOrchestration, setOverlayOrchestration, UNCONFIGURED_OVERLAY_ID } from "./overlayOrchestration";

afterEach(() => setOverlayOrchestration(null));

describe("getOverlayOrchestration", () => {
  it("answers an inert orchestration until one is installed, then that one", async () => {
    const inert = getOverlayOrchestration();
    await expect(inert.addOverlay("s1", "de")).resolves.toEqual({
      overlayId: UNCONFIGURED_OVERLAY_ID,
      sessionId: "s1",
      language: "de",
    });
    await expect(inert.removeOverlay("o1")).resolves.toBeUndefined();
    await expect(inert.teardownSession("s1")).resolves.toBeUndefined();
    await expect(inert.sessionActivated("s1")).resolves.toBeUndefined();
    await expect(inert.resyncViewerDemand("s1")).resolves.toBeUndefined();

    const real = { ...inert, teardownSession: vi.fn() };
    setOverlayOrchestration(real);
    expect(getOverlayOrchestration()).toBe(real);
    setOverlayOrchestration(null);
    expect(getOverlayOrchestration()).toBe(inert);
  });
});
