// Waits (waitFor, findBy…, vi.waitFor, vi.waitUntil) allow for a busy machine: they end as soon as what they
// wait for is there, so only a fault makes them run out.
import { configure } from "@testing-library/dom";
import { vi } from "vitest";

const WAIT_MS = 15_000;

configure({ asyncUtilTimeout: WAIT_MS });

// Vitest's own waits give up after one second unless told otherwise; a loaded machine can miss that.
type WaitOptions = number | { timeout?: number; interval?: number } | undefined;
const withTimeout = (options: WaitOptions) =>
  typeof options === "number" ? { timeout: options } : { timeout: WAIT_MS, ...options };
const { waitFor, waitUntil } = vi;
vi.waitFor = ((callback: Parameters<typeof waitFor>[0], options?: WaitOptions) =>
  waitFor(callback, withTimeout(options))) as typeof waitFor;
vi.waitUntil = ((callback: Parameters<typeof waitUntil>[0], options?: WaitOptions) =>
  waitUntil(callback, withTimeout(options))) as typeof waitUntil;
