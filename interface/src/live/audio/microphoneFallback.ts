// A live capture whose microphone goes away (a USB microphone unplugged, a headset gone): the capture moves
// to the system's default microphone, as a start does when the chosen one cannot be opened, and back to the
// chosen one when it returns, also after a start that another microphone stood in for; when no microphone can
// stand in, or none may, the microphone is lost.
import { errorText } from "../../kernel/errorText";
import { logger } from "../../kernel/logger";
import type { CaptureGraph } from "./captureGraph";
import { findInputDevice, type MicDevice } from "./micDevices";
import type { StoreLog } from "../records/storeLog";

/** "fallback": the default microphone stands in; "lost": none does; "restored": the chosen one is back. */
export type MicrophoneChange = "fallback" | "lost" | "restored";

export const MICROPHONE_FALLBACK_MESSAGE = "Microphone lost — the default microphone is in use";
export const MICROPHONE_LOST_MESSAGE = "Microphone lost — connect a microphone, then Retry audio";

export interface MicrophoneFallbackDeps {
  /** Whether another microphone stood in for the chosen one when the capture started. */
  startedStandingIn: boolean;
  capture: Pick<CaptureGraph, "switchDevice" | "onInputEnded">;
  /** The microphone the host chose; none for the system's default. */
  chosenDeviceId(): string | null | undefined;
  /** Whether another microphone may stand in for the chosen one. */
  allowFallback: boolean;
  listDevices(): Promise<MicDevice[]>;
  onDeviceChange(listener: () => void): () => void;
  report(change: MicrophoneChange): void;
  log?: StoreLog;
}

export interface MicrophoneFollower {
  /** Whether another microphone stands in for the chosen one now. */
  standingIn(): boolean;
  /** The host picked the microphone in use: nothing stands in any more. */
  picked(): void;
  stop(): void;
}

/** How the web view's microphone request fails when there is no microphone to open. */
const NO_MICROPHONE_ERROR = "NotFoundError";

/** A start that found no microphone at all says so as a loss does, with the way back; other failures stand. */
export function microphoneStartFailure(failure: unknown): unknown {
  const name = typeof failure === "object" && failure !== null ? (failure as { name?: unknown }).name : undefined;
  return name === NO_MICROPHONE_ERROR ? new Error(MICROPHONE_LOST_MESSAGE, { cause: failure }) : failure;
}

/** Follows the capture's microphone until it is stopped. */
export function followMicrophone(deps: MicrophoneFallbackDeps): MicrophoneFollower {
  const log = deps.log ?? logger;
  let standingIn = deps.startedStandingIn;
  let following = true;

  const moveTo = async (deviceId: string | null): Promise<boolean> => {
    try {
      return await deps.capture.switchDevice(deviceId);
    } catch (error) {
      log.warn("microphoneFallback: the microphone could not be opened", {
        deviceId: deviceId ?? "default",
        error: errorText(error),
      });
      return false;
    }
  };

  const wentAway = async () => {
    if (!deps.allowFallback) {
      deps.report("lost");
      return;
    }
    const moved = await moveTo(null);
    if (!following) return;
    standingIn = moved;
    deps.report(moved ? "fallback" : "lost");
  };

  const devicesChanged = async () => {
    const chosen = deps.chosenDeviceId();
    if (!standingIn || !chosen) return;
    const device = findInputDevice(await deps.listDevices().catch(() => []), chosen);
    if (!device || !following || !standingIn) return;
    log.info("microphoneFallback: the chosen microphone is back", { deviceId: device.deviceId });
    if (!(await moveTo(device.deviceId)) || !following) return;
    standingIn = false;
    deps.report("restored");
  };

  const stopEnded = deps.capture.onInputEnded(() => void wentAway());
  const stopChanges = deps.onDeviceChange(() => void devicesChanged());
  // The chosen microphone may have come back while the start opened another.
  if (standingIn) void devicesChanged();
  return {
    standingIn: () => standingIn,
    picked: () => void (standingIn = false),
    stop: () => {
      following = false;
      stopEnded();
      stopChanges();
    },
  };
}
