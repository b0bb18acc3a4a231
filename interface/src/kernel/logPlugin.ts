// The interface half of the native log plugin: one function per level, each sending its message with the
// command "plugin:log|log". The native side writes it under the target "webview", followed by "::" and the
// location when one came.
import { invoke } from "./commands";

export const LOG_LEVELS = { trace: 1, debug: 2, info: 3, warn: 4, error: 5 } as const;
export type LogLevel = keyof typeof LOG_LEVELS;

const V8_FRAME = /^\s*at\s+(?:(.*?)\s+\()?(.+?):(\d+):(\d+)\)?\s*$/;
const JSC_FRAME = /^(.*?)@(.+?):(\d+):(\d+)$/;

interface StackFrame {
  name: string;
  file: string;
  place: string;
}

/** One stack line as a frame; null for anything else (the V8 header, native frames). */
function parseStackFrame(line: string): StackFrame | null {
  const match = V8_FRAME.exec(line) ?? JSC_FRAME.exec(line.trim());
  if (!match) return null;
  const [, name = "", file, row, column] = match;
  return { name, file, place: `${file}:${row}:${column}` };
}

/**
 * The first frame outside the file that took the stack, as "function@file:line:column" (or "file:line:column"
 * without a name); undefined when there is none. Going by file rather than depth keeps this right when the
 * build inlines this module's own functions.
 */
export function callerLocation(stack: string | undefined): string | undefined {
  const frames = (stack ?? "")
    .split("\n")
    .map(parseStackFrame)
    .filter((frame) => frame !== null);
  const caller = frames.find((frame) => frame.file !== frames[0]?.file);
  if (!caller) return undefined;
  return caller.name ? `${caller.name}@${caller.place}` : caller.place;
}

function send(level: LogLevel, message: string): Promise<void> {
  const location = callerLocation(new Error().stack);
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
