// The session form's draft: how one is first made, how its transcription context is edited, and how it is
// checked and turned into the input of a new session. Every function returns new records.
import type { CreateHostSessionInput, SessionContext, SonioxContextInput } from "../../service/graphqlTypes";

export const DEFAULT_ENDPOINT_DELAY_MS = 2000;
export const MAX_SESSION_NAME_LENGTH = 120;
export const CUSTOM_CONTEXT_NAME = "Custom context";
const COPY_SUFFIX = " (copy)";

export type ContextMode = "none" | "template" | "default" | "custom";

export interface SessionDraft {
  sessionName: string;
  sessionDescription: string;
  inputLanguage: string;
  sendTranscription: boolean;
  sendSummary: boolean;
  reportsEmail: string;
  sendStats: boolean;
  statsEmail: string;
  wifiNetworkName: string;
  wifiPassword: string;
  shareWifi: boolean;
  expectedStartAt: string;
  expectedEndAt: string;
  contextMode: ContextMode;
  customContext?: SessionContext;
  sessionContextTemplateId?: string;
  sessionContextDefaultId?: string;
  endpointDelayMs: number;
  inputDeviceId: string;
  /** False forbids another microphone when the chosen one is missing; absent allows it. Never sent. */
  inputDeviceFallback?: boolean;
}

export interface DraftVenue {
  venueId: string;
  email?: string | null;
  wifiNetworkName?: string | null;
  wifiPassword?: string | null;
}

export interface SessionPreset {
  draft: Partial<SessionDraft>;
}

export type DraftValidation = { error: string } | { input: CreateHostSessionInput };

export function createDefaultDraft(venue?: DraftVenue | null): SessionDraft {
  return {
    sessionName: "",
    sessionDescription: "",
    inputLanguage: "",
    sendTranscription: false,
    sendSummary: false,
    reportsEmail: venue?.email ?? "",
    sendStats: true,
    statsEmail: venue?.email ?? "",
    wifiNetworkName: venue?.wifiNetworkName ?? "",
    wifiPassword: venue?.wifiPassword ?? "",
    shareWifi: true,
    expectedStartAt: "",
    expectedEndAt: "",
    contextMode: "none",
    endpointDelayMs: DEFAULT_ENDPOINT_DELAY_MS,
    inputDeviceId: "",
  };
}

/** A draft for a new session like the given one: " (copy)" added once to the name, no planned times. */
export function duplicateDraft(draft: SessionDraft): SessionDraft {
  const sessionName = draft.sessionName.endsWith(COPY_SUFFIX) ? draft.sessionName : draft.sessionName + COPY_SUFFIX;
  return { ...createDefaultDraft(), ...draft, sessionName, expectedStartAt: "", expectedEndAt: "" };
}

export function draftFromPreset(preset: SessionPreset): SessionDraft {
  return { ...createDefaultDraft(), ...preset.draft, expectedStartAt: "", expectedEndAt: "" };
}

export function initialDraft({
  preset,
  last,
  venue,
}: {
  preset?: SessionPreset | null;
  last?: SessionDraft | null;
  venue?: DraftVenue | null;
}): SessionDraft {
  if (preset) return draftFromPreset(preset);
  if (last) return duplicateDraft(last);
  return createDefaultDraft(venue);
}

/** The context's non-empty parts, or none when nothing is left. */
export function compactContext(context: SessionContext | null | undefined): SonioxContextInput | undefined {
  if (!context) return undefined;
  const compact: SonioxContextInput = {};
  if (Array.isArray(context.general) && context.general.length > 0) compact.general = context.general;
  if (typeof context.text === "string" && context.text.length > 0) compact.text = context.text;
  if (Array.isArray(context.terms) && context.terms.length > 0) compact.terms = context.terms;
  if (Array.isArray(context.translationTerms) && context.translationTerms.length > 0) {
    compact.translationTerms = context.translationTerms;
  }
  return Object.keys(compact).length > 0 ? compact : undefined;
}

export function getContextField(context: SessionContext | null | undefined, key: string): string {
  return context?.general?.find((entry) => entry.key === key)?.value ?? "";
}

/** The context with the key's entries removed and, for a non-blank value, one trimmed entry appended. */
export function setContextField(
  context: SessionContext | null | undefined,
  key: string,
  value: string,
): SessionContext {
  const general = (context?.general ?? []).filter((entry) => entry.key !== key);
  const trimmed = value.trim();
  if (trimmed) general.push({ key, value: trimmed });
  const next: SessionContext = { ...context };
  if (general.length > 0) next.general = general;
  else delete next.general;
  return next;
}

/** A context extracted from a document with its empty entries left out. */
export function cleanContext(context: SessionContext): SessionContext {
  const cleaned: SessionContext = { ...context };
  if (context.general) cleaned.general = context.general.filter((entry) => entry.key && entry.value);
  if (context.terms) cleaned.terms = context.terms.filter((term) => term);
  if (context.translationTerms) {
    cleaned.translationTerms = context.translationTerms.filter((pair) => pair.source && pair.target);
  }
  return cleaned;
}

function draftError(draft: SessionDraft): string | undefined {
  const name = draft.sessionName.trim();
  if (!name) return "Session name is required";
  if (name.length > MAX_SESSION_NAME_LENGTH) return "Session name must be 120 characters or fewer";
  if (!draft.inputLanguage) return "Choose a source language";
  if ((draft.sendTranscription || draft.sendSummary) && !draft.reportsEmail.trim()) return "Email is required";
  if (draft.sendStats && !draft.statsEmail.trim()) return "Email is required";
  return undefined;
}

function contextInput(draft: SessionDraft): Partial<CreateHostSessionInput> {
  const { contextMode, customContext, sessionContextTemplateId, sessionContextDefaultId } = draft;
  const withContext = (members: Partial<CreateHostSessionInput>) => {
    const sessionContext = compactContext(customContext);
    return sessionContext ? { sessionContext, ...members } : members;
  };
  if (contextMode === "custom" && customContext) return withContext({ sessionContextName: CUSTOM_CONTEXT_NAME });
  if (contextMode === "template" && sessionContextTemplateId) return withContext({ sessionContextTemplateId });
  if (contextMode === "default" && sessionContextDefaultId) return withContext({ sessionContextDefaultId });
  return {};
}

/** The draft's one message, or the input that creates its session at the venue. */
export function validateDraft(draft: SessionDraft, venue: DraftVenue): DraftValidation {
  const error = draftError(draft);
  if (error) return { error };
  const wifiNetworkName = draft.wifiNetworkName.trim();
  const input: CreateHostSessionInput = {
    venueId: venue.venueId,
    sessionName: draft.sessionName.trim(),
    inputLanguage: draft.inputLanguage,
    sendTranscription: draft.sendTranscription,
    sendSummary: draft.sendSummary,
    sendStats: draft.sendStats,
    shareWifi: wifiNetworkName ? draft.shareWifi : false,
  };
  const sessionDescription = draft.sessionDescription.trim();
  const reportsEmail = draft.reportsEmail.trim();
  const statsEmail = draft.statsEmail.trim();
  if (sessionDescription) input.sessionDescription = sessionDescription;
  if (reportsEmail) input.reportsEmail = reportsEmail;
  if (draft.sendStats && statsEmail) input.statsEmail = statsEmail;
  if (wifiNetworkName) input.wifiNetworkName = wifiNetworkName;
  if (draft.wifiPassword) input.wifiPassword = draft.wifiPassword;
  if (draft.endpointDelayMs !== DEFAULT_ENDPOINT_DELAY_MS) input.endpointDelayMs = draft.endpointDelayMs;
  return { input: { ...input, ...contextInput(draft) } };
}
