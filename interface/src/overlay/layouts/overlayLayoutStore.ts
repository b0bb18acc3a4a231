// Named sets of overlays saved per venue and host, kept in local storage, completed and written back when a
// stored item lacks its output id or composition, and applied by handing each saved overlay to an add operation.
import { action, makeObservable, observable } from "mobx";
import { pageLocalStorage, storedList, type StoredList } from "../../kernel/pageStorage";
import {
  KNOWN_OVERLAY_TYPES,
  clampGeometry,
  resolveComposition,
  resolveObsSize,
  type ObsSize,
  type OverlayAppearance,
  type OverlayComposition,
  type OverlayConfig,
  type OverlayDesign,
  type OverlayGeometry,
  type OverlayPosition,
  type WindowPosition,
} from "../model/overlayModel";
import { designOverlayOptions, type AddOverlayOptions } from "../model/overlayOrchestration";
import { isRecord } from "../model/overlaySettings";

export const OVERLAY_LAYOUTS_KEY = "overlay.layouts";
export const OBS_SIZE_PRESET_KEYS = ["caption", "square", "720p", "1080p", "vertical", "custom"] as const;
export const MALFORMED_LAYOUT = "malformed-layout";

export interface LayoutScope {
  environment: string;
  region: string;
  userId: string;
}

export interface OverlayLayoutItem extends OverlayDesign {
  outputId: string;
}

export interface OverlayLayout {
  id: string;
  name: string;
  venueId: string;
  scope?: LayoutScope;
  items: OverlayLayoutItem[];
}

export type LayoutStorage = StoredList<OverlayLayout>;

export function layoutStorage(storage: Storage | null = pageLocalStorage()): LayoutStorage {
  return storedList(OVERLAY_LAYOUTS_KEY, storage);
}

export function layoutScopeMatches(layout: OverlayLayout, scope?: LayoutScope | null): boolean {
  if (!scope) return true;
  const own = layout.scope;
  return (
    own !== undefined &&
    own.environment === scope.environment &&
    own.region === scope.region &&
    own.userId === scope.userId
  );
}

function storedWindowPosition(value: unknown): WindowPosition | null {
  return isRecord(value) && typeof value.x === "number" && typeof value.y === "number"
    ? { x: value.x, y: value.y }
    : null;
}

/** A stored item completed, with whether it had to be; none when it cannot be read. */
export function parseLayoutItem(value: unknown): { item: OverlayLayoutItem; migrated: boolean } | null {
  if (!isRecord(value)) return null;
  const { type, language, appearance, position, composition, outputId } = value;
  if (typeof type !== "string" || !KNOWN_OVERLAY_TYPES.includes(type) || typeof language !== "string") return null;
  if (appearance === undefined || appearance === null || position === undefined || position === null) return null;
  const hasOutputId = typeof outputId === "string" && outputId !== "";
  const hasComposition = composition !== undefined && composition !== null;
  const resolved = resolveComposition(
    type,
    language,
    hasComposition ? (composition as Partial<OverlayComposition>) : undefined,
  );
  return {
    item: {
      outputId: hasOutputId ? outputId : crypto.randomUUID(),
      type,
      language,
      appearance: appearance as OverlayAppearance,
      position: position as OverlayPosition,
      composition: resolved,
      geometry: clampGeometry(value.geometry as Partial<OverlayGeometry> | undefined),
      obsSize: resolveObsSize(value.obsSize as Partial<ObsSize> | undefined, resolved),
      windowPosition: storedWindowPosition(value.windowPosition),
    },
    migrated: !hasOutputId || !hasComposition,
  };
}

export function migrateLayouts(values: unknown[]): { layouts: OverlayLayout[]; skipped: boolean; migrated: boolean } {
  let skipped = false;
  let migrated = false;
  const layouts: OverlayLayout[] = [];
  for (const value of values) {
    if (
      !isRecord(value) ||
      typeof value.id !== "string" ||
      typeof value.venueId !== "string" ||
      !Array.isArray(value.items)
    ) {
      skipped = true;
      continue;
    }
    const items: OverlayLayoutItem[] = [];
    for (const stored of value.items) {
      const parsed = parseLayoutItem(stored);
      if (!parsed) skipped = true;
      else {
        items.push(parsed.item);
        migrated ||= parsed.migrated;
      }
    }
    layouts.push({ ...(value as unknown as OverlayLayout), items });
  }
  return { layouts, skipped, migrated };
}

export function toLayoutItem(overlay: OverlayConfig): OverlayLayoutItem {
  return {
    outputId: overlay.overlayId,
    type: overlay.type,
    language: overlay.language,
    appearance: overlay.appearance,
    position: overlay.position,
    composition: overlay.composition,
    geometry: overlay.geometry,
    obsSize: overlay.obsSize,
    windowPosition: overlay.windowPosition ?? null,
  };
}

export interface SaveLayoutRequest {
  name: string;
  venueId: string;
  scope?: LayoutScope;
  overlays: OverlayConfig[];
}

export class OverlayLayoutStore {
  layouts: OverlayLayout[] = [];
  hydrateError: typeof MALFORMED_LAYOUT | null = null;
  hydrated = false;

  constructor(private readonly storage: LayoutStorage = layoutStorage()) {
    makeObservable(this, {
      layouts: observable.shallow,
      hydrateError: observable,
      hydrated: observable,
      hydrate: action,
      save: action,
      update: action,
      remove: action,
    });
  }

  list(venueId: string, scope?: LayoutScope | null): OverlayLayout[] {
    return this.layouts.filter((layout) => layout.venueId === venueId && layoutScopeMatches(layout, scope));
  }

  /** Reads the stored list once; completed items are written back at once. */
  hydrate(): void {
    if (this.hydrated) return;
    const { layouts, skipped, migrated } = migrateLayouts(this.storage.read());
    this.layouts = layouts;
    this.hydrateError = skipped ? MALFORMED_LAYOUT : null;
    this.hydrated = true;
    if (!migrated) return;
    try {
      this.storage.write(layouts);
    } catch {
      // The completed items are written at the next change.
    }
  }

  // Save, update and remove read the stored list first, so a change made before it was read keeps the others.

  save(request: SaveLayoutRequest): OverlayLayout {
    this.hydrate();
    const layout: OverlayLayout = {
      id: crypto.randomUUID(),
      name: request.name.trim(),
      venueId: request.venueId,
      scope: request.scope,
      items: request.overlays.map(toLayoutItem),
    };
    this.layouts = [...this.layouts, layout];
    this.storage.write(this.layouts);
    return layout;
  }

  update(layoutId: string, change: { name: string; overlays: OverlayConfig[] }): OverlayLayout | undefined {
    this.hydrate();
    const index = this.layouts.findIndex((layout) => layout.id === layoutId);
    if (index < 0) return undefined;
    const updated: OverlayLayout = {
      ...this.layouts[index],
      name: change.name.trim(),
      items: change.overlays.map(toLayoutItem),
    };
    this.layouts = this.layouts.map((layout, at) => (at === index ? updated : layout));
    this.storage.write(this.layouts);
    return updated;
  }

  remove(layoutId: string): void {
    this.hydrate();
    this.layouts = this.layouts.filter((layout) => layout.id !== layoutId);
    this.storage.write(this.layouts);
  }

  /** Adds the layout's overlays in order; a failing one stops it, and those before it stay. */
  async apply(
    layoutId: string,
    _sessionId: string,
    add: (item: OverlayLayoutItem) => Promise<unknown>,
    scope?: LayoutScope | null,
  ): Promise<void> {
    const layout = this.layouts.find((candidate) => candidate.id === layoutId);
    if (!layout || (scope && !layoutScopeMatches(layout, scope))) return;
    for (const item of layout.items) await add(item);
  }
}

/** What a saved item is opened with: its output id as the overlay id, so a second apply updates it in place. */
export function layoutItemOverlayOptions(item: OverlayLayoutItem): AddOverlayOptions {
  return designOverlayOptions(item.outputId, item);
}
