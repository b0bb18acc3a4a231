// The interface logger: one numbered line per call. Pages send their lines to the native log files through
// the log plugin; where that is refused or there is no shell (caption windows, browser sources, plain
// browsers) the same line goes to the web view's console.
import type { LogLevel } from "./logPlugin";

export type { LogLevel };
export type LogContext = Record<string, unknown>;
export type LogSink = Record<LogLevel, (line: string) => void | Promise<unknown>>;

/** A context value as text; one that cannot be turned into text (no prototype, a throwing `toString`) is the generic object text. */
function contextValueText(value: unknown): string {
  try {
    return String(value);
  } catch {
    return "[object Object]";
  }
}

/** "#", the number, a blank and the message; then the context's defined entries as key=value in parentheses. */
export function formatLogLine(sequence: number, message: string, context?: LogContext): string {
  const entries = Object.entries(context ?? {})
    .filter(([, value]) => value !== undefined)
    .map(([key, value]) => `${key}=${contextValueText(value)}`);
  return entries.length ? `#${sequence} ${message} (${entries.join(" ")})` : `#${sequence} ${message}`;
}

function quietly(write: (line: string) => void): (line: string) => void {
  return (line) => {
    try {
      write(line);
    } catch {
      // A console that throws has nowhere else to report to.
    }
  };
}

export const consoleSink: LogSink = {
  trace: quietly((line) => console.debug(line)),
  debug: quietly((line) => console.debug(line)),
  info: quietly((line) => console.info(line)),
  warn: quietly((line) => console.warn(line)),
  error: quietly((line) => console.error(line)),
};

type LogPluginModule = Record<LogLevel, (line: string) => Promise<unknown>>;

/** Sends each line through the log plugin, loaded on first use; a failed load or send writes it to `fallback`. */
export function logPluginSink(
  loadPlugin: () => Promise<LogPluginModule> = () => import("./logPlugin"),
  fallback: LogSink = consoleSink,
): LogSink {
  let plugin: Promise<LogPluginModule> | undefined;
  const send = (level: LogLevel) => async (line: string) => {
    try {
      plugin ??= loadPlugin();
      await (await plugin)[level](line);
    } catch {
      fallback[level](line);
    }
  };
  return { trace: send("trace"), debug: send("debug"), info: send("info"), warn: send("warn"), error: send("error") };
}

export class FrontendLogger {
  private sequence = 0;

  constructor(private readonly sink: LogSink) {}

  trace(message: string, context?: LogContext): void {
    this.write("trace", message, context);
  }
  debug(message: string, context?: LogContext): void {
    this.write("debug", message, context);
  }
  info(message: string, context?: LogContext): void {
    this.write("info", message, context);
  }
  warn(message: string, context?: LogContext): void {
    this.write("warn", message, context);
  }
  error(message: string, context?: LogContext): void {
    this.write("error", message, context);
  }

  private write(level: LogLevel, message: string, context: LogContext | undefined): void {
    this.sequence += 1;
    try {
      const sent = this.sink[level](formatLogLine(this.sequence, message, context));
      Promise.resolve(sent).catch(() => undefined);
    } catch {
      // Logging never fails its caller.
    }
  }
}

export const logger = new FrontendLogger(typeof window === "undefined" ? consoleSink : logPluginSink());
