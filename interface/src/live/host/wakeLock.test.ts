// Keep screen on over a fake command bridge, storage and visibility.
import { describe, expect, it, vi } from "vitest";
import { KEEP_SCREEN_ON_KEY, nativeWakeLockDeps, WakeLockController } from "./wakeLock";

function setup({ stored }: { stored?: string } = {}) {
  localStorage.clear();
  if (stored !== undefined) localStorage.setItem(KEEP_SCREEN_ON_KEY, stored);
  const invoke = vi.fn(async (_command: string, _args?: Record<string, unknown>): Promise<unknown> => null);
  window.__BREVANT_BRIDGE__ = { invoke, listen: vi.fn() };
  let regain: () => void = () => undefined;
  const controller = new WakeLockController(nativeWakeLockDeps, (callback) => ((regain = callback), () => undefined));
  const sent = () => invoke.mock.calls.map(([command, args]) => `${command} ${String(args?.enabled)}`);
  return { controller, invoke, sent, regain: () => regain() };
}

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

describe("WakeLockController", () => {
  it("starts disabled without a stored flag and sends nothing", async () => {
    const { controller, sent } = setup();
    await settle();
    expect([controller.isEnabled, controller.status]).toEqual([false, "disabled"]);
    expect(sent()).toEqual([]);
  });

  it("sends one command per toggle and stores the flag", async () => {
    const { controller, sent } = setup();
    expect(await controller.toggleEnabled()).toBe(true);
    expect([controller.status, localStorage.getItem(KEEP_SCREEN_ON_KEY)]).toEqual(["active", "true"]);
    expect(await controller.toggleEnabled()).toBe(false);
    expect([controller.status, localStorage.getItem(KEEP_SCREEN_ON_KEY)]).toEqual(["disabled", "false"]);
    expect(sent()).toEqual(["set_wake_lock true", "set_wake_lock false"]);
  });

  it("takes the lock at once when stored on, and not again on regaining visibility while held", async () => {
    const { controller, sent, regain } = setup({ stored: "true" });
    await vi.waitFor(() => expect(controller.status).toBe("active"));
    regain();
    await settle();
    expect(sent()).toEqual(["set_wake_lock true"]);
  });

  it("shows a refused command as an error, retries on visibility, and a toggle off then sends nothing", async () => {
    const { controller, invoke, sent, regain } = setup({ stored: "true" });
    invoke.mockRejectedValueOnce("org.freedesktop.ScreenSaver is not available");
    await vi.waitFor(() => expect(controller.status).toBe("error"));
    expect(controller.errorMessage).toBe("org.freedesktop.ScreenSaver is not available");
    invoke.mockRejectedValueOnce("still not available");
    regain();
    await vi.waitFor(() => expect(sent()).toHaveLength(2));
    await controller.toggleEnabled();
    expect(controller.status).toBe("disabled");
    expect(sent()).toEqual(["set_wake_lock true", "set_wake_lock true"]);
  });

  it.each([
    [
      "the native text",
      "org.freedesktop.ScreenSaver Inhibit failed: no service",
      "org.freedesktop.ScreenSaver Inhibit failed: no service",
    ],
    ["an error's message", new Error("bridge gone"), "bridge gone"],
    ["the fallback for an empty text", "", "Failed to keep the screen on"],
    ["the fallback for anything else", { code: 1 }, "Failed to keep the screen on"],
  ])("a failed request shows %s", async (_what, rejection, shown) => {
    const { controller, invoke } = setup();
    invoke.mockRejectedValueOnce(rejection);
    await controller.toggleEnabled();
    expect([controller.status, controller.errorMessage]).toEqual(["error", shown]);
  });

  it("lets go at once of a lock that arrives after the switch was turned off", async () => {
    const { controller, invoke, sent } = setup();
    let answer!: () => void;
    invoke.mockImplementationOnce(() => new Promise((resolve) => (answer = () => resolve(null))));
    const on = controller.toggleEnabled();
    await vi.waitFor(() => expect(invoke).toHaveBeenCalled());
    await controller.toggleEnabled();
    expect(sent()).toEqual(["set_wake_lock true"]);
    answer();
    await on;
    await settle();
    expect(controller.status).toBe("disabled");
    expect(sent()).toEqual(["set_wake_lock true", "set_wake_lock false"]);
  });

  it("reads anything but a stored true as off", () => {
    expect(setup({ stored: "yes" }).controller.isEnabled).toBe(false);
  });
});
