// Small stand-ins of the overlay stores for the control panel's tests.
import { makeAutoObservable, observable } from "mobx";
import { vi } from "vitest";
import type { ObsBackgroundMode } from "../src/overlay/obsServer/obsFrames";
import { buildOverlayConfig } from "../src/overlay/model/overlayConfig";
import { toLayoutItem } from "../src/overlay/layouts/overlayLayoutStore";
import type { OverlayConfig, OverlayRequest } from "../src/overlay/model/overlayModel";
import type {
  LayoutStoreView,
  ObsServerView,
  OverlayLayout,
  OverlayPatch,
  OverlaysSource,
} from "../src/panel/overlays/overlayPorts";

/** A caption windows store without windows: configs built and normalised as the real store does. */
export class FakeOverlays implements OverlaysSource {
  overlays: OverlayConfig[] = [];
  highlight = vi.fn();
  hydrate = vi.fn(async () => undefined);

  constructor() {
    makeAutoObservable(this, { highlight: false, hydrate: false });
  }

  add(request: OverlayRequest): OverlayConfig {
    const config = buildOverlayConfig(request, undefined, []);
    this.overlays.push(config);
    return config;
  }

  listForSession(sessionId: string): OverlayConfig[] {
    return this.overlays.filter((overlay) => overlay.sessionId === sessionId);
  }

  async update(overlayId: string, patch: OverlayPatch): Promise<OverlayConfig | undefined> {
    const index = this.overlays.findIndex((overlay) => overlay.overlayId === overlayId);
    if (index < 0) return undefined;
    const current = this.overlays[index];
    const next = buildOverlayConfig(
      { ...patch, sessionId: current.sessionId, overlayId } as OverlayRequest,
      current,
      [],
    );
    this.overlays[index] = next;
    return next;
  }
}

export function fakeObsServer(over: Partial<ObsServerView> = {}): ObsServerView {
  return observable({
    running: true,
    port: 4984,
    localUrl: "http://127.0.0.1:4984",
    lanMode: false,
    lanUrl: null,
    error: null,
    backgroundMode: { kind: "transparent" } as ObsBackgroundMode,
    setLanMode: vi.fn(async () => undefined),
    setBackgroundMode: vi.fn(),
    urls: () => ({
      composite: "http://127.0.0.1:4984/tab/t1",
      overlay: (id: string) => `http://127.0.0.1:4984/tab/t1/overlay/${id}`,
    }),
    ...over,
  });
}

export class FakeLayouts implements LayoutStoreView {
  layouts: OverlayLayout[] = [];
  hydrateError: "malformed-layout" | null = null;
  hydrate = vi.fn();
  apply = vi.fn<LayoutStoreView["apply"]>(async (layoutId, _sessionId, add) => {
    for (const item of this.layouts.find((layout) => layout.id === layoutId)?.items ?? []) await add(item);
  });

  constructor() {
    makeAutoObservable(this, { hydrate: false, apply: false });
  }

  list(venueId: string): OverlayLayout[] {
    return this.layouts.filter((layout) => layout.venueId === venueId);
  }

  save({ name, venueId, scope, overlays }: Parameters<LayoutStoreView["save"]>[0]): OverlayLayout {
    const layout: OverlayLayout = {
      id: `layout-${this.layouts.length + 1}`,
      name: name.trim(),
      venueId,
      scope,
      items: overlays.map(toLayoutItem),
    };
    this.layouts.push(layout);
    return layout;
  }

  update(layoutId: string, change: { name: string }): OverlayLayout | undefined {
    const layout = this.layouts.find((entry) => entry.id === layoutId);
    if (layout) layout.name = change.name;
    return layout;
  }

  remove(layoutId: string): void {
    this.layouts = this.layouts.filter((layout) => layout.id !== layoutId);
  }
}
