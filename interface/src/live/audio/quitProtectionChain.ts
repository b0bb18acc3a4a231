// Quit protection as the interface asks for it: on while any session's audio pipeline holds host ownership
// or counts as capturing. One chain for the page, which the root makes, sends `set_quit_protection` in the order
// the changes happened and never repeats the value last sent. Both start from off with each page load, as the
// native flag does (it goes back to off when the control window loads a page).
import { isDesktopShell } from "../../kernel/bridge";

export type CommandInvoke = (command: string, args?: Record<string, unknown>) => Promise<unknown>;

export interface QuitProtectionMember {
  /** The command bridge this member was given, if any. */
  readonly invoke?: CommandInvoke;
}

/** The shell's own command bridge, loaded on first use; a failed load fails the step that needed it. */
async function shellInvoke(): Promise<CommandInvoke | null> {
  if (!isDesktopShell()) return null;
  const { invoke } = await import("../../kernel/commands");
  return invoke;
}

export class QuitProtectionChain {
  private readonly owning = new Set<QuitProtectionMember>();
  private readonly capturing = new Set<QuitProtectionMember>();
  private lastSent = false;
  private chain: Promise<unknown> = Promise.resolve();

  setOwning(member: QuitProtectionMember, active: boolean): Promise<void> {
    if (active) this.owning.add(member);
    else this.owning.delete(member);
    return this.reconcile(member);
  }

  /** Adds or removes a capturing member; nothing is sent when it already stood so. */
  setCapturing(member: QuitProtectionMember, active: boolean): Promise<void> {
    if (this.capturing.has(member) === active) return Promise.resolve();
    if (active) this.capturing.add(member);
    else this.capturing.delete(member);
    return this.reconcile(member);
  }

  /**
   * Holds protection on, as a member of its own, until the answered function lets go: for a recorded hosting,
   * which the page may not have taken up yet. A switch that fails is handed to `onFailure`.
   */
  hold(onFailure: (error: unknown) => void): () => void {
    const hold: QuitProtectionMember = {};
    this.setOwning(hold, true).catch(onFailure);
    return () => void this.setOwning(hold, false).catch(onFailure);
  }

  /**
   * Switches protection off whatever holds it, for a quit the host confirmed: although sessions could not be
   * released (they stay open at the service until they time out), or although the shell refused an exit with
   * none live. Off is sent even when it was the last value sent, since the shell's flag then says otherwise.
   */
  drop(invoke?: CommandInvoke): Promise<void> {
    this.owning.clear();
    this.capturing.clear();
    return this.reconcile({ invoke }, true);
  }

  private async reconcileStep(member: QuitProtectionMember, always: boolean): Promise<void> {
    const wanted = this.owning.size > 0 || this.capturing.size > 0;
    if (!always && wanted === this.lastSent) return;
    const invoke = member.invoke ?? (await shellInvoke());
    if (invoke) await invoke("set_quit_protection", { protected: wanted });
    this.lastSent = wanted;
  }

  /** Appends one step to the chain and waits for it; a failed step fails this call, and the chain goes on. */
  private reconcile(member: QuitProtectionMember, always = false): Promise<void> {
    const step = this.chain.then(() => this.reconcileStep(member, always));
    this.chain = step.catch(() => undefined);
    return step;
  }
}
