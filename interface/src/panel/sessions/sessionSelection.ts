// The one session the control panel works on.
import { action, makeObservable, observable } from "mobx";

export interface SelectedSession {
  sessionId: string;
  sessionName: string;
  venueId?: string;
  mode?: "host-viewer";
}

export class SessionSelectionStore {
  selectedSession: SelectedSession | null = null;

  constructor() {
    makeObservable(this, { selectedSession: observable.ref, select: action, clear: action, reset: action });
  }

  select(selection: SelectedSession): void {
    this.selectedSession = selection;
  }

  /** Empties the selection; with an id, only when that session is the one selected. */
  clear(sessionId?: string): void {
    if (sessionId !== undefined && this.selectedSession?.sessionId !== sessionId) return;
    this.selectedSession = null;
  }

  reset(): void {
    this.selectedSession = null;
  }
}

export function selectionMode(selection: SelectedSession): "host" | "host-viewer" {
  return selection.mode ?? "host";
}

/** The status strip's chip: a host-viewer selection is live while connected, a host one while its lifecycle is. */
export function selectedSessionStatus(
  selection: SelectedSession | null,
  live: boolean,
  disconnected: boolean,
): { name: string; live: boolean } | null {
  if (!selection) return null;
  return { name: selection.sessionName, live: selectionMode(selection) === "host-viewer" ? !disconnected : live };
}
