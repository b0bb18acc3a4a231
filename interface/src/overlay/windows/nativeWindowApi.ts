// The caption windows as the control window opens and closes them through the shell: creation awaited with its
// error, the handles of the windows this instance opened, the labels it is closing itself, and the report of a
// window that went away without being asked to.
import type { CaptionWindowOptions } from "./captionWindowAddress";
import type { OverlayLog } from "../model/overlayLog";
import { logger } from "../../kernel/logger";

const commands = () => import("../../kernel/commands");

export const WINDOW_CREATION_FAILED = "Native overlay window creation failed";
/** The event the shell sends to the control window once per destroyed window, with its label. */
export const WINDOW_DESTROYED_EVENT = "window-destroyed";

/** The shell's window services that the caption windows use; the control window names each window by label. */
export interface ShellWindows {
  /** Answers once the window exists; rejects with the shell's error text. */
  create(label: string, options: CaptionWindowOptions): Promise<unknown>;
  close(label: string): Promise<void>;
  setIgnoreCursorEvents(label: string, ignore: boolean): Promise<void>;
  setSize(label: string, size: { width: number; height: number }): Promise<void>;
  labels(): Promise<string[]>;
  /** Starts hearing of destroyed windows; answers the operation that stops it. */
  onDestroyed(handler: (label: string) => void): Promise<() => void>;
}

export const shellWindows: ShellWindows = {
  create: async (label, options) =>
    (await commands()).invoke("plugin:webview|create_webview_window", { options: { label, ...options } }),
  close: async (label) => {
    await (await commands()).invoke("plugin:window|close", { label });
  },
  setIgnoreCursorEvents: async (label, ignore) => {
    await (await commands()).invoke("plugin:window|set_ignore_cursor_events", { label, ignore });
  },
  setSize: async (label, size) => {
    await (await commands()).invoke("plugin:window|set_size", { label, ...size });
  },
  labels: async () => (await commands()).invoke<string[]>("plugin:window|get_all_windows"),
  onDestroyed: async (handler) =>
    (await commands()).listen<{ label?: unknown }>(WINDOW_DESTROYED_EVENT, ({ payload }) => {
      if (typeof payload?.label === "string") handler(payload.label);
    }),
};

/** The error of a failed creation: the shell's error, its text when not blank, else the general one. */
function creationError(failure: unknown): Error {
  if (failure instanceof Error) return failure;
  if (typeof failure === "string" && failure.trim() !== "") return new Error(failure);
  return new Error(WINDOW_CREATION_FAILED);
}

/** Settles when the shell has answered the creation: resolved once the window exists, else with its error. */
export async function waitForWindowCreated(creation: Promise<unknown>): Promise<void> {
  try {
    await creation;
  } catch (failure) {
    throw creationError(failure);
  }
}

export class NativeWindowApi {
  private readonly handles = new Set<string>();
  private readonly closing = new Set<string>();
  private unexpectedClose: ((label: string) => void) | null = null;
  private listening: Promise<unknown> | null = null;

  constructor(
    private readonly shell: ShellWindows = shellWindows,
    private readonly log: OverlayLog = logger,
  ) {}

  async open(label: string, options: CaptionWindowOptions): Promise<void> {
    await this.hearDestructions();
    await waitForWindowCreated(this.shell.create(label, options));
    this.handles.add(label);
  }

  async close(label: string): Promise<void> {
    if (!this.handles.has(label)) return;
    this.closing.add(label);
    try {
      await this.shell.close(label);
    } catch (error) {
      this.closing.delete(label);
      throw error;
    }
    this.handles.delete(label);
  }

  async setClickThrough(label: string, enabled: boolean): Promise<void> {
    if (this.handles.has(label)) await this.shell.setIgnoreCursorEvents(label, enabled);
  }

  async setSize(label: string, size: { width: number; height: number }): Promise<void> {
    if (this.handles.has(label)) await this.shell.setSize(label, size);
  }

  /** Closes, one after the other, every window of the application whose label begins with one of the prefixes. */
  async closeStale(prefixes: readonly string[]): Promise<void> {
    await this.hearDestructions();
    for (const label of await this.shell.labels()) {
      if (!prefixes.some((prefix) => label.startsWith(prefix))) continue;
      this.log.info("overlaysStore: closing stale window", { label });
      this.closing.add(label);
      await this.shell.close(label);
      this.handles.delete(label);
    }
  }

  onUnexpectedClose(callback: (label: string) => void): () => void {
    this.unexpectedClose = callback;
    void this.hearDestructions().catch(() => undefined);
    return () => {
      if (this.unexpectedClose === callback) this.unexpectedClose = null;
    };
  }

  private hearDestructions(): Promise<unknown> {
    this.listening ??= this.shell
      .onDestroyed((label) => this.destroyed(label))
      .catch((error: unknown) => {
        this.listening = null;
        throw error;
      });
    return this.listening;
  }

  private destroyed(label: string): void {
    if (this.closing.delete(label)) {
      this.handles.delete(label);
      return;
    }
    if (this.handles.delete(label)) this.unexpectedClose?.(label);
  }
}
