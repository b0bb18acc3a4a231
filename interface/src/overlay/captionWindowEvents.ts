// The events between the control window and its caption windows: sending one to a window by label, and hearing
// where a caption window was moved.
import { shellEventApi, type OverlayEventApi } from "./windowOperations";

const commands = () => import("../kernel/commands");

export const overlayConfigEvent = (overlayId: string) => `overlay-config:${overlayId}`;
export const overlayTranslationEvent = (overlayId: string) => `overlay-translation:${overlayId}`;
export const overlayHighlightEvent = (overlayId: string) => `overlay-highlight:${overlayId}`;
export const OVERLAY_MOVED_EVENT = "overlay-moved";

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

export type WindowMoveListener = (onMove: (move: WindowMove) => void) => () => void;

function asWindowMove(payload: unknown): WindowMove | null {
  if (typeof payload !== "object" || payload === null) return null;
  const { overlayId, x, y } = payload as Record<string, unknown>;
  return typeof overlayId === "string" && typeof x === "number" && typeof y === "number" ? { overlayId, x, y } : null;
}

/** Listens in the background for "overlay-moved"; the stop it answers also works before listening has begun. */
export function createWindowMoveListener(events: OverlayEventApi = shellEventApi): WindowMoveListener {
  return (onMove) => {
    let stopped = false;
    let stop: (() => void) | undefined;
    void (async () => {
      try {
        const unlisten = await events.listen(OVERLAY_MOVED_EVENT, (payload) => {
          const move = asWindowMove(payload);
          if (move && !stopped) onMove(move);
        });
        if (stopped) unlisten();
        else stop = unlisten;
      } catch {
        // Without the shell's events no move is reported.
      }
    })();
    return () => {
      stopped = true;
      stop?.();
    };
  };
}
