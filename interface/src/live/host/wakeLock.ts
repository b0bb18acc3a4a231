// Keep screen on: the host's setting, remembered across restarts, and the native wake lock held while it is
// on. A failed request is tried again each time the control window becomes visible.
import { makeObservable, observable, runInAction } from "mobx";
import { failureMessage } from "../../kernel/errorText";
import { onVisibilityRegained } from "../../kernel/timers";
import { pageLocalStorage } from "../../kernel/pageStorage";

export const KEEP_SCREEN_ON_KEY = "linquora.keepScreenOnEnabled";
const REQUEST_FAILED = "Failed to keep the screen on";

/** Why a request failed: an error's message, or the command's own text (the bridge rejects with it). */
function failureText(failure: unknown): string {
  if (typeof failure === "string") return failure || REQUEST_FAILED;
  return failureMessage(failure) ?? REQUEST_FAILED;
}

export type WakeLockStatus = "active" | "inactive" | "disabled" | "unsupported" | "error";

export interface WakeLockHandle {
  release(): Promise<unknown> | unknown;
  addEventListener(type: "release", handler: () => void): void;
}

export interface WakeLockDeps {
  isSupported: boolean;
  request(): Promise<WakeLockHandle>;
  readPersisted(): boolean;
  persist(enabled: boolean): void;
}

async function setWakeLock(enabled: boolean): Promise<void> {
  const { invoke } = await import("../../kernel/commands");
  await invoke("set_wake_lock", { enabled });
}

export const nativeWakeLockDeps: WakeLockDeps = {
  isSupported: true,
  request: async () => {
    await setWakeLock(true);
    return { release: () => setWakeLock(false), addEventListener: () => undefined };
  },
  readPersisted: () => {
    try {
      return pageLocalStorage()?.getItem(KEEP_SCREEN_ON_KEY) === "true";
    } catch {
      return false;
    }
  },
  persist: (enabled) => {
    try {
      pageLocalStorage()?.setItem(KEEP_SCREEN_ON_KEY, String(enabled));
    } catch {
      // The change holds for this run only.
    }
  },
};

export class WakeLockController {
  isEnabled: boolean;
  status: WakeLockStatus;
  errorMessage = "";

  private sentinel: WakeLockHandle | null = null;
  private requesting = false;

  constructor(
    private readonly deps: WakeLockDeps,
    visibility: (callback: () => void) => () => void = onVisibilityRegained,
  ) {
    this.isEnabled = deps.readPersisted();
    this.status = !deps.isSupported ? "unsupported" : this.isEnabled ? "inactive" : "disabled";
    makeObservable(this, { isEnabled: observable, status: observable, errorMessage: observable });
    // The controller lives as long as the page: the subscription is never ended.
    visibility(() => {
      if (this.isEnabled && !this.sentinel) void this.acquire();
    });
    if (this.isEnabled) void this.acquire();
  }

  async toggleEnabled(): Promise<boolean> {
    const enabled = !this.isEnabled;
    runInAction(() => (this.isEnabled = enabled));
    this.deps.persist(enabled);
    if (enabled) await this.acquire();
    else await this.release();
    return enabled;
  }

  async acquire(): Promise<void> {
    if (!this.deps.isSupported) return this.setStatus("unsupported");
    if (!this.isEnabled) return this.setStatus("disabled");
    if (this.sentinel || this.requesting) return;
    this.requesting = true;
    let handle: WakeLockHandle;
    try {
      handle = await this.deps.request();
    } catch (failure) {
      runInAction(() => {
        this.status = "error";
        this.errorMessage = failureText(failure);
      });
      return;
    } finally {
      this.requesting = false;
    }
    // Switched off while the request was under way: the late handle is let go at once.
    if (!this.isEnabled) {
      await this.releaseHandle(handle);
      return;
    }
    handle.addEventListener("release", () => {
      if (this.sentinel !== handle) return;
      this.sentinel = null;
      if (this.isEnabled) this.setStatus("inactive");
    });
    this.sentinel = handle;
    runInAction(() => {
      this.status = "active";
      this.errorMessage = "";
    });
  }

  async release(): Promise<void> {
    const handle = this.sentinel;
    this.sentinel = null;
    if (handle) await this.releaseHandle(handle);
    this.setStatus(this.isEnabled ? "inactive" : "disabled");
  }

  private async releaseHandle(handle: WakeLockHandle): Promise<void> {
    try {
      await handle.release();
    } catch {
      // The status follows the setting whatever the release answered.
    }
  }

  private setStatus(status: WakeLockStatus): void {
    runInAction(() => (this.status = status));
  }
}
