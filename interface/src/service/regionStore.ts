// The host's region: chosen from the stored choice for this environment, else the primary region; a change
// signs out and rebinds the service clients before it takes effect.
import { action, computed, makeObservable, observable } from "mobx";
import { pageLocalStorage } from "../kernel/pageStorage";
import type { RegionCapabilities, RegionConfig, RegionEntry } from "./regionConfig";

export interface RegionRuntime {
  clear(): void;
}

export interface RegionTransition {
  signOut?: () => Promise<void>;
  onChange?: (region: RegionEntry, code: string) => Promise<void>;
}

export interface RegionStoreOptions extends RegionTransition {
  config: RegionConfig;
  runtime?: RegionRuntime;
  persistKey?: string;
}

export interface AvailableRegion {
  code: string;
  config: RegionEntry;
}

export class RegionStore {
  currentRegionCode: string;
  readonly config: RegionConfig;
  readonly persistKey: string;
  private runtime: RegionRuntime | undefined;
  private transition: RegionTransition;
  private pendingChange: Promise<void> = Promise.resolve();

  constructor({ config, runtime, persistKey = "linquora.region", signOut, onChange }: RegionStoreOptions) {
    this.config = config;
    this.runtime = runtime;
    this.persistKey = persistKey;
    this.transition = { signOut, onChange };
    this.currentRegionCode = this.storedChoice() ?? config.primary;
    makeObservable<RegionStore, "switchTo">(this, {
      currentRegionCode: observable,
      currentRegion: computed,
      capabilities: computed,
      environment: computed,
      availableRegions: computed,
      switchTo: action,
    });
  }

  get currentRegion(): RegionEntry {
    return this.config.regions[this.currentRegionCode];
  }

  get capabilities(): RegionCapabilities {
    return this.config.capabilities;
  }

  get environment(): string {
    return this.config.environment || "dev";
  }

  get availableRegions(): AvailableRegion[] {
    return Object.entries(this.config.regions).map(([code, config]) => ({ code, config }));
  }

  /**
   * Clears the runtime, signs out and rebinds for the new region, then switches and stores the choice. A change
   * asked for while one runs starts once that one has settled, so the store and the service clients end on the
   * same region.
   */
  changeRegion(code: string): Promise<void> {
    const change = this.pendingChange.then(() => this.applyChange(code));
    this.pendingChange = change.catch(() => undefined);
    return change;
  }

  private async applyChange(code: string): Promise<void> {
    if (code === this.currentRegionCode || !this.isConfigured(code)) return;
    this.runtime?.clear();
    const { signOut, onChange } = this.transition;
    if (signOut) await signOut();
    if (onChange) await onChange(this.config.regions[code], code);
    this.switchTo(code);
    pageLocalStorage()?.setItem(this.environmentKey(), code);
  }

  /** Lays the given operations over the current transition; operations not named stay as they were. */
  setTransition(transition: RegionTransition): void {
    this.transition = { ...this.transition, ...transition };
  }

  setRuntime(runtime: RegionRuntime): void {
    this.runtime = runtime;
  }

  private switchTo(code: string): void {
    this.currentRegionCode = code;
  }

  private isConfigured(code: string | null): code is string {
    return code !== null && Object.hasOwn(this.config.regions, code);
  }

  private environmentKey(): string {
    return `${this.persistKey}.${this.environment}`;
  }

  /** The stored code for this environment, else the older key without one; unknown codes count as none. */
  private storedChoice(): string | null {
    const storage = pageLocalStorage();
    if (!storage) return null;
    const byEnvironment = storage.getItem(this.environmentKey());
    if (this.isConfigured(byEnvironment)) return byEnvironment;
    const older = storage.getItem(this.persistKey);
    return this.isConfigured(older) ? older : null;
  }
}
