// Until the overlay server store lands with its own part, the control panel uses this small version of it over
// the same commands.
import { action, makeObservable, observable } from "mobx";
import { errorText } from "../shell/errorText";
import type { ObsServerSettings } from "./settings/SettingsView";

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
