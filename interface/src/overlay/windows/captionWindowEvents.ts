// The events between the control window and its caption windows: sending one to a window by label, and hearing
// where a caption window was moved and that its page listens.
import { shellEventApi, type OverlayEventApi } from "../engine/windowOperations";

const commands = () => import("../../kernel/commands");

export const overlayConfigEvent = (overlayId: string) => `overlay-config:${overlayId}`;
export const overlayTranslationEvent = (overlayId: string) => `overlay-translation:${overlayId}`;
export const overlayHighlightEvent = (overlayId: string) => `overlay-highlight:${overlayId}`;
export const OVERLAY_MOVED_EVENT = "overlay-moved";
export const OVERLAY_READY_EVENT = "overlay-ready";

export interface EmitApi {
  emitTo(label: string, event: string, payload: unknown): Promise<void>;
}

/** The shell's sender; a failed send is dropped, since a window that is still loading reads its address. */
export const shellEmitApi: EmitApi = {
  emitTo: async (label, event, payload) => {
    try {
      await (await commands()).invoke("plugin:event|emit_to", { target: label, event, payload });
    } catch {
      // ignored: see above
    }
  },
};

export interface WindowMove {
  overlayId: string;
  x: number;
  y: number;
}

type EventListener<T> = (onEvent: (value: T) => void) => () => void;
export type WindowMoveListener = EventListener<WindowMove>;
/** Hears the overlay id of each caption window whose page has begun to listen for its config. */
export type WindowReadyListener = EventListener<string>;

function asWindowMove(payload: unknown): WindowMove | null {
  if (typeof payload !== "object" || payload === null) return null;
  const { overlayId, x, y } = payload as Record<string, unknown>;
  return typeof overlayId === "string" && typeof x === "number" && typeof y === "number" ? { overlayId, x, y } : null;
}

function asReadyOverlayId(payload: unknown): string | null {
  if (typeof payload !== "object" || payload === null) return null;
  const { overlayId } = payload as Record<string, unknown>;
  return typeof overlayId === "string" ? overlayId : null;
}

/**
 * Listens in the background for `event`, handing on the payloads `read` makes something of; the stop it answers
 * also works before listening has begun. Without the shell's events nothing is heard.
 */
function createEventListener<T>(
  event: string,
  read: (payload: unknown) => T | null,
  events: OverlayEventApi,
): EventListener<T> {
  return (onEvent) => {
    let stopped = false;
    let stop: (() => void) | undefined;
    void (async () => {
      try {
        const unlisten = await events.listen(event, (payload) => {
          const value = read(payload);
          if (value !== null && !stopped) onEvent(value);
        });
        if (stopped) unlisten();
        else stop = unlisten;
      } catch {
        // See above.
      }
    })();
    return () => {
      stopped = true;
      stop?.();
    };
  };
}

/** Listens for "overlay-moved". */
export const createWindowMoveListener = (events: OverlayEventApi = shellEventApi): WindowMoveListener =>
  createEventListener(OVERLAY_MOVED_EVENT, asWindowMove, events);

/** Listens for "overlay-ready". */
export const createWindowReadyListener = (events: OverlayEventApi = shellEventApi): WindowReadyListener =>
  createEventListener(OVERLAY_READY_EVENT, asReadyOverlayId, events);
