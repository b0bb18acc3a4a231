// Named session presets of every venue, as one JSON array in the web view's local storage.
import { pageLocalStorage } from "../../kernel/pageStorage";

/** The fields a stored draft never keeps: the times of one occasion and the Wi-Fi secret. */
export interface StoredDraftFields {
  expectedStartAt: string;
  expectedEndAt: string;
  wifiNetworkName: string;
  wifiPassword: string;
}

export const PRESETS_KEY = "overlay.presets";

export interface SessionPreset<D> {
  id: string;
  name: string;
  venueId: string;
  draft: D;
}

function presetDraft<D extends StoredDraftFields>(draft: D): D {
  return { ...draft, expectedStartAt: "", expectedEndAt: "", wifiNetworkName: "", wifiPassword: "" };
}

function isPreset(value: unknown): value is SessionPreset<unknown> {
  if (typeof value !== "object" || value === null) return false;
  const preset = value as Record<string, unknown>;
  return (
    typeof preset.id === "string" &&
    typeof preset.name === "string" &&
    typeof preset.venueId === "string" &&
    typeof preset.draft === "object" &&
    preset.draft !== null
  );
}

export class SessionPresetStore<D extends StoredDraftFields> {
  private presets: SessionPreset<D>[];

  constructor(private readonly storage: Storage | null = pageLocalStorage()) {
    this.presets = this.read();
  }

  private read(): SessionPreset<D>[] {
    try {
      const parsed: unknown = JSON.parse(this.storage?.getItem(PRESETS_KEY) ?? "[]");
      return Array.isArray(parsed) ? (parsed.filter(isPreset) as SessionPreset<D>[]) : [];
    } catch {
      return [];
    }
  }

  private write(): void {
    try {
      this.storage?.setItem(PRESETS_KEY, JSON.stringify(this.presets));
    } catch {
      // A full or refused storage keeps the presets for this run only.
    }
  }

  list(venueId: string): SessionPreset<D>[] {
    return this.presets.filter((preset) => preset.venueId === venueId);
  }

  save({ name, venueId, draft }: { name: string; venueId: string; draft: D }): SessionPreset<D> {
    const preset = { id: crypto.randomUUID(), name, venueId, draft: presetDraft(draft) };
    this.presets = [...this.presets, preset];
    this.write();
    return preset;
  }

  update(id: string, { name, draft }: { name?: string; draft?: D }): void {
    this.presets = this.presets.map((preset) =>
      preset.id !== id
        ? preset
        : { ...preset, name: name ?? preset.name, draft: draft ? presetDraft(draft) : preset.draft },
    );
    this.write();
  }

  remove(id: string): void {
    this.presets = this.presets.filter((preset) => preset.id !== id);
    this.write();
  }
}
