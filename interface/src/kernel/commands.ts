// Commands and events of the desktop shell. Interface code loads this module on first use; outside the
// shell every call fails the way a refused command does: with a plain error text.
import { shellBridge, type ShellBridge } from "./bridge";

export const BRIDGE_UNAVAILABLE = "desktop shell bridge unavailable";

export type ShellEvent<T = unknown> = { event: string; payload: T };

function requireBridge(): ShellBridge {
  const bridge = shellBridge();
  if (!bridge) throw BRIDGE_UNAVAILABLE;
  return bridge;
}

/** Sends one command; resolves with its JSON answer or rejects with the command's error text. */
export async function invoke<T = unknown>(command: string, args?: Record<string, unknown>): Promise<T> {
  return (await requireBridge().invoke(command, args)) as T;
}

/** Starts listening for a native event; resolves with the function that stops listening. */
export async function listen<T = unknown>(event: string, handler: (event: ShellEvent<T>) => void): Promise<() => void> {
  return requireBridge().listen(event, handler as (event: ShellEvent) => void);
}
