// The tray's event listeners over an injected event source.
import { describe, expect, it, vi } from "vitest";
import {
  attachQuitProtectionListeners,
  onSettingsRequested,
  notifySettingsRequested,
  type ShellEventSource,
} from "./quitProtectionListeners";

function eventSource() {
  const handlers = new Map<string, () => unknown>();
  const stopped: string[] = [];
  const events: ShellEventSource = {
    listen: (event, handler) => (handlers.set(event, handler), () => void stopped.push(event)),
  };
  return { events, fire: (event: string) => handlers.get(event)!(), stopped };
}

const quietLogger = () => ({ info: vi.fn(), warn: vi.fn() });

describe("attachQuitProtectionListeners", () => {
  it("acknowledges both events, runs their callbacks, and detaches in order", async () => {
    const source = eventSource();
    const onQuitRequested = vi.fn();
    const logger = quietLogger();
    const detach = await attachQuitProtectionListeners({
      events: source.events,
      onQuitRequested,
      onOpenSettings: notifySettingsRequested,
      logger,
    });
    const order: string[] = [];
    const removeFirst = onSettingsRequested(() => order.push("first"));
    onSettingsRequested(() => order.push("second"));
    await expect(source.fire("quit-requested")).resolves.toEqual({ acknowledged: true });
    await expect(source.fire("open-settings")).resolves.toEqual({ acknowledged: true });
    removeFirst();
    notifySettingsRequested();
    expect(onQuitRequested).toHaveBeenCalledTimes(1);
    expect(order).toEqual(["first", "second", "second"]);
    expect(logger.info.mock.calls.map(([line]) => line)).toEqual([
      "quit-requested received; showing protected-quit dialog",
      "open-settings received; navigating to settings",
    ]);
    await detach();
    expect(source.stopped).toEqual(["quit-requested", "open-settings"]);
  });

  it("warns once and detaches nothing outside the desktop shell or when attaching fails", async () => {
    const logger = quietLogger();
    await (
      await attachQuitProtectionListeners({ logger })
    )();
    const failing: ShellEventSource = { listen: () => Promise.reject(new Error("refused")) };
    await (
      await attachQuitProtectionListeners({ events: failing, logger })
    )();
    expect(logger.warn.mock.calls.map(([line]) => line)).toEqual([
      "quit-protection listeners are unavailable outside the desktop shell",
      "quit-protection listeners failed to attach",
    ]);
  });
});
