// The control window's view of the local overlay server: whether it runs, where, in which bind mode, and the
// addresses the host hands to OBS Studio or vMix; and everything the interface sends to it (topics, frames).
// No operation rethrows a command's failure: `error` holds its text until the next success.
import { action, makeObservable, observable, runInAction } from "mobx";
import { errorText } from "../../kernel/errorText";
import { pageLocalStorage } from "../../kernel/pageStorage";
import { backgroundModeCss, type ObsBackgroundMode } from "./obsFrames";

export const OBS_TAB_ID_KEY = "obs_tab_id";
export const OBS_LAN_MODE_KEY = "obs_lan_mode";
export const OBS_BACKGROUND_MODE_KEY = "obs_background_mode";

export type ObsInvoke = (command: string, args?: Record<string, unknown>) => Promise<unknown>;
export type ObsStorage = Pick<Storage, "getItem" | "setItem">;

export interface ObsServerInfo {
  bindHost: string;
  displayHost: string;
  port: number;
  lanEnabled: boolean;
  lanToken: string | null;
}

export interface ObsUrls {
  composite: string;
  overlay: (overlayId: string) => string;
}

export interface ObsServerStoreOptions {
  storage?: ObsStorage | null;
  invoke?: ObsInvoke;
}

const doesNothing: ObsInvoke = async () => undefined;

function storedBackground(text: string | null | undefined): ObsBackgroundMode {
  if (!text) return { kind: "transparent" };
  try {
    const value = JSON.parse(text) as Partial<Record<string, unknown>> | null;
    if ((value?.kind === "chroma" || value?.kind === "solid") && typeof value.hex === "string") {
      return { kind: value.kind, hex: value.hex };
    }
  } catch {
    // unreadable: transparent
  }
  return { kind: "transparent" };
}

const noAddresses: ObsUrls = { composite: "", overlay: () => "" };

export class ObsServerStore {
  invoke: ObsInvoke;
  running = false;
  port = 0;
  lanMode = false;
  localUrl = "";
  lanUrl: string | null = null;
  error: string | null = null;
  backgroundMode: ObsBackgroundMode;
  desiredLanMode: boolean;
  private readonly storage: ObsStorage | null;
  private tabId: string | undefined;

  constructor(options: ObsServerStoreOptions = {}) {
    this.storage = options.storage === undefined ? pageLocalStorage() : options.storage;
    this.invoke = options.invoke ?? doesNothing;
    this.backgroundMode = storedBackground(this.storage?.getItem(OBS_BACKGROUND_MODE_KEY));
    const lanChoice = this.storage?.getItem(OBS_LAN_MODE_KEY);
    this.desiredLanMode = lanChoice === null || lanChoice === undefined || lanChoice === "true";
    makeObservable<ObsServerStore, "showInfo" | "fail">(this, {
      running: observable,
      port: observable,
      lanMode: observable,
      localUrl: observable,
      lanUrl: observable,
      error: observable,
      backgroundMode: observable.ref,
      desiredLanMode: observable,
      setBackgroundMode: action,
      showInfo: action,
      fail: action,
    });
  }

  /** This installation's feed: made once and kept for good. */
  get obsTabId(): string {
    if (this.tabId === undefined) {
      const stored = this.storage?.getItem(OBS_TAB_ID_KEY);
      if (stored) this.tabId = stored;
      else {
        this.tabId = crypto.randomUUID();
        this.storage?.setItem(OBS_TAB_ID_KEY, this.tabId);
      }
    }
    return this.tabId;
  }

  setInvoke(invoke: ObsInvoke): void {
    this.invoke = invoke;
  }

  /** Reads the server's information, then switches to the bind mode the host wants. */
  async init(): Promise<void> {
    let info: ObsServerInfo;
    try {
      info = (await this.invoke("obs_get_server_info")) as ObsServerInfo;
    } catch (error) {
      this.fail(error, { running: false });
      return;
    }
    this.showInfo(info, true);
    if (info.lanEnabled !== this.desiredLanMode) await this.setLanMode(this.desiredLanMode);
  }

  /**
   * Switches the bind mode and stores the choice. A failed switch stops the old listener without starting a new
   * one, so the store shows what the server reports then, not running and without addresses.
   */
  async setLanMode(enabled: boolean): Promise<void> {
    let info: ObsServerInfo;
    try {
      info = (await this.invoke("obs_set_lan_mode", { enabled })) as ObsServerInfo;
    } catch (error) {
      await this.showFailedSwitch(error);
      return;
    }
    this.showInfo(info, true);
    runInAction(() => {
      this.desiredLanMode = info.lanEnabled;
    });
    this.storage?.setItem(OBS_LAN_MODE_KEY, info.lanEnabled ? "true" : "false");
  }

  registerOverlayTopic(sessionId: string, overlayId: string): Promise<void> {
    return this.send("obs_register_topic", { topic: { tabId: this.obsTabId, overlayId, sessionId } });
  }

  unregisterOverlayTopic(_sessionId: string, overlayId: string): Promise<void> {
    return this.send("obs_unregister_topic", { tabId: this.obsTabId, overlayId });
  }

  /** The record's own sessionId is the one the frame carries; the type comes last, so no key of the record changes it. */
  publishTranslationFrame(sessionId: string, overlayId: string, record: Record<string, unknown>): Promise<void> {
    const frame = { tabId: this.obsTabId, overlayId, sessionId, ...record, type: "translation" };
    return this.send("obs_publish_frame", { frame });
  }

  /** The type comes last: no key of the body changes it. */
  publishConfigFrame(sessionId: string, overlayId: string, body: Record<string, unknown>): Promise<void> {
    const frame = { tabId: this.obsTabId, overlayId, sessionId, ...body, type: "config" };
    return this.send("obs_publish_frame", { frame });
  }

  setBackgroundMode(mode: ObsBackgroundMode): void {
    this.backgroundMode = mode;
    this.storage?.setItem(OBS_BACKGROUND_MODE_KEY, JSON.stringify(mode));
    const frame = { tabId: this.obsTabId, type: "background", background: backgroundModeCss(mode) };
    void this.send("obs_publish_frame", { frame });
  }

  /** The browser-source addresses; empty while the server does not run. */
  urls(): ObsUrls {
    if (!this.running || this.localUrl === "") return noAddresses;
    const base = this.lanMode ? this.lanUrl : this.localUrl;
    if (!base) return noAddresses;
    const mode = this.backgroundMode;
    const address = (path: string) => {
      const url = new URL(base);
      url.pathname = path;
      if (mode.kind === "transparent") url.searchParams.delete("bg");
      else url.searchParams.set("bg", `${mode.kind}=${mode.hex}`);
      return url.toString();
    };
    const tab = `/tab/${encodeURIComponent(this.obsTabId)}`;
    return {
      composite: address(tab),
      overlay: (overlayId) => address(`${tab}/overlay/${encodeURIComponent(overlayId)}`),
    };
  }

  private async send(command: string, args: Record<string, unknown>): Promise<void> {
    try {
      await this.invoke(command, args);
      runInAction(() => {
        this.error = null;
      });
    } catch (error) {
      this.fail(error, {});
    }
  }

  private async showFailedSwitch(switchError: unknown): Promise<void> {
    try {
      const info = (await this.invoke("obs_get_server_info")) as ObsServerInfo;
      this.showInfo(info, false);
    } catch {
      // the switch's own failure is what the host sees
    }
    this.fail(switchError, { running: false, localUrl: "", lanUrl: null });
  }

  private showInfo(info: ObsServerInfo, running: boolean): void {
    const localUrl = `http://${info.displayHost}:${info.port}`;
    this.running = running;
    this.port = info.port;
    this.lanMode = info.lanEnabled;
    this.localUrl = localUrl;
    this.lanUrl = info.lanEnabled ? (info.lanToken ? `${localUrl}?t=${info.lanToken}` : localUrl) : null;
    this.error = null;
  }

  private fail(error: unknown, changes: Partial<Pick<ObsServerStore, "running" | "localUrl" | "lanUrl">>): void {
    Object.assign(this, changes);
    this.error = errorText(error);
  }
}
