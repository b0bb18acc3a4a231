// Taking a session over from the host that runs it elsewhere: the wait for the other host to let go, its
// force-disconnect subscription, and the outcome that opens the session or says why not.
import { useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import type { TakeoverOutcome } from "../../live/heartbeat/connectionHeartbeatStore";
import { errorText } from "../../kernel/errorText";
import { logger } from "../../kernel/logger";
import type { ControlPanelServices } from "../controlPanelServices";
import type { TakeoverKind } from "../workspace/SessionWorkspace";

export interface TakeoverOptions {
  services: Pick<ControlPanelServices, "heartbeat" | "bindForceDisconnect">;
  hostsAnother: (sessionId?: string | null) => boolean;
  setNotice: (notice: string | null) => void;
  setOutcome: (outcome: TakeoverKind | null) => void;
  /** Opens the session this computer claimed. */
  onClaimed: (sessionId: string) => void;
}

export function useTakeover({ services, hostsAnother, setNotice, setOutcome, onClaimed }: TakeoverOptions) {
  const { t } = useTranslation("common");
  const { heartbeat } = services;
  const [waiting, setWaiting] = useState(false);
  const [waitSeconds, setWaitSeconds] = useState<number | null>(null);

  // The force-disconnect subscription of the take-over in progress, undone when it ends without a claim.
  const takeoverRelease = useRef<(() => void) | null>(null);
  const releaseTakeover = () => {
    const release = takeoverRelease.current;
    takeoverRelease.current = null;
    release?.();
  };

  const takeOver = async (sessionId: string) => {
    if (hostsAnother(sessionId)) {
      setNotice(t("session.anotherSessionRunning"));
      return;
    }
    setWaiting(true);
    setWaitSeconds(null);
    setNotice(null);
    releaseTakeover();
    const connectionId = heartbeat.initConnectionId();
    const release = services.bindForceDisconnect(sessionId, connectionId);
    takeoverRelease.current = release;
    const settled = (keepSubscription: boolean) => {
      if (takeoverRelease.current !== release) return;
      if (keepSubscription) takeoverRelease.current = null;
      else releaseTakeover();
    };
    // A failed take-over (a refused claim among them) ends the wait with its message and opens nothing.
    const failed = (failure: unknown) => {
      if (takeoverRelease.current !== release) return;
      settled(false);
      logger.warn("takeover: wait failed", { sessionId, error: errorText(failure) });
      setWaiting(false);
      setNotice(errorText(failure));
    };
    let result: TakeoverOutcome;
    try {
      result = await heartbeat.waitForTakeover(sessionId, connectionId);
    } catch (failure) {
      failed(failure);
      return;
    }
    setOutcome(result.kind);
    if (result.kind === "claimed") {
      settled(true);
      onClaimed(sessionId);
    } else if (result.kind === "not-found" || result.kind === "cancelled") {
      settled(false);
      setWaiting(false);
      setNotice(result.kind === "not-found" ? "Takeover result: not found" : "Takeover result: cancelled");
    } else {
      // The other host was asked again and has not let go: the dialog keeps waiting, with no retry of its
      // own, until that host confirms or this host cancels (which undoes the subscription).
      setWaitSeconds(result.waitSeconds);
      let later: TakeoverOutcome;
      try {
        later = await heartbeat.awaitTakeoverConfirmation(sessionId, connectionId, result.waitSeconds);
      } catch (failure) {
        failed(failure);
        return;
      }
      if (later.kind !== "claimed" || takeoverRelease.current !== release) return;
      setOutcome(later.kind);
      settled(true);
      onClaimed(sessionId);
    }
  };

  const cancel = () => {
    heartbeat.cancelTakeover();
    releaseTakeover();
    setWaiting(false);
    setNotice("Takeover result: cancelled");
  };

  /** The seconds the dialog shows: the store's own count while it has one. */
  const shownWaitSeconds = heartbeat.takeoverWaitSeconds ?? waitSeconds;
  return { waiting, setWaiting, waitSeconds: shownWaitSeconds, takeOver, cancel };
}
