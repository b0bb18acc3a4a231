// The caption feed of one browser-source address: the overlay server's WebSocket "/ws", reopened one second
// after every close until the page stops it. What the feed told about each overlay outlives a reconnection,
// unless the new connection's replay no longer names the overlay (a server started again since).
import type { OverlayEventApi } from "../../src/overlay/engine/windowOperations";
import type { TabPath } from "../../src/kernel/tabPath";
import { clearTimeoutFn, setTimeoutFn, type TimerHandle } from "../../src/kernel/timers";

export const RECONNECT_DELAY_MS = 1000;
export const KEPT_TRANSLATIONS = 30;

export type ObsFeedFrame = Record<string, unknown>;

/** What the client needs of a WebSocket. */
export type FeedSocket = Pick<WebSocket, "onmessage" | "onclose" | "close">;

export type CreateSocket = (url: string) => FeedSocket;

export interface DiscoveredOverlay {
  overlayId: string;
  sessionId: string;
  configPayload: ObsFeedFrame;
}

interface OverlayEntry {
  config: ObsFeedFrame | null;
  translations: ObsFeedFrame[];
  configListeners: Set<(frame: ObsFeedFrame) => void>;
  translationListeners: Set<(frame: ObsFeedFrame) => void>;
}

export const browserSocket: CreateSocket = (url) => new WebSocket(url);

/**
 * "ws:" (or "wss:" for a page loaded over https) on the page's own host, path "/ws", with "tab", then
 * "overlay" when the path names one, then "t" when the page has a non-empty token.
 */
export function obsFeedUrl(
  tab: TabPath,
  token: string | null | undefined,
  page: { protocol: string; host: string } = window.location,
): string {
  const query = new URLSearchParams();
  query.set("tab", tab.tabId);
  if (tab.overlayId !== null) query.set("overlay", tab.overlayId);
  if (token) query.set("t", token);
  return `${page.protocol === "https:" ? "wss:" : "ws:"}//${page.host}/ws?${query.toString()}`;
}

function nonEmptyText(value: unknown): value is string {
  return typeof value === "string" && value.length > 0;
}

function messageText(data: unknown): string {
  if (typeof data === "string") return data;
  if (data instanceof ArrayBuffer) return new TextDecoder().decode(data);
  return String(data);
}

function parseFrame(data: unknown): ObsFeedFrame | null {
  try {
    const value: unknown = JSON.parse(messageText(data));
    return typeof value === "object" && value !== null && !Array.isArray(value) ? (value as ObsFeedFrame) : null;
  } catch {
    return null;
  }
}

export class ObsFeedClient {
  readonly url: string;
  private readonly createSocket: CreateSocket;
  private readonly reconnectDelayMs: number;
  private readonly overlays = new Map<string, OverlayEntry>();
  private readonly eventApis = new Map<string, OverlayEventApi>();
  private readonly discoveredListeners = new Set<(overlay: DiscoveredOverlay) => void>();
  private readonly clearedListeners = new Set<(overlayId: string) => void>();
  private readonly backgroundListeners = new Set<(background: string) => void>();
  private socket: FeedSocket | null = null;
  private reconnectTimer: TimerHandle | null = null;
  private closed = false;

  constructor({
    url,
    createSocket = browserSocket,
    reconnectDelayMs = RECONNECT_DELAY_MS,
  }: {
    url: string;
    createSocket?: CreateSocket;
    reconnectDelayMs?: number;
  }) {
    this.url = url;
    this.createSocket = createSocket;
    this.reconnectDelayMs = reconnectDelayMs;
    this.open();
  }

  /** The events of one overlay for its window: only its config and translation events are served. */
  eventApiFor(overlayId: string): OverlayEventApi {
    let api = this.eventApis.get(overlayId);
    if (!api) {
      api = { listen: (event, handler) => this.listen(overlayId, event, handler) };
      this.eventApis.set(overlayId, api);
    }
    return api;
  }

  onOverlayDiscovered(handler: (overlay: DiscoveredOverlay) => void): () => void {
    return this.addTo(this.discoveredListeners, handler);
  }

  onOverlayCleared(handler: (overlayId: string) => void): () => void {
    return this.addTo(this.clearedListeners, handler);
  }

  onBackground(handler: (background: string) => void): () => void {
    return this.addTo(this.backgroundListeners, handler);
  }

  /** Stops the feed for good: the socket closes and nothing reconnects. */
  close(): void {
    this.closed = true;
    if (this.reconnectTimer !== null) clearTimeoutFn(this.reconnectTimer);
    this.reconnectTimer = null;
    const socket = this.socket;
    this.socket = null;
    socket?.close();
  }

  private addTo<T>(listeners: Set<T>, handler: T): () => void {
    listeners.add(handler);
    return () => listeners.delete(handler);
  }

  private open(): void {
    this.reconnectTimer = null;
    if (this.closed) return;
    const socket = this.createSocket(this.url);
    this.socket = socket;
    const named = new Set<string>();
    socket.onmessage = (event) => {
      const frame = parseFrame(event.data);
      if (frame) this.handleFrame(frame, named);
    };
    socket.onclose = () => {
      if (this.socket === socket) this.socket = null;
      if (!this.closed) this.reconnectTimer = setTimeoutFn(() => this.open(), this.reconnectDelayMs);
    };
  }

  private entry(overlayId: string): OverlayEntry {
    let entry = this.overlays.get(overlayId);
    if (!entry) {
      entry = { config: null, translations: [], configListeners: new Set(), translationListeners: new Set() };
      this.overlays.set(overlayId, entry);
    }
    return entry;
  }

  /** Handles a frame of the connection whose frames so far named the overlays in `named`. */
  private handleFrame(frame: ObsFeedFrame, named: Set<string>): void {
    const type = typeof frame.type === "string" ? frame.type : "";
    if (type === "background") {
      const background = frame.background;
      if (nonEmptyText(background)) this.backgroundListeners.forEach((listener) => listener(background));
      return;
    }
    if (type === "replayed") {
      // The replay named every overlay the server has: the others are an earlier server's.
      for (const overlayId of [...this.overlays.keys()]) if (!named.has(overlayId)) this.drop(overlayId);
      return;
    }
    const overlayId = frame.overlayId;
    if (!nonEmptyText(overlayId)) return;
    named.add(overlayId);
    if (type === "clear") {
      this.drop(overlayId);
    } else if (type === "config") {
      const entry = this.entry(overlayId);
      const known = entry.config !== null;
      entry.config = frame;
      entry.configListeners.forEach((listener) => listener(frame));
      if (!known && nonEmptyText(frame.sessionId)) {
        const discovered = { overlayId, sessionId: frame.sessionId, configPayload: frame };
        this.discoveredListeners.forEach((listener) => listener(discovered));
      }
    } else if (type === "translation") {
      const entry = this.entry(overlayId);
      entry.translations.push(frame);
      if (entry.translations.length > KEPT_TRANSLATIONS) entry.translations.shift();
      entry.translationListeners.forEach((listener) => listener(frame));
    }
  }

  private drop(overlayId: string): void {
    this.overlays.delete(overlayId);
    this.clearedListeners.forEach((listener) => listener(overlayId));
  }

  private listen(overlayId: string, event: string, handler: (payload: unknown) => void): () => void {
    if (event === `overlay-config:${overlayId}`) {
      const entry = this.entry(overlayId);
      entry.configListeners.add(handler);
      if (entry.config) handler(entry.config);
      return () => entry.configListeners.delete(handler);
    }
    if (event === `overlay-translation:${overlayId}`) {
      const entry = this.entry(overlayId);
      entry.translationListeners.add(handler);
      for (const frame of [...entry.translations]) handler(frame);
      return () => entry.translationListeners.delete(handler);
    }
    return () => undefined;
  }
}

/** An event source that registers nothing, for a layer without a client. */
export const noEvents: OverlayEventApi = { listen: () => () => undefined };
