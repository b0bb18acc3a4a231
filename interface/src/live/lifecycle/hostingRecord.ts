// The session this computer hosts and the connection it hosts it under, kept in the page's session storage
// while it holds host ownership: a control page loaded anew (its web process died while live, say) finds
// what it was hosting there.
import { errorText } from "../../kernel/errorText";
import { logger } from "../../kernel/logger";
import { pageSessionStorage } from "../../kernel/pageStorage";
import type { StoreLog } from "../records/storeLog";

export const HOSTING_RECORD_KEY = "brevant.hosting";

export interface HostingRecord {
  sessionId: string;
  connectionId: string;
}

export interface HostingRecordStore {
  /** The recorded session; null when there is none or the stored value is not a record. */
  read(): HostingRecord | null;
  remember(record: HostingRecord): void;
  /** Forgets the record when it is this session's; a record of another session stays. */
  forget(sessionId: string): void;
}

const isText = (value: unknown): value is string => typeof value === "string" && value !== "";

export function hostingRecordStore(
  storage: Storage | null = pageSessionStorage(),
  log: StoreLog = logger,
): HostingRecordStore {
  const read = (): HostingRecord | null => {
    try {
      const value: unknown = JSON.parse(storage?.getItem(HOSTING_RECORD_KEY) ?? "null");
      const { sessionId, connectionId } = (value ?? {}) as Record<string, unknown>;
      return isText(sessionId) && isText(connectionId) ? { sessionId, connectionId } : null;
    } catch {
      return null;
    }
  };
  const write = (action: string, change: () => void) => {
    try {
      change();
    } catch (error) {
      log.warn(`hostingRecord: ${action} failed`, { error: errorText(error) });
    }
  };
  return {
    read,
    remember: ({ sessionId, connectionId }) =>
      write("remember", () => storage?.setItem(HOSTING_RECORD_KEY, JSON.stringify({ sessionId, connectionId }))),
    forget: (sessionId) => {
      if (read()?.sessionId === sessionId) write("forget", () => storage?.removeItem(HOSTING_RECORD_KEY));
    },
  };
}
