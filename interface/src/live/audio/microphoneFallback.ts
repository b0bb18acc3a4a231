// A live capture whose microphone goes away (a USB microphone unplugged, a headset gone): the capture moves
// to the system's default microphone, as a start does when the chosen one cannot be opened, and back to the
// chosen one when it returns; when no microphone can stand in, or none may, the microphone is lost.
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

/** Follows the capture's microphone until the answered function is called. */
export function followMicrophone(deps: MicrophoneFallbackDeps): () => void {
  const log = deps.log ?? logger;
  let standingIn = false;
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
  return () => {
    following = false;
    stopEnded();
    stopChanges();
  };
}
