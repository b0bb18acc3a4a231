// What a caption window asks of the shell for its own window: drags, size, and the report of where a move
// ended. The command bridge loads on first use; outside the desktop shell each operation fails with its text.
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

/** Sets the current window's size in logical pixels. */
export async function resizeWindow(width: number, height: number): Promise<void> {
  await (await commands()).invoke("plugin:window|set_size", { width, height });
}

interface PhysicalPosition {
  x: number;
  y: number;
}

/** Tells every window that this caption window's page listens for its config now ("overlay-ready"). */
export async function reportWindowReady(overlayId: string): Promise<void> {
  await (await commands()).invoke("plugin:event|emit", { event: "overlay-ready", payload: { overlayId } });
}

/** Tells every window where this caption window stands now, in logical pixels ("overlay-moved"). */
export async function reportWindowMoved(overlayId: string): Promise<void> {
  const { invoke } = await commands();
  const position = await invoke<PhysicalPosition>("plugin:window|outer_position");
  const scale = await invoke<number>("plugin:window|scale_factor");
  await invoke("plugin:event|emit", {
    event: "overlay-moved",
    payload: { overlayId, x: position.x / scale, y: position.y / scale },
  });
}
