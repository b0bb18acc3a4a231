// The control window's open overlays and one caption window each: created with an address that carries the
// overlay's settings, told of every later change (and of the current config once its page listens),
// click-through while locked, following the windows' move reports, reopened when a window vanishes, and the
// windows of an earlier load of the page closed at start; the open overlays are recorded for a page loaded anew.
import { action, makeObservable, observable } from "mobx";
import { errorText } from "../../kernel/errorText";
import { logger } from "../../kernel/logger";
import { setTimeoutFn } from "../../kernel/timers";
import { captionWindowLabel, captionWindowOptions } from "./captionWindowAddress";
import {
  createWindowMoveListener,
  createWindowReadyListener,
  overlayConfigEvent,
  overlayHighlightEvent,
  shellEmitApi,
  type EmitApi,
  type WindowMoveListener,
  type WindowReadyListener,
} from "./captionWindowEvents";
import { legacyOverlayStorage, type LegacyOverlayStorage } from "./legacyOverlayStorage";
import { NativeWindowApi } from "./nativeWindowApi";
import { openOverlaysRecord, type OpenOverlaysRecord } from "./openOverlaysRecord";
import { buildOverlayConfig, type TranscribeLanguageFlag } from "../model/overlayConfig";
import type { OverlayLog } from "../model/overlayLog";
import type { OverlayConfig, OverlayRequest } from "../model/overlayModel";
import { contentHeight } from "../model/overlayExtent";
import { stackedPlaces } from "./overlayPlacement";
import {
  captionWindowRect,
  captionWindowSize,
  currentDesktop,
  freeWindowPosition,
  type Desktop,
} from "./captionWindowPlace";

export type OverlayPatch = Partial<
  Pick<
    OverlayRequest,
    | "language"
    | "type"
    | "appearance"
    | "position"
    | "composition"
    | "geometry"
    | "obsSize"
    | "locked"
    | "demo"
    | "stats"
    | "windowPosition"
  >
>;

export type ConfigChangeListener = (config: OverlayConfig) => Promise<unknown> | unknown;

/** What the store needs of the window operations (NativeWindowApi, or a replacement). */
export type OverlayWindowApi = Pick<NativeWindowApi, "open" | "close" | "setClickThrough" | "setSize" | "closeStale"> &
  Partial<Pick<NativeWindowApi, "onUnexpectedClose">>;

export interface OverlaysStoreOptions {
  storage?: LegacyOverlayStorage;
  windowApi?: OverlayWindowApi;
  emitApi?: EmitApi;
  windowMoveListener?: WindowMoveListener;
  windowReadyListener?: WindowReadyListener;
  log?: OverlayLog;
  /** Where the open overlays are kept for a page loaded anew; the page's session storage by default. */
  openRecord?: OpenOverlaysRecord;
  /** The transcription languages whose right-to-left flags each config records: the host's. */
  transcribeLanguages?: () => readonly TranscribeLanguageFlag[];
  /** The screen and the control window, where a new caption window finds its spot; the page's own by default. */
  desktop?: () => Desktop;
}

export const DEFAULT_HIGHLIGHT_MS = 2500;
const STALE_WINDOW_PREFIXES = ["ov-", "qr-"];

/** A creation whose window could not be closed again either. */
export class OverlayCreationError extends Error {
  constructor(
    readonly creationError: unknown,
    readonly cleanupError: unknown,
  ) {
    super(`Overlay creation failed (${errorText(creationError)}); window cleanup failed (${errorText(cleanupError)})`, {
      cause: cleanupError,
    });
    this.name = "OverlayCreationError";
  }
}

/** The request's fields that an update of the open overlay of the same id takes over. */
function patchOfRequest(request: OverlayRequest): OverlayPatch {
  const { language, type, appearance, position, composition, geometry, obsSize, locked, demo, stats } = request;
  const patch: OverlayPatch = {
    language,
    type,
    appearance,
    position,
    composition,
    geometry,
    obsSize,
    locked,
    demo,
    stats,
  };
  for (const key of Object.keys(patch) as (keyof OverlayPatch)[]) if (patch[key] === undefined) delete patch[key];
  return patch;
}

export class OverlaysStore {
  overlays: OverlayConfig[] = [];
  readonly storage: LegacyOverlayStorage;
  readonly windowApi: OverlayWindowApi;
  readonly emitApi: EmitApi;
  readonly windowMoveListener: WindowMoveListener;
  readonly windowReadyListener: WindowReadyListener;
  private readonly configChangeListeners = new Set<ConfigChangeListener>();
  private readonly updateQueues = new Map<string, Promise<unknown>>();
  /** Overlays whose windows are being opened: not listed yet, their places already taken. */
  private readonly opening = new Set<OverlayConfig>();
  /**
   * The overlays at the application's places, each with the distance from its corner's edge it starts from; the
   * others' places are the host's (or a saved layout's) and stay as they are.
   */
  private readonly stackHomes = new Map<string, number>();
  private readonly log: OverlayLog;
  private readonly openRecord: OpenOverlaysRecord;
  private hydration: Promise<void> | null = null;
  private readonly transcribeLanguages: () => readonly TranscribeLanguageFlag[];
  private readonly desktop: () => Desktop;

  constructor(options: OverlaysStoreOptions = {}) {
    this.log = options.log ?? logger;
    this.storage = options.storage ?? legacyOverlayStorage();
    this.windowApi = options.windowApi ?? new NativeWindowApi(undefined, this.log);
    this.emitApi = options.emitApi ?? shellEmitApi;
    this.windowMoveListener = options.windowMoveListener ?? createWindowMoveListener();
    this.windowReadyListener = options.windowReadyListener ?? createWindowReadyListener();
    this.openRecord = options.openRecord ?? openOverlaysRecord();
    this.transcribeLanguages = options.transcribeLanguages ?? (() => []);
    this.desktop = options.desktop ?? currentDesktop;
    makeObservable<OverlaysStore, "append" | "replace" | "drop" | "clear">(this, {
      overlays: observable.shallow,
      append: action,
      replace: action,
      drop: action,
      clear: action,
    });
  }

  getById(overlayId: string): OverlayConfig | undefined {
    return this.overlays.find((overlay) => overlay.overlayId === overlayId);
  }

  listForSession(sessionId: string): OverlayConfig[] {
    return this.overlays.filter((overlay) => overlay.sessionId === sessionId);
  }

  subscribeToConfigChanges(listener: ConfigChangeListener): () => void {
    this.configChangeListeners.add(listener);
    return () => this.configChangeListeners.delete(listener);
  }

  /**
   * Opens the overlay's caption window. An id already open in the same session updates that overlay instead; an
   * id open in another session is not taken over: the new overlay gets an id of its own. Without a place of its
   * own, the overlay is stacked in its type's default corner, clear of the other overlays there (of any session:
   * they share the tab's composite source), and stays stacked as they change; without a window position, its
   * caption window opens on a spot of the screen that no other caption window covers.
   */
  async create(request: OverlayRequest): Promise<OverlayConfig> {
    this.log.info("overlaysStore: create", { sessionId: request.sessionId, overlayId: request.overlayId });
    const open = request.overlayId === undefined ? undefined : this.getById(request.overlayId);
    if (open && open.sessionId === request.sessionId) {
      return (await this.update(open.overlayId, patchOfRequest(request))) ?? open;
    }
    const config = buildOverlayConfig(
      open ? { ...request, overlayId: crypto.randomUUID() } : request,
      undefined,
      this.transcribeLanguages(),
    );
    // A place the request gives (a saved layout's, a resumed overlay's) stands; the default one is stacked.
    const others = [...this.overlays, ...this.opening];
    if (request.position === undefined) {
      this.stackHomes.set(config.overlayId, config.position.y);
      config.position = this.stackedPlaces([...others, config]).get(config.overlayId) ?? config.position;
    }
    config.windowPosition ??= freeWindowPosition(
      config.position.preset,
      captionWindowSize(config),
      others.flatMap((overlay) => captionWindowRect(overlay) ?? []),
      this.desktop(),
    );
    this.opening.add(config);
    try {
      await this.openWindow(config);
    } catch (error) {
      this.stackHomes.delete(config.overlayId);
      throw error;
    } finally {
      this.opening.delete(config);
    }
    this.append(config);
    await this.restack();
    return config;
  }

  /** The new overlay's window, click-through as locked and told its config; closed again when a step fails. */
  private async openWindow(config: OverlayConfig): Promise<void> {
    const label = captionWindowLabel(config);
    let opened = false;
    try {
      await this.windowApi.open(label, captionWindowOptions(config));
      opened = true;
      await this.windowApi.setClickThrough(label, config.locked);
      await this.emitConfig(config);
    } catch (error) {
      this.log.warn("overlaysStore: create failed", {
        sessionId: config.sessionId,
        overlayId: config.overlayId,
        error: errorText(error),
      });
      if (opened) {
        try {
          await this.windowApi.close(label);
        } catch (cleanupError) {
          throw new OverlayCreationError(error, cleanupError);
        }
      }
      throw error;
    }
  }

  /**
   * Replaces the overlay's config at once; its window effects run in order behind the overlay's earlier ones. A
   * place given here is the host's from then on. The overlays stacked in a corner follow the new heights.
   */
  async update(overlayId: string, patch: OverlayPatch): Promise<OverlayConfig | undefined> {
    if (patch.position !== undefined) this.stackHomes.delete(overlayId);
    const queued = this.queueUpdate(overlayId, patch);
    if (!queued) return undefined;
    const [next] = await Promise.all([queued, this.restack()]);
    return next;
  }

  /** The update itself: the new config at once, its effects queued; answers once they ran. */
  private queueUpdate(overlayId: string, patch: OverlayPatch): Promise<OverlayConfig> | undefined {
    this.log.info("overlaysStore: update", {
      overlayId,
      locked: patch.locked,
      demo: patch.demo,
      hasLanguageChange: patch.language !== undefined,
      hasCompositionChange: patch.composition !== undefined,
    });
    const start = this.getById(overlayId);
    if (!start) {
      this.log.warn("overlaysStore: update for an overlay that no longer exists", { overlayId });
      return undefined;
    }
    const next = buildOverlayConfig(
      {
        ...patch,
        sessionId: start.sessionId,
        overlayId,
        language: patch.language ?? start.language,
        type: patch.type ?? start.type,
      },
      start,
      this.transcribeLanguages(),
    );
    this.replace(next);
    const earlier = this.updateQueues.get(overlayId) ?? Promise.resolve();
    const run = earlier.catch(() => undefined).then(() => this.applyUpdate(start, next, patch));
    this.updateQueues.set(overlayId, run);
    return run
      .then(() => next)
      .finally(() => {
        if (this.updateQueues.get(overlayId) === run) this.updateQueues.delete(overlayId);
      });
  }

  /** Where the overlays at the application's places stand, given the others' places and everyone's heights. */
  private stackedPlaces(overlays: readonly OverlayConfig[]) {
    return stackedPlaces(
      overlays.map((overlay) => ({
        overlayId: overlay.overlayId,
        position: overlay.position,
        height: contentHeight(overlay),
        home: this.stackHomes.get(overlay.overlayId),
      })),
    );
  }

  /** Moves the stacked overlays whose places the others' heights and places changed; answers once they moved. */
  private async restack(): Promise<void> {
    const places = this.stackedPlaces([...this.overlays, ...this.opening]);
    const moves = this.overlays.flatMap((overlay) => {
      const place = places.get(overlay.overlayId);
      if (!place || place.y === overlay.position.y) return [];
      this.log.info("overlaysStore: stacked place follows its corner", { overlayId: overlay.overlayId, y: place.y });
      return [
        this.queueUpdate(overlay.overlayId, { position: place })?.catch((error: unknown) =>
          this.log.warn("overlaysStore: moving a stacked overlay failed", {
            overlayId: overlay.overlayId,
            error: errorText(error),
          }),
        ),
      ];
    });
    await Promise.all(moves);
  }

  async remove(overlayId: string): Promise<void> {
    const overlay = this.getById(overlayId);
    if (!overlay) return;
    this.log.info("overlaysStore: remove", { sessionId: overlay.sessionId, overlayId });
    await this.windowApi.close(captionWindowLabel(overlay));
    this.drop(overlayId);
    this.stackHomes.delete(overlayId);
    await this.restack();
  }

  /** {highlight: true} now and {highlight: false} after the duration, whatever later calls do. */
  async highlight(overlayId: string, durationMs: number = DEFAULT_HIGHLIGHT_MS): Promise<void> {
    const overlay = this.getById(overlayId);
    if (!overlay) return;
    this.log.info("overlaysStore: highlight", { sessionId: overlay.sessionId, overlayId, durationMs });
    const label = captionWindowLabel(overlay);
    const event = overlayHighlightEvent(overlayId);
    setTimeoutFn(() => void this.emitApi.emitTo(label, event, { highlight: false }).catch(() => undefined), durationMs);
    try {
      await this.emitApi.emitTo(label, event, { highlight: true });
    } catch (error) {
      this.log.warn("overlaysStore: highlight emit failed", { overlayId, error: errorText(error) });
    }
  }

  /**
   * Empties the legacy list, closes the caption and QR windows of an earlier load, and starts with none; once
   * per page, so that a later call does not close the overlays opened since. The record of the open overlays
   * is left for a hosting taken up again to open them anew.
   */
  hydrate(): Promise<void> {
    this.hydration ??= this.closeLeftovers();
    return this.hydration;
  }

  private async closeLeftovers(): Promise<void> {
    if (this.storage.read().length > 0) this.storage.write([]);
    try {
      await this.windowApi.closeStale(STALE_WINDOW_PREFIXES);
    } catch (error) {
      this.log.warn("overlaysStore: hydrate closeStale failed", { error: errorText(error) });
    }
    this.clear();
  }

  startListeningForWindowMoves(): () => void {
    return this.windowMoveListener(({ overlayId, x, y }) => {
      if (!this.getById(overlayId)) return;
      this.log.info("overlaysStore: window moved", { overlayId, x, y });
      this.update(overlayId, { windowPosition: { x, y } }).catch(() => undefined);
    });
  }

  /**
   * Reopens the windows that vanish, and tells a caption page that has begun to listen the overlay's current
   * config (what was sent while the page was loading did not reach it), then hands the overlay to `pageListens`,
   * which sends the page its newest captions.
   */
  startSupervisingWindows(pageListens: (overlay: OverlayConfig) => Promise<void> = async () => undefined): () => void {
    const stopReady = this.windowReadyListener((overlayId) => {
      const overlay = this.getById(overlayId);
      if (!overlay) return;
      this.emitConfig(overlay)
        .then(() => pageListens(overlay))
        .catch((error: unknown) =>
          this.log.warn("overlaysStore: a listening page was not told its config and captions", {
            overlayId,
            error: errorText(error),
          }),
        );
    });
    const stopClose = this.windowApi.onUnexpectedClose?.((label) => void this.respawn(label));
    return () => {
      stopReady();
      stopClose?.();
    };
  }

  private async respawn(label: string): Promise<void> {
    const overlay = this.overlays.find((candidate) => captionWindowLabel(candidate) === label);
    if (!overlay) return;
    this.log.warn("overlaysStore: window destroyed unexpectedly, respawning at its last position", {
      overlayId: overlay.overlayId,
      label,
      x: overlay.windowPosition?.x ?? null,
      y: overlay.windowPosition?.y ?? null,
    });
    try {
      await this.windowApi.open(label, captionWindowOptions(overlay));
      await this.windowApi.setClickThrough(label, overlay.locked);
      await this.emitConfig(overlay);
    } catch (error) {
      this.log.warn("overlaysStore: respawn after unexpected close failed", {
        overlayId: overlay.overlayId,
        error: errorText(error),
      });
    }
  }

  private async applyUpdate(start: OverlayConfig, next: OverlayConfig, patch: OverlayPatch): Promise<void> {
    const label = captionWindowLabel(next);
    if (patch.locked !== undefined) {
      this.log.info("overlaysStore: setClickThrough", { overlayId: next.overlayId, locked: next.locked });
      await this.windowApi.setClickThrough(label, next.locked);
    }
    const resized = next.geometry.width !== start.geometry.width || next.geometry.height !== start.geometry.height;
    if (patch.geometry !== undefined && resized) await this.windowApi.setSize(label, next.geometry);
    await this.emitConfig(next);
    this.log.info("overlaysStore: update applied", { overlayId: next.overlayId, locked: next.locked, demo: next.demo });
    for (const listener of [...this.configChangeListeners]) await listener(next);
  }

  private emitConfig(config: OverlayConfig): Promise<void> {
    return this.emitApi.emitTo(captionWindowLabel(config), overlayConfigEvent(config.overlayId), config);
  }

  private append(config: OverlayConfig): void {
    this.overlays.push(config);
    this.recordOpen();
  }

  private replace(config: OverlayConfig): void {
    const index = this.overlays.findIndex((overlay) => overlay.overlayId === config.overlayId);
    if (index >= 0) this.overlays[index] = config;
    this.recordOpen();
  }

  private drop(overlayId: string): void {
    this.overlays = this.overlays.filter((overlay) => overlay.overlayId !== overlayId);
    this.recordOpen();
  }

  private recordOpen(): void {
    try {
      this.openRecord.write(
        this.overlays.map((overlay) =>
          this.stackHomes.has(overlay.overlayId) ? { ...overlay, stackedPlace: true } : overlay,
        ),
      );
    } catch (error) {
      this.log.warn("overlaysStore: the open overlays could not be recorded", { error: errorText(error) });
    }
  }

  private clear(): void {
    this.overlays = [];
    this.stackHomes.clear();
  }
}
