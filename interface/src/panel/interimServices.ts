// Until the overlay server store, the keep-screen-on controller and the start-up's settings request land with
// their own parts, the control panel uses these small versions of them over the same commands and event.
import { action, makeObservable, observable } from "mobx";
import { isDesktopShell } from "../shell/bridge";
import { errorText } from "../shell/errorText";
import { pageLocalStorage } from "../shell/pageStorage";
import type { KeepScreenOn, KeepScreenOnStatus, ObsServerSettings } from "./settings/SettingsView";

type Invoke = <T>(command: string, args?: Record<string, unknown>) => Promise<T>;

const shellInvoke: Invoke = async (command, args) => (await import("../shell/commands")).invoke(command, args);

interface ServerInfo {
  displayHost: string;
  port: number;
  lanEnabled: boolean;
}

export class InterimObsServer implements ObsServerSettings {
  lanMode = false;
  localUrl = "";
  lanUrl: string | null = null;
  error = "";

  constructor(private readonly invoke: Invoke = shellInvoke) {
    makeObservable<InterimObsServer, "apply" | "fail">(this, {
      lanMode: observable,
      localUrl: observable,
      lanUrl: observable,
      error: observable,
      apply: action,
      fail: action,
    });
  }

  async refresh(): Promise<void> {
    try {
      this.apply(await this.invoke<ServerInfo>("obs_get_server_info"));
    } catch (failure) {
      this.fail(failure);
    }
  }

  async setLanMode(enabled: boolean): Promise<void> {
    try {
      this.apply(await this.invoke<ServerInfo>("obs_set_lan_mode", { enabled }));
    } catch (failure) {
      this.fail(failure);
    }
  }

  private apply(info: ServerInfo): void {
    this.lanMode = info.lanEnabled;
    this.localUrl = `http://${info.displayHost}:${info.port}`;
    this.lanUrl = info.lanEnabled && info.displayHost !== "127.0.0.1" ? this.localUrl : null;
    this.error = "";
  }

  private fail(failure: unknown): void {
    this.error = errorText(failure);
  }
}

const KEEP_SCREEN_ON_KEY = "linquora.keepScreenOnEnabled";

export class InterimWakeLock implements KeepScreenOn {
  isEnabled: boolean;
  status: KeepScreenOnStatus;
  errorMessage = "";

  constructor(private readonly invoke: Invoke = shellInvoke) {
    this.isEnabled = pageLocalStorage()?.getItem(KEEP_SCREEN_ON_KEY) === "true";
    this.status = this.isEnabled ? "inactive" : "disabled";
    makeObservable<InterimWakeLock, "settle">(this, {
      isEnabled: observable,
      status: observable,
      errorMessage: observable,
      toggleEnabled: action,
      settle: action,
    });
  }

  async toggleEnabled(): Promise<void> {
    this.isEnabled = !this.isEnabled;
    const enabled = this.isEnabled;
    pageLocalStorage()?.setItem(KEEP_SCREEN_ON_KEY, String(enabled));
    try {
      await this.invoke("set_wake_lock", { enabled });
      this.settle(enabled ? "active" : "disabled", "");
    } catch (failure) {
      this.settle(enabled ? "error" : "disabled", enabled ? errorText(failure) || "Failed to keep the screen on" : "");
    }
  }

  private settle(status: KeepScreenOnStatus, message: string): void {
    this.status = status;
    this.errorMessage = message;
  }
}

/** Runs the callback on each tray "Settings…" request; answers the function that stops it. */
export function onSettingsRequested(callback: () => void): () => void {
  if (!isDesktopShell()) return () => undefined;
  let stop: (() => void) | undefined;
  let stopped = false;
  void import("../shell/commands")
    .then(({ listen }) => listen("open-settings", () => callback()))
    .then((unlisten) => {
      if (stopped) unlisten();
      else stop = unlisten;
    })
    .catch(() => undefined);
  return () => {
    stopped = true;
    stop?.();
  };
}
