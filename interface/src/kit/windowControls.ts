// The current window's operations through the shell's window commands; the native side knows which window
// calls, so no label is sent.
import { isDesktopShell } from "../kernel/bridge";

export type Platform = "macos" | "windows";

/** "macos" for a Mac navigator, "windows" for everything else (Linux included: it keeps that look). */
export function detectPlatform(
  nav: Pick<Navigator, "platform" | "userAgent"> | undefined = globalThis.navigator,
): Platform {
  if (!nav) return "windows";
  if (/Mac|iPhone|iPad/i.test(nav.platform ?? "") || (nav.userAgent ?? "").includes("Mac OS X")) return "macos";
  return "windows";
}

/** The event the shell sends to a window whose size or maximised state changed. */
export const WINDOW_RESIZED_EVENT = "window-resized";

export interface WindowApi {
  minimize(): Promise<void>;
  toggleMaximize(): Promise<void>;
  close(): Promise<void>;
  startDragging(): Promise<void>;
  isMaximized(): Promise<boolean>;
  onResized(callback: () => void): Promise<() => void>;
}

export type WindowApiLoader = () => Promise<WindowApi | null>;

/** The current window inside the desktop shell, its commands loaded on first use; null outside it. */
export async function loadWindowControls(): Promise<WindowApi | null> {
  if (!isDesktopShell()) return null;
  const { invoke, listen } = await import("../kernel/commands");
  const run = (command: string) => async () => {
    await invoke(`plugin:window|${command}`);
  };
  return {
    minimize: run("minimize"),
    toggleMaximize: run("toggle_maximize"),
    close: run("close"),
    startDragging: run("start_dragging"),
    isMaximized: async () => (await invoke<boolean>("plugin:window|is_maximized")) === true,
    onResized: (callback) => listen(WINDOW_RESIZED_EVENT, () => callback()),
  };
}

/** Runs one window action; outside the shell, or when the command fails, nothing happens. */
export function withWindow(loader: WindowApiLoader, action: (api: WindowApi) => Promise<unknown>): void {
  loader()
    .then((api) => (api ? action(api) : undefined))
    .catch(() => undefined);
}
