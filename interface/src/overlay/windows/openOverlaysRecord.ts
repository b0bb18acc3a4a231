// The open overlays, kept in the page's session storage as they change, and opened again for a session whose
// hosting a control page loaded anew takes up (its web process died while live, say): with their ids, so that
// their browser sources hear them again, their places and their settings.
import { errorText } from "../../kernel/errorText";
import { pageSessionStorage, storedList, type StoredList } from "../../kernel/pageStorage";
import type { OverlayLog } from "../model/overlayLog";
import type { OverlayConfig } from "../model/overlayModel";
import { designOverlayOptions, type OverlayOrchestration } from "../model/overlayOrchestration";
import { isRecord } from "../model/overlaySettings";

export const OPEN_OVERLAYS_KEY = "brevant.overlays";

/** An open overlay as recorded: its config, and whether its place is the application's, stacked in its corner. */
export type RecordedOverlay = OverlayConfig & { stackedPlace?: boolean };

export type OpenOverlaysRecord = StoredList<RecordedOverlay>;

export function openOverlaysRecord(storage: Storage | null = pageSessionStorage()): OpenOverlaysRecord {
  return storedList(OPEN_OVERLAYS_KEY, storage);
}

const isText = (value: unknown): value is string => typeof value === "string" && value !== "";

/** The recorded overlays of the session; entries that are not overlays are passed over. */
export function recordedOverlays(record: OpenOverlaysRecord, sessionId: string): RecordedOverlay[] {
  return record
    .read()
    .filter(
      (entry): entry is RecordedOverlay =>
        isRecord(entry) &&
        entry.sessionId === sessionId &&
        isText(entry.overlayId) &&
        isText(entry.language) &&
        isText(entry.type),
    );
}

export interface RestoreOverlaysDeps {
  record: OpenOverlaysRecord;
  orchestration: Pick<OverlayOrchestration, "addOverlay">;
  overlays: {
    update(overlayId: string, patch: Partial<Pick<OverlayConfig, "locked" | "demo" | "stats">>): Promise<unknown>;
  };
  demo: { startDemo(overlayId: string): void };
  log: OverlayLog;
}

/**
 * Opens the session's recorded overlays again, one after the other: each with its id, place and design through
 * the orchestration (caption window, subscription, browser-source topic), then its lock, demo and figures. A place
 * the application gave is given again, in its corner's stack. One that cannot be opened is logged and the others
 * still open.
 */
export async function restoreSessionOverlays(sessionId: string, deps: RestoreOverlaysDeps): Promise<void> {
  const saved = recordedOverlays(deps.record, sessionId);
  if (saved.length > 0)
    deps.log.info("overlayRestore: opening the session's overlays again", { sessionId, count: saved.length });
  for (const config of saved) {
    const { overlayId } = config;
    const options = designOverlayOptions(overlayId, config);
    if (config.stackedPlace) delete options.position;
    try {
      await deps.orchestration.addOverlay(sessionId, config.language, config.type, options);
      await deps.overlays.update(overlayId, { locked: config.locked, demo: config.demo, stats: config.stats });
      if (config.demo) deps.demo.startDemo(overlayId);
    } catch (error) {
      deps.log.warn("overlayRestore: an overlay could not be opened again", {
        sessionId,
        overlayId,
        error: errorText(error),
      });
    }
  }
}
