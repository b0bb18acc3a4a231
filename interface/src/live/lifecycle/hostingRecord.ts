// The session this computer hosts, the connection it hosts it under and the session's name, kept in the page's
// session storage while it holds host ownership: a control page loaded anew (its web process died while live,
// say) finds what it was hosting there, and can name it to the host before any list of sessions has loaded.
import { observable, runInAction } from "mobx";
import { errorText } from "../../kernel/errorText";
import { logger } from "../../kernel/logger";
import { pageSessionStorage } from "../../kernel/pageStorage";
import type { StoreLog } from "../records/storeLog";

export const HOSTING_RECORD_KEY = "brevant.hosting";

export interface HostingRecord {
  sessionId: string;
  connectionId: string;
  /** Absent while no list of this page or of the page before it has named the session. */
  sessionName?: string;
}

export interface HostingRecordStore {
  /** The recorded session; null when there is none or the stored value is not a record. Observable. */
  read(): HostingRecord | null;
  remember(record: HostingRecord): void;
  /** Forgets the record when it is this session's; a record of another session stays. */
  forget(sessionId: string): void;
}

export interface HostingRecordOptions {
  storage?: Storage | null;
  log?: StoreLog;
  /** The session's name as this page knows it, if it does. */
  sessionName?: (sessionId: string) => string | undefined;
}

const isText = (value: unknown): value is string => typeof value === "string" && value !== "";

// Every store of the page shares one storage key: a write through any of them is seen by what reads any.
const writes = observable.box(0);

export function hostingRecordStore({
  storage = pageSessionStorage(),
  log = logger,
  sessionName,
}: HostingRecordOptions = {}): HostingRecordStore {
  const read = (): HostingRecord | null => {
    writes.get();
    try {
      const value: unknown = JSON.parse(storage?.getItem(HOSTING_RECORD_KEY) ?? "null");
      const { sessionId, connectionId, sessionName: name } = (value ?? {}) as Record<string, unknown>;
      if (!isText(sessionId) || !isText(connectionId)) return null;
      return isText(name) ? { sessionId, connectionId, sessionName: name } : { sessionId, connectionId };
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
    runInAction(() => writes.set(writes.get() + 1));
  };
  /** A name given, else the one this page knows, else the one kept for the same session before. */
  const nameFor = (record: HostingRecord) => {
    const kept = read();
    return (
      record.sessionName ||
      sessionName?.(record.sessionId) ||
      (kept?.sessionId === record.sessionId ? kept.sessionName : undefined)
    );
  };
  return {
    read,
    remember: (record) => {
      const { sessionId, connectionId } = record;
      const name = nameFor(record);
      write("remember", () =>
        storage?.setItem(
          HOSTING_RECORD_KEY,
          JSON.stringify(name ? { sessionId, connectionId, sessionName: name } : { sessionId, connectionId }),
        ),
      );
    },
    forget: (sessionId) => {
      if (read()?.sessionId === sessionId) write("forget", () => storage?.removeItem(HOSTING_RECORD_KEY));
    },
  };
}
