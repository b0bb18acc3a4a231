// The interface half of the native log plugin: one function per level, each sending its message with the
// command "plugin:log|log". The native side writes it under the target "webview", followed by "::" and the
// location when one came.
import { invoke } from "./commands";

export const LOG_LEVELS = { trace: 1, debug: 2, info: 3, warn: 4, error: 5 } as const;
export type LogLevel = keyof typeof LOG_LEVELS;

const V8_FRAME = /^\s*at\s+(?:(.*?)\s+\()?(.+?):(\d+):(\d+)\)?\s*$/;
const JSC_FRAME = /^(.*?)@(.+?):(\d+):(\d+)$/;

/** One stack line as "function@file:line:column" (or "file:line:column" without a name); null for anything else. */
export function parseStackFrame(line: string): string | null {
  const match = V8_FRAME.exec(line) ?? JSC_FRAME.exec(line.trim());
  if (!match) return null;
  const [, name, file, row, column] = match;
  const place = `${file}:${row}:${column}`;
  return name ? `${name}@${place}` : place;
}

/**
 * The frame `depth` calls above the function that took the stack, or undefined when the stack does not
 * reach that far. Lines that are no frame (the V8 header, native frames) are skipped.
 */
export function callerLocation(stack: string | undefined, depth: number): string | undefined {
  const frames = (stack ?? "").split("\n").map(parseStackFrame).filter((frame) => frame !== null);
  return frames[depth] ?? undefined;
}

function send(level: LogLevel, message: string): Promise<void> {
  // Frames: send, the level function, its caller.
  const location = callerLocation(new Error().stack, 2);
  return invoke("plugin:log|log", { level: LOG_LEVELS[level], message, ...(location ? { location } : {}) }).then(
    () => undefined,
  );
}

export function trace(message: string): Promise<void> {
  return send("trace", message);
}
export function debug(message: string): Promise<void> {
  return send("debug", message);
}
export function info(message: string): Promise<void> {
  return send("info", message);
}
export function warn(message: string): Promise<void> {
  return send("warn", message);
}
export function error(message: string): Promise<void> {
  return send("error", message);
}
