// The tray's native events in the control window: "quit-requested" (an exit was refused while quit protection
// is on) and "open-settings", and the settings-navigation callbacks the latter runs.
import { isDesktopShell } from "./bridge";

export interface ShellEventSource {
  listen(event: string, handler: () => unknown): (() => void) | Promise<() => void>;
}

export interface QuitProtectionListenerOptions {
  events?: ShellEventSource;
  onQuitRequested?: () => unknown;
  onOpenSettings?: () => unknown;
  logger?: Pick<Console, "info" | "warn">;
}

const acknowledgement = { acknowledged: true } as const;
const settingsCallbacks = new Set<() => void>();
const nothingToDetach = async () => undefined;

async function shellEvents(): Promise<ShellEventSource> {
  if (!isDesktopShell()) throw new Error("no desktop shell");
  const { listen } = await import("./commands");
  return { listen: (event, handler) => listen(event, async () => void (await handler())) };
}

export async function attachQuitProtectionListeners(
  options: QuitProtectionListenerOptions = {},
): Promise<() => Promise<void>> {
  const log = options.logger ?? console;
  let events: ShellEventSource;
  try {
    events = options.events ?? (await shellEvents());
  } catch {
    log.warn("quit-protection listeners are unavailable outside the desktop shell");
    return nothingToDetach;
  }
  try {
    const stopQuit = await events.listen("quit-requested", async () => {
      log.info("quit-requested received; showing protected-quit dialog");
      await options.onQuitRequested?.();
      return acknowledgement;
    });
    const stopSettings = await events.listen("open-settings", async () => {
      log.info("open-settings received; navigating to settings");
      await options.onOpenSettings?.();
      return acknowledgement;
    });
    return async () => {
      stopQuit();
      stopSettings();
    };
  } catch {
    log.warn("quit-protection listeners failed to attach");
    return nothingToDetach;
  }
}

export function onSettingsRequested(callback: () => void): () => void {
  settingsCallbacks.add(callback);
  return () => settingsCallbacks.delete(callback);
}

export function notifySettingsRequested(): void {
  for (const callback of [...settingsCallbacks]) callback();
}
