// The service's GraphQL operations: one document per operation, exported under the operation's name. Each
// selects one root field named after the operation, which takes every variable under the variable's own name.

const SESSION_CONTEXT = "general { key value } text terms translationTerms { source target }";
const SESSION_USER =
  "cognitoUsername name selectedLanguage selectedLanguageName selectedLanguageFlag selectedVoice connectionStatus connectedAt lastActiveAt latencyMs isHost";
const WORKER_STATUS =
  "regionCode clusterName serviceName desiredCount runningCount pendingCount lastAction lastActionAt lastActionReason alwaysOnActive alwaysOnScheduleId alwaysOnDesiredCount";
const HOST_MONITOR_OUTPUT = "outputId language purposes connectionStatus joinedAt lastActiveAt";

// Queries

export const CheckUserExists = `query CheckUserExists($username: String!) {
  checkUserExists(username: $username) { success userExists hasPassword message suggestedMethod }
}`;

export const GetDefaultContextTemplates = `query GetDefaultContextTemplates {
  getDefaultContextTemplates {
    contextId name description category context { ${SESSION_CONTEXT} } isActive sortOrder createdBy createdAt updatedAt
  }
}`;

export const GetEcsServiceStatus = `query GetEcsServiceStatus {
  getEcsServiceStatus { ${WORKER_STATUS} }
}`;

export const GetMyHostConnection = `query GetMyHostConnection($sessionId: String!) {
  getMyHostConnection(sessionId: $sessionId) {
    sessionId sessionStatus isOwner hostConnectionStatus hostConnectionId hostLastActiveAt
  }
}`;

export const GetMyHostVenues = `query GetMyHostVenues {
  getMyHostVenues {
    venueId venueSlug venueName venueAddress displayName wifiNetworkName wifiPassword email activeSessionsCount
  }
}`;

export const GetMyHostedSessions = `query GetMyHostedSessions($status: String, $timeFilter: String, $limit: Int) {
  getMyHostedSessions(status: $status, timeFilter: $timeFilter, limit: $limit) {
    totalCount
    sessions {
      sessionId sessionName sessionDescription venue { venueId venueName } sessionStatus reportStatus
      participantCount startedAt endedAt duration createdAt
    }
    hasMore
    statusCounts { active created terminated paused }
    appliedFilters { timeFilter status }
  }
}`;

export const GetMyProfile = `query GetMyProfile {
  getMyProfile {
    cognitoUsername name identifierType email phoneNumber canHost isAdmin betaAccess profileComplete hasPassword
    emailVerifiedViaOtp otpVerifiedAt createdAt
  }
}`;

export const GetSessionInfo = `query GetSessionInfo($sessionId: String!) {
  getSessionInfo(sessionId: $sessionId) {
    sessionId sessionName sessionDescription hostName
    venue {
      venueId venueSlug venueName venueAddress wifiNetworkName wifiPassword unlisted displayName logoDarkKey
      logoLightKey iconDarkKey iconLightKey primaryColor headerBgColor backgroundColor backgroundType
    }
    textOnly createdAt terminationReason audioStartedAt sessionStatus inputLanguage inputLanguageName
    participantCount isActive hostConnectionStatus startedAt shareWifi wifiNetworkName wifiPassword
    expectedStartAt expectedEndAt sessionContext { ${SESSION_CONTEXT} } sessionContextName
    sessionContextTemplateId sessionContextDefaultId endpointDelayMs
  }
}`;

export const GetSessionUsers = `query GetSessionUsers($sessionId: String!, $includeStale: Boolean) {
  getSessionUsers(sessionId: $sessionId, includeStale: $includeStale) { ${SESSION_USER} }
}`;

export const GetTranscribeLanguages = `query GetTranscribeLanguages {
  getTranscribeLanguages { languages { code name flag isFavorite rtl } count service }
}`;

export const GetVenue = `query GetVenue($venueId: String!) {
  getVenue(venueId: $venueId) {
    venueId venueSlug venueName venueAddress venueDescription unlisted maxLanguages denomination pastorName
    phoneNumber website email createdAt updatedAt status maxParticipants
    voiceSettings { allowedEngines oneVoicePerLanguage textOnly sonioxEnabled }
    wifiNetworkName wifiPassword displayName logoDarkKey logoLightKey iconDarkKey iconLightKey primaryColor
    headerBgColor backgroundColor backgroundType
  }
}`;

export const GetVenueContextTemplates = `query GetVenueContextTemplates($venueId: String!) {
  getVenueContextTemplates(venueId: $venueId) {
    venueId contextId name description context { ${SESSION_CONTEXT} } createdBy createdAt updatedAt isDefault
  }
}`;

export const GetVoiceLanguages = `query GetVoiceLanguages($language: String!, $venueId: String!) {
  getVoiceLanguages(language: $language, venueId: $venueId) {
    voices { id name languageCode languageName gender supportedEngines dialectLabel showAlways tier }
    count service
  }
}`;

export const GetVoicePreview = `query GetVoicePreview($voiceId: String!, $languageCode: String!) {
  getVoicePreview(voiceId: $voiceId, languageCode: $languageCode) { voiceId languageCode audioUrl cached }
}`;

// Mutations

export const ClaimHostSession = `mutation ClaimHostSession($sessionId: String!, $connectionId: String!) {
  claimHostSession(sessionId: $sessionId, connectionId: $connectionId) { success sessionId }
}`;

export const ConfirmHostDisconnect = `mutation ConfirmHostDisconnect($sessionId: String!, $requestingConnectionId: String!) {
  confirmHostDisconnect(sessionId: $sessionId, requestingConnectionId: $requestingConnectionId)
}`;

export const CreateHostSession = `mutation CreateHostSession($input: CreateHostSessionInput!) {
  createHostSession(input: $input) {
    sessionId sessionName sessionDescription venueId venueSlug inputLanguage inputLanguageName sessionStatus createdAt
  }
}`;

export const EndHostSession = `mutation EndHostSession($sessionId: String!, $connectionId: String!) {
  endHostSession(sessionId: $sessionId, connectionId: $connectionId) {
    sessionId sessionStatus endedAt duration totalUsers summary { participantCount languagesUsed }
  }
}`;

export const ExitHostSession = `mutation ExitHostSession($sessionId: String!, $connectionId: String!) {
  exitHostSession(sessionId: $sessionId, connectionId: $connectionId)
}`;

export const ForceDisconnectUser = `mutation ForceDisconnectUser($sessionId: String!, $cognitoUsername: String!) {
  forceDisconnectUser(sessionId: $sessionId, cognitoUsername: $cognitoUsername)
}`;

export const Heartbeat = `mutation Heartbeat($input: HeartbeatInput!) {
  heartbeat(input: $input) { success serverReceivedAt serverRespondedAt status }
}`;

export const HostMonitorHeartbeat = `mutation HostMonitorHeartbeat($input: HostMonitorSetInput!) {
  hostMonitorHeartbeat(input: $input) { success refreshedCount expectedCount status }
}`;

export const JoinHostMonitor = `mutation JoinHostMonitor($input: HostMonitorSetInput!) {
  joinHostMonitor(input: $input) { ${HOST_MONITOR_OUTPUT} }
}`;

export const JoinViewerSession = `mutation JoinViewerSession($input: JoinViewerSessionInput!) {
  joinViewerSession(input: $input) { sessionId connectionId selectedLanguage connectionStatus }
}`;

export const LeaveHostMonitor = `mutation LeaveHostMonitor($input: HostMonitorScopeInput!) {
  leaveHostMonitor(input: $input)
}`;

export const LeaveViewerSession = `mutation LeaveViewerSession($sessionId: String!, $connectionId: String!) {
  leaveViewerSession(sessionId: $sessionId, connectionId: $connectionId)
}`;

export const ProcessContextDocument = `mutation ProcessContextDocument($input: ProcessContextDocumentInput!) {
  processContextDocument(input: $input)
}`;

export const ReportLatency = `mutation ReportLatency($input: ReportLatencyInput!) {
  reportLatency(input: $input)
}`;

export const RequestEcsScaleUp = `mutation RequestEcsScaleUp($input: RequestEcsScaleUpInput!) {
  requestEcsScaleUp(input: $input) { ${WORKER_STATUS} }
}`;

export const RequestHostForceDisconnect = `mutation RequestHostForceDisconnect($sessionId: String!, $connectionId: String!) {
  requestHostForceDisconnect(sessionId: $sessionId, connectionId: $connectionId) { success message waitSeconds }
}`;

export const StartHostSession = `mutation StartHostSession($sessionId: String!, $connectionId: String!) {
  startHostSession(sessionId: $sessionId, connectionId: $connectionId) { sessionId sessionStatus startedAt }
}`;

export const UpdateHostAudioStreamStatus = `mutation UpdateHostAudioStreamStatus($sessionId: String!, $connectionId: String!, $active: Boolean!) {
  updateHostAudioStreamStatus(sessionId: $sessionId, connectionId: $connectionId, active: $active)
}`;

export const UpdateHostMonitor = `mutation UpdateHostMonitor($input: HostMonitorSetInput!) {
  updateHostMonitor(input: $input) { ${HOST_MONITOR_OUTPUT} }
}`;

export const UpdateHostSessionLanguage = `mutation UpdateHostSessionLanguage($sessionId: String!, $connectionId: String!, $inputLanguage: String!) {
  updateHostSessionLanguage(sessionId: $sessionId, connectionId: $connectionId, inputLanguage: $inputLanguage) {
    sessionId inputLanguage inputLanguageName
  }
}`;

export const UpdateMyVenueWifi = `mutation UpdateMyVenueWifi($input: UpdateMyVenueWifiInput!) {
  updateMyVenueWifi(input: $input) { venueId wifiNetworkName wifiPassword }
}`;

export const UpdateSessionContext = `mutation UpdateSessionContext($sessionId: String!, $sessionContext: SonioxContextInput, $sessionContextName: String, $sessionContextTemplateId: String, $sessionContextDefaultId: String) {
  updateSessionContext(
    sessionId: $sessionId
    sessionContext: $sessionContext
    sessionContextName: $sessionContextName
    sessionContextTemplateId: $sessionContextTemplateId
    sessionContextDefaultId: $sessionContextDefaultId
  )
}`;

export const UpdateSessionEndpointDelay = `mutation UpdateSessionEndpointDelay($sessionId: String!, $endpointDelayMs: Int!) {
  updateSessionEndpointDelay(sessionId: $sessionId, endpointDelayMs: $endpointDelayMs)
}`;

export const UpdateSessionSchedule = `mutation UpdateSessionSchedule($input: UpdateSessionScheduleInput!) {
  updateSessionSchedule(input: $input) { sessionId expectedStartAt expectedEndAt }
}`;

export const UpdateSessionWifi = `mutation UpdateSessionWifi($input: UpdateSessionWifiInput!) {
  updateSessionWifi(input: $input)
}`;

// Subscriptions

export const OnContextDocumentProcessed = `subscription OnContextDocumentProcessed($requestId: String!) {
  onContextDocumentProcessed(requestId: $requestId) {
    requestId context { ${SESSION_CONTEXT} } contextCharCount wasReduced error
  }
}`;

export const OnHostForceDisconnect = `subscription OnHostForceDisconnect($sessionId: String!) {
  onHostForceDisconnect(sessionId: $sessionId) { sessionId type targetConnectionId requestingConnectionId }
}`;

export const OnSessionStatusUpdate = `subscription OnSessionStatusUpdate($sessionId: String!) {
  onSessionStatusUpdate(sessionId: $sessionId) {
    sessionId type hostConnectionStatus sessionStatus audioStreamActive inputLanguage inputLanguageName
    hostLatencyMs expectedStartAt expectedEndAt timestamp
  }
}`;

export const OnSessionUsersUpdate = `subscription OnSessionUsersUpdate($sessionId: String!) {
  onSessionUsersUpdate(sessionId: $sessionId) { sessionId user { ${SESSION_USER} } }
}`;

export const OnViewerTranslationUpdate = `subscription OnViewerTranslationUpdate($sessionId: String!, $language: String!) {
  onViewerTranslationUpdate(sessionId: $sessionId, language: $language) {
    sessionId originalText translatedText sourceLanguage targetLanguage language isPartial resultId timestamp
  }
}`;
