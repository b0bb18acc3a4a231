// Quit protection for as long as a session this computer hosts may still be live: from the control page's
// start while its hosting record stands, whether a lifecycle of the page holds the session or none does yet (a
// page loaded anew takes it up only once signed in, and perhaps only once the service answers again). The
// record goes with a confirmed exit or end, a remote termination, or a recovery that learns the session ended
// or is another connection's; a quit the host chose anyway drops every hold at once.
import { reaction } from "mobx";
import { errorText } from "../../kernel/errorText";
import { logger } from "../../kernel/logger";
import type { StoreLog } from "../records/storeLog";
import type { HostingRecordStore } from "./hostingRecord";

export type HoldQuitProtection = (onFailure: (error: unknown) => void) => () => void;

/** Holds protection while the record names a session; answers the function that stops and lets go. */
export function protectWhileHostingRecorded(
  record: Pick<HostingRecordStore, "read">,
  hold: HoldQuitProtection,
  log: StoreLog = logger,
): () => void {
  let letGo: (() => void) | null = null;
  const failed = (error: unknown) =>
    log.warn("hostingProtection: quit protection could not be switched", { error: errorText(error) });
  const stop = reaction(
    () => record.read()?.sessionId ?? null,
    (sessionId) => {
      if (sessionId && !letGo) {
        log.info("hostingProtection: a hosted session is recorded; quit protection on", { sessionId });
        letGo = hold(failed);
      } else if (!sessionId && letGo) {
        log.info("hostingProtection: no hosted session is recorded any more");
        letGo();
        letGo = null;
      }
    },
    { fireImmediately: true },
  );
  return () => {
    stop();
    letGo?.();
    letGo = null;
  };
}
