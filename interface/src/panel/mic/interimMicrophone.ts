// The microphone helpers of the live hosting engine that the picker reads, in the small form the picker needs
// until the engine's own capture module is wired in: device listing, the stored choice and worklet messages.
import { pageLocalStorage } from "../../shell/pageStorage";

export interface MicDevice {
  deviceId: string;
  label: string;
  groupId: string;
  stableId: string;
}

export function stableIdOf(device: { deviceId: string; label: string; groupId: string }): string {
  if (device.deviceId === "default") return "default";
  if (device.groupId) return `group:${device.groupId}`;
  const label = device.label.trim().toLowerCase();
  return label ? `label:${label}` : `device:${device.deviceId}`;
}

export type EnumerateDevices = () => Promise<MediaDeviceInfo[] | { kind: string; deviceId: string; label: string; groupId: string }[]>;

export async function enumerateMediaDevices(): Promise<MediaDeviceInfo[]> {
  return (await globalThis.navigator?.mediaDevices?.enumerateDevices?.()) ?? [];
}

export async function listInputDevices(enumerate: EnumerateDevices): Promise<MicDevice[]> {
  const devices = await enumerate();
  return devices
    .filter((device) => device.kind === "audioinput")
    .map((device) => ({ deviceId: device.deviceId, label: device.label, groupId: device.groupId, stableId: stableIdOf(device) }));
}

export function findInputDevice(devices: MicDevice[], stored: string | null | undefined): MicDevice | undefined {
  if (!stored) return undefined;
  return devices.find((device) => device.deviceId === stored) ?? devices.find((device) => device.stableId === stored);
}

const micKey = (scope: string) => (scope === "global" ? "linquora.hostSelectedMicId" : `linquora.hostMic.${scope}`);

export function saveSelectedMic(scope: string, value: string): void {
  pageLocalStorage()?.setItem(micKey(scope), value);
}

export function loadSelectedMic(scope: string): string | null {
  return pageLocalStorage()?.getItem(micKey(scope)) ?? null;
}

export type WorkletMessage =
  | { kind: "chunk"; buffer: ArrayBuffer; samples: number; level: number }
  | { kind: "level"; level: number }
  | { kind: "started"; sampleRate: number }
  | { kind: "stopped" };

export function parseWorkletMessage(data: unknown): WorkletMessage | null {
  if (typeof data !== "object" || data === null) return null;
  const message = data as Record<string, unknown>;
  switch (message.type) {
    case "audio-data":
      return message.buffer instanceof ArrayBuffer
        ? { kind: "chunk", buffer: message.buffer, samples: Number(message.samples), level: Number(message.level) }
        : null;
    case "level":
      return { kind: "level", level: Number(message.level) };
    case "started":
      return { kind: "started", sampleRate: Number(message.sampleRate) };
    case "stopped":
      return { kind: "stopped" };
    default:
      return null;
  }
}

export interface PreviewCapture {
  start(onMessage: (data: unknown) => void): Promise<void>;
  stop(): void | Promise<void>;
}

export type CreateCapture = (deps: unknown, options: { deviceId: string }) => Promise<PreviewCapture>;

/** Until the engine's capture graph is wired in, the preview reports itself unavailable (logged, not shown). */
export const startPreviewCapture: CreateCapture = async () => {
  throw new Error("The microphone preview is not available in this build");
};
