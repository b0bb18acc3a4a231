// Vitest's waits (vi.waitFor, vi.waitUntil) allow for a busy machine: they end as soon as what they wait for
// is there, so only a fault makes them run out. Vitest's own give up after one second unless told otherwise.
import { vi } from "vitest";

export const WAIT_MS = 15_000;

type WaitOptions = number | { timeout?: number; interval?: number } | undefined;
const withTimeout = (options: WaitOptions) =>
  typeof options === "number" ? { timeout: options } : { timeout: WAIT_MS, ...options };
const { waitFor, waitUntil } = vi;
vi.waitFor = ((callback: Parameters<typeof waitFor>[0], options?: WaitOptions) =>
  waitFor(callback, withTimeout(options))) as typeof waitFor;
vi.waitUntil = ((callback: Parameters<typeof waitUntil>[0], options?: WaitOptions) =>
  waitUntil(callback, withTimeout(options))) as typeof waitUntil;
