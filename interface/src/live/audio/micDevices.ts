// The host's microphones: listing them, a name for each that survives a restart, the stored choice per
// scope, resolving that choice to an available device, and asking for microphone access.
import { pageLocalStorage } from "../../kernel/pageStorage";

export interface MicDevice {
  deviceId: string;
  stableId: string;
  label: string;
  groupId: string;
}

export interface MediaDeviceRecord {
  deviceId: string;
  kind: string;
  label: string;
  groupId: string;
}

export type ResolvedInput = { device: { deviceId: string; usedFallback: boolean } } | { error: string };

export const SELECTED_MIC_NOT_AVAILABLE = "The selected microphone is not available";

const GLOBAL_MIC_KEY = "linquora.hostSelectedMicId";
const SCOPED_MIC_PREFIX = "linquora.hostMic.";

export function stableIdOf({ deviceId, groupId, label }: Pick<MicDevice, "deviceId" | "groupId" | "label">): string {
  if (deviceId === "default") return "default";
  if (groupId) return `group:${groupId}`;
  const trimmed = label.trim();
  if (trimmed) return `label:${trimmed.toLowerCase()}`;
  return `device:${deviceId}`;
}

function mediaDevices(): MediaDevices | undefined {
  return typeof navigator === "undefined" ? undefined : navigator.mediaDevices;
}

export async function enumerateMediaDevices(): Promise<MediaDeviceRecord[]> {
  const devices = mediaDevices();
  if (typeof devices?.enumerateDevices !== "function") return [];
  return devices.enumerateDevices();
}

export async function listInputDevices(enumerate: () => Promise<MediaDeviceRecord[]>): Promise<MicDevice[]> {
  return (await enumerate())
    .filter((device) => device.kind === "audioinput")
    .map(({ deviceId, label, groupId }) => ({
      deviceId,
      label,
      groupId,
      stableId: stableIdOf({ deviceId, label, groupId }),
    }));
}

/** Lists the inputs; when some have no label yet and access is granted on asking, lists them again. */
export async function loadInputDevices({
  enumerateDevices,
  requestPermission,
}: {
  enumerateDevices: () => Promise<MediaDeviceRecord[]>;
  requestPermission?: () => Promise<boolean>;
}): Promise<MicDevice[]> {
  const first = await listInputDevices(enumerateDevices);
  if (!requestPermission || !first.some((device) => device.label.trim() === "")) return first;
  return (await requestPermission()) ? listInputDevices(enumerateDevices) : first;
}

export function findInputDevice(devices: MicDevice[], id: string | null | undefined): MicDevice | undefined {
  if (!id) return undefined;
  return devices.find((device) => device.deviceId === id) ?? devices.find((device) => device.stableId === id);
}

export function resolveInputDevice(
  devices: MicDevice[],
  wanted: string | null | undefined,
  { allowFallback = true }: { allowFallback?: boolean } = {},
): ResolvedInput {
  const found = findInputDevice(devices, wanted);
  if (found) return { device: { deviceId: found.deviceId, usedFallback: false } };
  if (wanted && !allowFallback) return { error: SELECTED_MIC_NOT_AVAILABLE };
  const fallback =
    devices.find((device) => device.deviceId === "default" || device.stableId === "default") ?? devices[0];
  if (fallback) return { device: { deviceId: fallback.deviceId, usedFallback: true } };
  return {
    error: wanted
      ? "The selected microphone is unavailable and no default microphone was found"
      : "No microphone is available on this device",
  };
}

const micKey = (scope: string) => (scope === "global" ? GLOBAL_MIC_KEY : `${SCOPED_MIC_PREFIX}${scope}`);

export function saveSelectedMic(scope: string, deviceId: string): void {
  try {
    pageLocalStorage()?.setItem(micKey(scope), deviceId);
  } catch {
    // A storage that refuses keeps the choice for this run only.
  }
}

export function loadSelectedMic(scope: string): string | undefined {
  try {
    return pageLocalStorage()?.getItem(micKey(scope)) || undefined;
  } catch {
    return undefined;
  }
}

/** Follows the web view's notices of devices plugged in or out; answers the way to stop. */
export function browserDeviceChanges(listener: () => void): () => void {
  const media = mediaDevices();
  if (!media?.addEventListener) return () => undefined;
  media.addEventListener("devicechange", listener);
  return () => media.removeEventListener("devicechange", listener);
}

/** Opens any microphone once and closes it again, so that access is granted; false on any refusal. */
export async function requestMicAccess(): Promise<boolean> {
  const devices = mediaDevices();
  if (typeof devices?.getUserMedia !== "function") return false;
  try {
    const stream = await devices.getUserMedia({ audio: true });
    for (const track of stream.getTracks()) track.stop();
    return true;
  } catch {
    return false;
  }
}

/**
 * Calls `listener` each time a microphone is plugged in: an input listed that the listing before did not have.
 * The first listing, made at once, is what later ones are held against. Answers the way to stop.
 */
export function followInputsAppearing(
  deps: { listDevices(): Promise<MicDevice[]>; onDeviceChange(listener: () => void): () => void },
  listener: () => void,
): () => void {
  let following = true;
  let known: MicDevice[] | null = null;
  const list = () => deps.listDevices().catch((): MicDevice[] => []);
  const listed = (devices: MicDevice[]) => {
    const before = known;
    known = devices;
    if (!following || !before) return;
    // Before access is granted the inputs may come without their ids: a longer list tells then.
    const ids = new Set(before.map((device) => device.deviceId));
    if (devices.length > before.length || devices.some((device) => device.deviceId && !ids.has(device.deviceId)))
      listener();
  };
  void list().then((devices) => (known ??= devices));
  const stopChanges = deps.onDeviceChange(() => void list().then(listed));
  return () => {
    following = false;
    stopChanges();
  };
}
