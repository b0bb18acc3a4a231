// What a caption window asks of the shell for its own window: drags, size and place, and the report of where a
// move ended. The command bridge loads on first use; outside the desktop shell each operation fails with its text.
import { resizedWindowBounds, screenWorkArea } from "./overlayWindowSize";

export type ResizeDirection = "NorthWest" | "NorthEast" | "SouthWest" | "SouthEast";

const commands = () => import("../../kernel/commands");

export interface OverlayEventApi {
  /** Starts listening; gives back (at once or later) the operation that stops it. */
  listen(event: string, handler: (payload: unknown) => void): (() => void) | Promise<() => void>;
}

/** The shell's event listening; each handler gets the event's payload. */
export const shellEventApi: OverlayEventApi = {
  listen: async (event, handler) => (await commands()).listen(event, (received) => handler(received.payload)),
};

/** A move drag of the current window; answers once the drag has ended. */
export async function startWindowDrag(): Promise<void> {
  await (await commands()).invoke("plugin:window|start_dragging");
}

/** A resize drag of the current window from one corner; answers once the drag has ended. */
export async function startResizeDragging(direction: ResizeDirection): Promise<void> {
  await (await commands()).invoke("plugin:window|start_resize_dragging", { direction });
}

interface PhysicalPosition {
  x: number;
  y: number;
}

/** A window's place in logical pixels. */
export type LogicalPosition = PhysicalPosition;

/**
 * Sets the current window's size in logical pixels, at most its screen's work area. The window keeps the edges
 * its content is held to at the preset (it grows upwards from a bottom corner) and stays whole on the work
 * area; answers its new place when it had to move, else none.
 */
export async function resizeWindow(
  width: number,
  height: number,
  preset = "top-left",
): Promise<LogicalPosition | null> {
  const { invoke } = await commands();
  const [outer, scale] = await Promise.all([
    invoke<PhysicalPosition>("plugin:window|outer_position"),
    invoke<number>("plugin:window|scale_factor"),
  ]);
  const current = { x: outer.x / scale, y: outer.y / scale, width: window.innerWidth, height: window.innerHeight };
  const next = resizedWindowBounds(current, { width, height }, preset, screenWorkArea());
  const place = { x: Math.round(next.x), y: Math.round(next.y) };
  const moved = place.x !== Math.round(current.x) || place.y !== Math.round(current.y);
  if (moved) await invoke("plugin:window|set_position", place);
  await invoke("plugin:window|set_size", { width: next.width, height: next.height });
  return moved ? place : null;
}

/** Tells every window that this caption window's page listens for its config now ("overlay-ready"). */
export async function reportWindowReady(overlayId: string): Promise<void> {
  await (await commands()).invoke("plugin:event|emit", { event: "overlay-ready", payload: { overlayId } });
}

/**
 * Tells every window where this caption window stands now, in logical pixels ("overlay-moved"): at `moved` when
 * it was just moved there, else where the shell reports it.
 */
export async function reportWindowMoved(overlayId: string, moved?: LogicalPosition): Promise<void> {
  const { invoke } = await commands();
  let position = moved;
  if (!position) {
    const outer = await invoke<PhysicalPosition>("plugin:window|outer_position");
    const scale = await invoke<number>("plugin:window|scale_factor");
    position = { x: outer.x / scale, y: outer.y / scale };
  }
  await invoke("plugin:event|emit", { event: "overlay-moved", payload: { overlayId, ...position } });
}
