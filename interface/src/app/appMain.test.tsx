import { screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

const { bootstrapControlWindow, loadClockFormat } = vi.hoisted(() => ({
  bootstrapControlWindow: vi.fn(async () => undefined),
  loadClockFormat: vi.fn(),
}));
vi.mock("./bootstrapControlWindow", () => ({ bootstrapControlWindow }));
vi.mock("../clock/clockFormat", () => ({ loadClockFormat }));

// The control panel's module graph (sign-in library included) loads afresh for every case.
const LOAD = { timeout: 15_000 };

beforeEach(() => {
  vi.resetModules();
  bootstrapControlWindow.mockClear();
  loadClockFormat.mockClear();
  document.body.innerHTML = '<div id="root"></div>';
});

afterEach(() => {
  window.history.replaceState(null, "", "/");
  vi.restoreAllMocks();
});

describe("the application entry", { timeout: 30_000 }, () => {
  it.each([
    ["/index.html", true, ".control-panel"],
    ["/?window=overlay&overlayId=o1", false, ".overlay-window"],
    ["/?window=qr", false, ".control-panel"],
    ["/?window=Overlay", true, ".control-panel"],
  ])("%s: start-up %s, renders %s", async (address, startsUp, root) => {
    window.history.replaceState(null, "", address);
    await import("./appMain");
    expect(bootstrapControlWindow).toHaveBeenCalledTimes(startsUp ? 1 : 0);
    expect(loadClockFormat).toHaveBeenCalledTimes(1);
    await waitFor(() => expect(document.querySelector(root)).not.toBeNull(), LOAD);
  });

  it("shows the control panel's waiting state in the window's language", async () => {
    window.history.replaceState(null, "", "/index.html");
    await import("./appMain");
    expect(await screen.findByText("Checking session…", undefined, LOAD)).toBeTruthy();
  });

  it("still renders when the start-up fails", async () => {
    bootstrapControlWindow.mockRejectedValueOnce("keychain_set failed");
    const error = vi.spyOn(console, "error").mockImplementation(() => undefined);
    window.history.replaceState(null, "", "/index.html");
    await import("./appMain");
    await waitFor(() => expect(document.querySelector(".control-panel")).not.toBeNull(), LOAD);
    await waitFor(() =>
      expect(error).toHaveBeenCalledWith("#1 appMain: control-window start-up failed (error=keychain_set failed)"),
    );
  });
});
