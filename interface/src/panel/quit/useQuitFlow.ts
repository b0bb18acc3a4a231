// The protected quit: a refused exit comes back as "quit-requested"; with hosted sessions the host chooses
// what happens to them, without any the exit goes ahead once.
import { useCallback, useEffect, useRef, useState } from "react";
import { isDesktopShell } from "../../kernel/bridge";
import { logger } from "../../kernel/logger";
import { attachQuitProtectionListeners } from "../../kernel/quitProtectionListeners";
import type { QuitProtectionChain } from "../../live/audio/quitProtectionChain";
import {
  quitAfterEndingSessions,
  quitAfterExitingHosting,
  quitReleasingProtection,
  shellInvoke,
  type Invoke,
} from "./quitCommands";

export type QuitEvents = (onQuitRequested: () => void) => Promise<() => void>;

export interface QuitFlowOptions {
  /** The page's quit protection, which quitting anyway lets go of. */
  protection: Pick<QuitProtectionChain, "drop">;
  events?: QuitEvents;
  hideWindow?: () => Promise<unknown>;
  invoke?: Invoke;
  /** The sessions that keep quit protection on, counted when the shell refuses an exit. */
  liveSessionCount: () => number;
  /** The name of a session this computer hosts that may be live while no lifecycle of the page holds it. */
  notTakenUp?: () => string | null;
  endAllAndQuit?: (invoke: Invoke) => Promise<boolean>;
  exitHostingAndQuit?: (invoke: Invoke) => Promise<boolean>;
  /** Quits although sessions could not be released, or when the shell refused an exit with none live. */
  quitAnyway?: (invoke: Invoke) => Promise<boolean>;
}

export interface QuitFlow {
  open: boolean;
  liveSessionCount: number;
  /** The session, live perhaps, that the page has not taken up, when asked with none live. */
  notTakenUp: string | null;
  /** A way out chosen here could not release every session; quitting anyway is offered. */
  unreleased: boolean;
  /** A way out chosen here is under way: its sessions wait for the service to release them. */
  releasing: boolean;
  minimizeToTray(): Promise<void>;
  endSessionsAndQuit(): Promise<void>;
  exitHostingAndQuit(): Promise<void>;
  quitAnyway(): Promise<void>;
  cancel(): void;
}

const shellQuitEvents: QuitEvents = async (onQuitRequested) => {
  const detach = await attachQuitProtectionListeners({ onQuitRequested, logger });
  return () => void detach();
};

const hideControlWindow = async () => {
  if (isDesktopShell()) await shellInvoke("plugin:window|hide");
};

export function useQuitFlow({
  protection,
  events = shellQuitEvents,
  hideWindow = hideControlWindow,
  invoke = shellInvoke,
  liveSessionCount,
  notTakenUp = () => null,
  endAllAndQuit = (send) => quitAfterEndingSessions(undefined, send),
  exitHostingAndQuit = (send) => quitAfterExitingHosting(undefined, send),
  quitAnyway = (send) => quitReleasingProtection(protection, send),
}: QuitFlowOptions): QuitFlow {
  const [open, setOpen] = useState(false);
  const [shownCount, setShownCount] = useState(0);
  const [shownNotTakenUp, setShownNotTakenUp] = useState<string | null>(null);
  const [unreleased, setUnreleased] = useState(false);
  const [releasing, setReleasing] = useState(false);
  const latest = useRef({ liveSessionCount, notTakenUp, endAllAndQuit, exitHostingAndQuit, quitAnyway, invoke });
  latest.current = { liveSessionCount, notTakenUp, endAllAndQuit, exitHostingAndQuit, quitAnyway, invoke };
  // An exit this flow sent that the shell has not answered with a refusal yet.
  const exitSent = useRef(false);

  const send = useCallback<Invoke>((command, args) => {
    if (command === "exit_app") exitSent.current = true;
    return latest.current.invoke(command, args);
  }, []);

  const openDialog = useCallback((count: number, stranded: string | null) => {
    setShownCount(count);
    setShownNotTakenUp(count > 0 ? null : stranded);
    setUnreleased(false);
    setOpen(true);
  }, []);

  const onQuitRequested = useCallback(() => {
    const count = latest.current.liveSessionCount();
    const stranded = latest.current.notTakenUp();
    if (count > 0 || stranded || exitSent.current) {
      // A refusal of the flow's own exit means something still holds quit protection: ask, never loop.
      exitSent.current = false;
      openDialog(count, stranded);
      return;
    }
    void latest.current
      .endAllAndQuit(send)
      .catch((failure: unknown) =>
        logger.warn("quit: exit failed", { error: failure instanceof Error ? failure.message : String(failure) }),
      );
  }, [openDialog, send]);

  useEffect(() => {
    let stop: (() => void) | undefined;
    let gone = false;
    events(onQuitRequested)
      .then((unlisten) => {
        if (gone) unlisten();
        else stop = unlisten;
      })
      .catch(() => logger.warn("quit-protection listeners failed to attach"));
    return () => {
      gone = true;
      stop?.();
    };
  }, [events, onQuitRequested]);

  // Each release within it has a request's time limit, so the path ends, quitting anyway offered when it failed.
  const runPath = async (path: (invoke: Invoke) => Promise<boolean>) => {
    setReleasing(true);
    try {
      if (await path(send)) setOpen(false);
      else setUnreleased(true);
    } catch (failure) {
      logger.warn("quit: exit failed", { error: failure instanceof Error ? failure.message : String(failure) });
      setUnreleased(true);
    } finally {
      setReleasing(false);
    }
  };

  return {
    open,
    liveSessionCount: shownCount,
    notTakenUp: shownNotTakenUp,
    unreleased,
    releasing,
    minimizeToTray: async () => {
      setOpen(false);
      await hideWindow().catch(() => undefined);
    },
    endSessionsAndQuit: () => runPath(latest.current.endAllAndQuit),
    exitHostingAndQuit: () => runPath(latest.current.exitHostingAndQuit),
    quitAnyway: () =>
      runPath((send) => {
        if (unreleased) logger.warn("quit: quitting with sessions this computer could not release");
        return latest.current.quitAnyway(send);
      }),
    cancel: () => setOpen(false),
  };
}
