import { afterEach, describe, expect, it, vi } from "vitest";
import { getOverlayOrchestration, setOverlayOrchestration } from "./overlayOrchestration";

afterEach(() => setOverlayOrchestration(null));

describe("getOverlayOrchestration", () => {
  it("answers an inert orchestration until one is installed, then that one", async () => {
    const inert = getOverlayOrchestration();
    await expect(inert.teardownSession("s1")).resolves.toBeUndefined();
    await expect(inert.sessionActivated("s1")).resolves.toBeUndefined();
    await expect(inert.resyncViewerDemand("s1")).resolves.toBeUndefined();

    const real = { teardownSession: vi.fn(), sessionActivated: vi.fn(), resyncViewerDemand: vi.fn() };
    setOverlayOrchestration(real);
    expect(getOverlayOrchestration()).toBe(real);
    setOverlayOrchestration(null);
    expect(getOverlayOrchestration()).toBe(inert);
  });
});
