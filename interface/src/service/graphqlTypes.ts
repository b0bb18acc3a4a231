// The records the service's operations take and answer, as the interface reads and fills them. Members the
// service may leave out are optional or nullable; times the interface computes with are epoch milliseconds.

type Maybe<T> = T | null | undefined;

export interface ContextEntry {
  key: string;
  value: string;
}

export interface TranslationTerm {
  source: string;
  target: string;
}

/** The transcription context of a session. */
export interface SessionContext {
  general?: Maybe<ContextEntry[]>;
  text?: Maybe<string>;
  terms?: Maybe<string[]>;
  translationTerms?: Maybe<TranslationTerm[]>;
}

/** A participant of a session. */
export interface SessionUser {
  cognitoUsername: string;
  name?: Maybe<string>;
  selectedLanguage?: Maybe<string>;
  selectedLanguageName?: Maybe<string>;
  selectedLanguageFlag?: Maybe<string>;
  selectedVoice?: Maybe<string>;
  connectionStatus?: Maybe<string>;
  connectedAt?: unknown;
  lastActiveAt?: unknown;
  latencyMs?: Maybe<number>;
  isHost?: Maybe<boolean>;
}

export interface WorkerStatus {
  regionCode?: Maybe<string>;
  clusterName?: Maybe<string>;
  serviceName?: Maybe<string>;
  desiredCount?: Maybe<number>;
  runningCount?: Maybe<number>;
  pendingCount?: Maybe<number>;
  lastAction?: Maybe<string>;
  lastActionAt?: unknown;
  lastActionReason?: Maybe<string>;
  alwaysOnActive?: Maybe<boolean>;
  alwaysOnScheduleId?: Maybe<string>;
  alwaysOnDesiredCount?: Maybe<number>;
}

export interface HostMonitorOutput {
  outputId: string;
  language: string;
  purposes?: Maybe<string[]>;
  connectionStatus?: Maybe<string>;
  joinedAt?: unknown;
  lastActiveAt?: unknown;
}

export interface CheckUserExistsResult {
  success?: Maybe<boolean>;
  userExists?: Maybe<boolean>;
  hasPassword?: Maybe<boolean>;
  message?: Maybe<string>;
  suggestedMethod?: Maybe<string>;
}

export interface ContextTemplate {
  contextId: string;
  name?: Maybe<string>;
  description?: Maybe<string>;
  context?: Maybe<SessionContext>;
  createdBy?: Maybe<string>;
  createdAt?: unknown;
  updatedAt?: unknown;
}

export interface DefaultContextTemplate extends ContextTemplate {
  category?: Maybe<string>;
  isActive?: Maybe<boolean>;
  sortOrder?: Maybe<number>;
}

export interface VenueContextTemplate extends ContextTemplate {
  venueId: string;
  isDefault?: Maybe<boolean>;
}

export interface HostConnection {
  sessionId: string;
  sessionStatus?: Maybe<string>;
  isOwner?: Maybe<boolean>;
  hostConnectionStatus?: Maybe<string>;
  hostConnectionId?: Maybe<string>;
  hostLastActiveAt?: Maybe<number>;
}

export interface Venue {
  venueId: string;
  venueSlug?: Maybe<string>;
  venueName?: Maybe<string>;
  venueAddress?: Maybe<string>;
  displayName?: Maybe<string>;
  wifiNetworkName?: Maybe<string>;
  wifiPassword?: Maybe<string>;
  email?: Maybe<string>;
  activeSessionsCount?: Maybe<number>;
}

export interface HostedSessionItem {
  sessionId: string;
  sessionName?: Maybe<string>;
  sessionDescription?: Maybe<string>;
  venue?: Maybe<{ venueId?: Maybe<string>; venueName?: Maybe<string> }>;
  sessionStatus?: Maybe<string>;
  reportStatus?: Maybe<string>;
  participantCount?: Maybe<number>;
  startedAt?: unknown;
  endedAt?: unknown;
  duration?: unknown;
  createdAt?: unknown;
}

export interface StatusCounts {
  active: number;
  created: number;
  terminated: number;
  paused: number;
}

export interface HostedSessionsAnswer {
  totalCount?: Maybe<number>;
  sessions?: Maybe<Maybe<HostedSessionItem>[]>;
  hasMore?: Maybe<boolean>;
  statusCounts?: Maybe<StatusCounts>;
  appliedFilters?: Maybe<{ timeFilter?: Maybe<string>; status?: Maybe<string> }>;
}

/** One session of a page of the host's sessions, as the facade passes it on. */
export interface HostedSession {
  sessionId: string;
  sessionName: Maybe<string>;
  sessionStatus: Maybe<string>;
  venueId: string | null;
  venueName: string | null;
  reportStatus: string | null;
  participantCount: Maybe<number>;
  startedAt: unknown;
  endedAt: unknown;
  duration: unknown;
}

export interface HostedSessionsPage {
  sessions: HostedSession[];
  hasMore: boolean;
  statusCounts: StatusCounts;
}

export interface Profile {
  cognitoUsername?: Maybe<string>;
  name?: Maybe<string>;
  identifierType?: Maybe<string>;
  email?: Maybe<string>;
  phoneNumber?: Maybe<string>;
  canHost?: Maybe<boolean>;
  isAdmin?: Maybe<boolean>;
  betaAccess?: Maybe<boolean>;
  profileComplete?: Maybe<boolean>;
  hasPassword?: Maybe<boolean>;
  emailVerifiedViaOtp?: Maybe<boolean>;
  otpVerifiedAt?: unknown;
  createdAt?: unknown;
}

export interface SessionVenue {
  venueId?: Maybe<string>;
  venueSlug?: Maybe<string>;
  venueName?: Maybe<string>;
  venueAddress?: Maybe<string>;
  wifiNetworkName?: Maybe<string>;
  wifiPassword?: Maybe<string>;
  unlisted?: Maybe<boolean>;
  displayName?: Maybe<string>;
  logoDarkKey?: Maybe<string>;
  logoLightKey?: Maybe<string>;
  iconDarkKey?: Maybe<string>;
  iconLightKey?: Maybe<string>;
  primaryColor?: Maybe<string>;
  headerBgColor?: Maybe<string>;
  backgroundColor?: Maybe<string>;
  backgroundType?: Maybe<string>;
}

export interface SessionInfo {
  sessionId: string;
  sessionName?: Maybe<string>;
  sessionDescription?: Maybe<string>;
  hostName?: Maybe<string>;
  venue?: Maybe<SessionVenue>;
  textOnly?: Maybe<boolean>;
  createdAt?: unknown;
  terminationReason?: Maybe<string>;
  audioStartedAt?: unknown;
  sessionStatus?: Maybe<string>;
  inputLanguage?: Maybe<string>;
  inputLanguageName?: Maybe<string>;
  participantCount?: Maybe<number>;
  isActive?: Maybe<boolean>;
  hostConnectionStatus?: Maybe<string>;
  startedAt?: unknown;
  shareWifi?: Maybe<boolean>;
  wifiNetworkName?: Maybe<string>;
  wifiPassword?: Maybe<string>;
  expectedStartAt?: Maybe<number>;
  expectedEndAt?: Maybe<number>;
  sessionContext?: Maybe<SessionContext>;
  sessionContextName?: Maybe<string>;
  sessionContextTemplateId?: Maybe<string>;
  sessionContextDefaultId?: Maybe<string>;
  endpointDelayMs?: Maybe<number>;
}

export interface TranscribeLanguage {
  code: string;
  name?: Maybe<string>;
  flag?: Maybe<string>;
  isFavorite?: Maybe<boolean>;
  rtl?: Maybe<boolean>;
}

export interface VenueDetails {
  venueId: string;
  [field: string]: unknown;
}

export interface Voice {
  id: string;
  name?: Maybe<string>;
  languageCode?: Maybe<string>;
  languageName?: Maybe<string>;
  gender?: Maybe<string>;
  supportedEngines?: Maybe<string[]>;
  dialectLabel?: Maybe<string>;
  showAlways?: Maybe<boolean>;
  tier?: Maybe<string>;
}

export interface VoiceList {
  voices?: Maybe<Voice[]>;
  count?: Maybe<number>;
  service?: Maybe<string>;
}

export interface VoicePreview {
  voiceId: string;
  languageCode: string;
  audioUrl?: Maybe<string>;
  cached?: Maybe<boolean>;
}

export interface CreatedSession {
  sessionId: string;
  sessionName?: Maybe<string>;
  sessionDescription?: Maybe<string>;
  venueId?: Maybe<string>;
  venueSlug?: Maybe<string>;
  inputLanguage?: Maybe<string>;
  inputLanguageName?: Maybe<string>;
  sessionStatus?: Maybe<string>;
  createdAt?: unknown;
}

export interface StartedSession {
  sessionId: string;
  sessionStatus?: Maybe<string>;
  startedAt?: unknown;
}

export interface EndedSessionAnswer {
  sessionId: string;
  sessionStatus?: Maybe<string>;
  endedAt?: unknown;
  duration?: unknown;
  totalUsers?: Maybe<number>;
  summary?: Maybe<{ participantCount?: Maybe<number>; languagesUsed?: Maybe<string[]> }>;
}

/** An ended session, as the facade passes it on. */
export interface EndedSession {
  sessionId: string;
  sessionStatus: Maybe<string>;
  participantCount: number;
  languagesUsed: string[];
}

export interface HeartbeatResult {
  success?: Maybe<boolean>;
  serverReceivedAt?: Maybe<number>;
  serverRespondedAt?: Maybe<number>;
  status?: Maybe<string>;
}

export interface ClaimResult {
  success?: Maybe<boolean>;
  sessionId?: Maybe<string>;
}

export interface ForceDisconnectRequestResult {
  success: boolean | null;
  message?: Maybe<string>;
  waitSeconds?: Maybe<number>;
}

export interface VenueWifi {
  venueId: string;
  wifiNetworkName?: Maybe<string>;
  wifiPassword?: Maybe<string>;
}

export interface SessionSchedule {
  sessionId: string;
  expectedStartAt?: Maybe<number>;
  expectedEndAt?: Maybe<number>;
}

export interface HostMonitorHeartbeatResult {
  success?: Maybe<boolean>;
  refreshedCount?: Maybe<number>;
  expectedCount?: Maybe<number>;
  status?: Maybe<string>;
}

// Inputs

export interface SonioxContextInput {
  general?: ContextEntry[];
  text?: string;
  terms?: string[];
  translationTerms?: TranslationTerm[];
}

export interface HeartbeatInput {
  sessionId: string;
  connectionId: string;
  userType: "HOST" | "VIEWER";
}

export interface ReportLatencyInput {
  sessionId: string;
  totalRttMs: number;
  serverProcessingMs: number;
  userType: "HOST" | "VIEWER";
}

export interface HostMonitorEntryInput {
  outputId: string;
  language: string;
  purposes: string[];
}

export interface HostMonitorScopeInput {
  sessionId: string;
  instanceId: string;
  monitorSetId: string;
  connectionId: string;
}

export interface HostMonitorSetInput extends HostMonitorScopeInput {
  entries: HostMonitorEntryInput[];
}

export interface CreateHostSessionInput {
  venueId: string;
  sessionName: string;
  inputLanguage: string;
  sendTranscription: boolean;
  sendSummary: boolean;
  sendStats: boolean;
  shareWifi: boolean;
  sessionDescription?: string;
  reportsEmail?: string;
  wifiNetworkName?: string;
  wifiPassword?: string;
  statsEmail?: string;
  endpointDelayMs?: number;
  sessionContext?: SonioxContextInput;
  sessionContextName?: string;
  sessionContextTemplateId?: string | null;
  sessionContextDefaultId?: string | null;
}

export interface UpdateSessionScheduleInput {
  sessionId: string;
  expectedStartAt: number | null;
  expectedEndAt: number | null;
}

export interface UpdateSessionWifiInput {
  sessionId: string;
  wifiNetworkName: string;
  wifiPassword: string;
  shareWifi: boolean;
}

export interface ProcessContextDocumentInput {
  requestId: string;
  documentBase64: string;
  documentName: string;
  contentType: string;
}

export interface UpdateSessionContextInput {
  sessionId: string;
  sessionContext?: SonioxContextInput;
  sessionContextName?: string | null;
  sessionContextTemplateId?: string | null;
  sessionContextDefaultId?: string | null;
}

// Subscription items

export interface TranslationEvent {
  sessionId: string;
  originalText?: Maybe<string>;
  translatedText?: Maybe<string>;
  sourceLanguage?: Maybe<string>;
  targetLanguage?: Maybe<string>;
  language?: Maybe<string>;
  isPartial?: Maybe<boolean>;
  resultId?: Maybe<string>;
  timestamp?: unknown;
}

export interface SessionStatusEvent {
  sessionId: string;
  type?: Maybe<string>;
  hostConnectionStatus?: Maybe<string>;
  sessionStatus?: Maybe<string>;
  audioStreamActive?: Maybe<boolean>;
  inputLanguage?: Maybe<string>;
  inputLanguageName?: Maybe<string>;
  hostLatencyMs?: Maybe<number>;
  expectedStartAt?: Maybe<number>;
  expectedEndAt?: Maybe<number>;
  timestamp?: unknown;
}

export interface SessionUsersEvent {
  sessionId: string;
  user?: Maybe<SessionUser>;
}

export interface ForceDisconnectEvent {
  sessionId: string;
  type?: Maybe<string>;
  targetConnectionId?: Maybe<string>;
  requestingConnectionId?: Maybe<string>;
}

export interface ContextDocumentProcessed {
  requestId: string;
  context?: Maybe<SessionContext>;
  contextCharCount?: Maybe<number>;
  wasReduced?: Maybe<boolean>;
  error?: Maybe<string>;
}
