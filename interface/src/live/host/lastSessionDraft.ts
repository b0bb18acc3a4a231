// The draft of the last session created for a venue, kept in the page's local storage without its Wi-Fi.
import { pageLocalStorage } from "../../kernel/pageStorage";
import type { SessionDraft } from "./sessionDraft";

const LAST_DRAFT_KEY = "linquora.lastSessionDraft.";

export function saveLastDraft(venueId: string, draft: SessionDraft): void {
  const stored: SessionDraft = { ...draft, wifiNetworkName: "", wifiPassword: "" };
  pageLocalStorage()?.setItem(LAST_DRAFT_KEY + venueId, JSON.stringify(stored));
}

/** The stored draft of the venue; none when nothing is stored or the value is no JSON object. */
export function loadLastDraft(venueId: string): SessionDraft | undefined {
  const raw = pageLocalStorage()?.getItem(LAST_DRAFT_KEY + venueId);
  if (!raw) return undefined;
  try {
    const parsed: unknown = JSON.parse(raw);
    return parsed !== null && typeof parsed === "object" && !Array.isArray(parsed)
      ? (parsed as SessionDraft)
      : undefined;
  } catch {
    return undefined;
  }
}
