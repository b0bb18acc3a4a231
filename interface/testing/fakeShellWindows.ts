// Fakes of what the overlay stores reach: the shell's windows, the event sender and the log.
import { vi } from "vitest";
import type { CaptionWindowOptions } from "../src/overlay/windows/captionWindowAddress";
import type { EmitApi } from "../src/overlay/windows/captionWindowEvents";
import type { ShellWindows } from "../src/overlay/windows/nativeWindowApi";
import type { OverlayLog } from "../src/overlay/model/overlayLog";

export type LogLine = [level: "info" | "warn" | "error", message: string, context?: Record<string, unknown>];

export function fakeLog(): OverlayLog & { lines: LogLine[]; messages: () => string[] } {
  const lines: LogLine[] = [];
  const record = (level: LogLine[0]) => (message: string, context?: Record<string, unknown>) =>
    void lines.push([level, message, context]);
  return {
    lines,
    info: record("info"),
    warn: record("warn"),
    error: record("error"),
    messages: () => lines.map(([, message]) => message),
  };
}

/** The shell's windows in memory: what is open, every call in order, and failures to script. */
export function fakeShellWindows() {
  const open = new Map<string, CaptionWindowOptions>();
  const calls: string[] = [];
  const failures: Partial<Record<keyof ShellWindows, unknown>> = {};
  let onDestroyed: ((label: string) => void) | undefined;
  const failIfScripted = (operation: keyof ShellWindows) => {
    if (operation in failures) throw failures[operation];
  };
  const shell: ShellWindows = {
    create: vi.fn(async (label: string, options: CaptionWindowOptions) => {
      calls.push(`create ${label}`);
      failIfScripted("create");
      open.set(label, options);
    }),
    close: vi.fn(async (label: string) => {
      calls.push(`close ${label}`);
      failIfScripted("close");
      open.delete(label);
      onDestroyed?.(label);
    }),
    setIgnoreCursorEvents: vi.fn(async (label: string, ignore: boolean) => {
      calls.push(`clickThrough ${label} ${ignore}`);
      failIfScripted("setIgnoreCursorEvents");
    }),
    setSize: vi.fn(async (label: string, size: { width: number; height: number }) => {
      calls.push(`size ${label} ${size.width}x${size.height}`);
      failIfScripted("setSize");
    }),
    labels: vi.fn(async () => {
      failIfScripted("labels");
      return [...open.keys()];
    }),
    onDestroyed: vi.fn(async (handler: (label: string) => void) => {
      onDestroyed = handler;
      return () => {
        onDestroyed = undefined;
      };
    }),
  };
  return {
    shell,
    open,
    calls,
    failures,
    /** A window opened by an earlier load of the page. */
    leftOver(label: string) {
      open.set(label, {} as CaptionWindowOptions);
    },
    /** The user or the system closes a window. */
    destroyFromOutside(label: string) {
      open.delete(label);
      onDestroyed?.(label);
    },
  };
}

export interface SentEvent {
  label: string;
  event: string;
  payload: unknown;
}

export function fakeEmitApi(): EmitApi & { sent: SentEvent[]; fail: (error: unknown) => void } {
  const sent: SentEvent[] = [];
  let failure: unknown;
  let failing = false;
  return {
    sent,
    fail: (error) => {
      failing = true;
      failure = error;
    },
    emitTo: vi.fn(async (label: string, event: string, payload: unknown) => {
      if (failing) throw failure;
      sent.push({ label, event, payload });
    }),
  };
}

/** Lets every pending promise callback run. */
export async function settle(): Promise<void> {
  for (let round = 0; round < 10; round += 1) await Promise.resolve();
}
