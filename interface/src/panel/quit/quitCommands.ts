// The protected quit's paths: wind the hosted sessions down one way or the other, then ask the shell to exit.
import { isDesktopShell } from "../../kernel/bridge";
import type { QuitProtectionChain } from "../../live/audio/quitProtectionChain";

export type Invoke = (command: string, args?: Record<string, unknown>) => Promise<unknown>;

/** The shell's command bridge, loaded on first use; none outside the desktop shell. */
export const shellInvoke: Invoke = async (command, args) => {
  if (!isDesktopShell()) return undefined;
  const { invoke } = await import("../../kernel/commands");
  return invoke(command, args);
};

async function quitAfter(step: (() => Promise<boolean>) | undefined, invoke: Invoke): Promise<boolean> {
  if (step && !(await step())) return false;
  await invoke("exit_app");
  return true;
}

export function quitAfterEndingSessions(
  endSessions?: () => Promise<boolean>,
  invoke: Invoke = shellInvoke,
): Promise<boolean> {
  return quitAfter(endSessions, invoke);
}

export function quitAfterExitingHosting(
  exitSessions?: () => Promise<boolean>,
  invoke: Invoke = shellInvoke,
): Promise<boolean> {
  return quitAfter(exitSessions, invoke);
}

/**
 * Quitting anyway: when a way out could not release every session (they stay open at the service until they
 * time out), or when the shell refused an exit with none live (a capture winding down). Whatever still holds
 * quit protection gives it up, and the application exits.
 */
export async function quitReleasingProtection(
  protection: Pick<QuitProtectionChain, "drop">,
  invoke: Invoke = shellInvoke,
): Promise<boolean> {
  await protection.drop(invoke);
  await invoke("exit_app");
  return true;
}

export interface Releasable {
  hasHostOwnership: boolean;
}

/**
 * Runs the release on each owner in turn; false as soon as one still owns its session afterwards, so the
 * owners after it are left as they are.
 */
export function releaseEachOwner<T extends Releasable>(
  owners: () => T[],
  release: (owner: T) => Promise<unknown>,
): () => Promise<boolean> {
  return async () => {
    for (const owner of owners()) {
      await release(owner);
      if (owner.hasHostOwnership) return false;
    }
    return true;
  };
}
