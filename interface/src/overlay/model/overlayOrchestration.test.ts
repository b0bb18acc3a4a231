import { describe, expect, it, vi } from "vitest";
import { OverlayOrchestrationHolder, UNCONFIGURED_OVERLAY_ID } from "./overlayOrchestration";

describe("the orchestration holder", () => {
  it("answers an inert orchestration until one is installed, then that one", async () => {
    const holder = new OverlayOrchestrationHolder();
    const inert = holder.current;
    await expect(inert.addOverlay("s1", "de")).resolves.toEqual({
      overlayId: UNCONFIGURED_OVERLAY_ID,
      sessionId: "s1",
      language: "de",
    });
    await expect(inert.removeOverlay("o1")).resolves.toBeUndefined();
    await expect(inert.teardownSession("s1")).resolves.toBeUndefined();
    await expect(inert.sessionActivated("s1")).resolves.toBeUndefined();
    await expect(inert.resyncViewerDemand("s1")).resolves.toBeUndefined();

    const real = { ...inert, teardownSession: vi.fn(), dispose: vi.fn() };
    holder.install(real);
    expect(holder.current).toBe(real);
    holder.install(null);
    expect(holder.current).toBe(inert);
    expect(real.dispose).toHaveBeenCalledTimes(1);
  });
});
