// @vitest-environment node
// Every document against the operation table, parsed by the client library's own GraphQL copy and validated
// against the stand-in's schema of the service.
import { readFileSync } from "node:fs";
import {
  buildSchema,
  parse,
  validate,
  version,
  visit,
  type OperationDefinitionNode,
  type SelectionSetNode,
} from "graphql";
import { describe, expect, it } from "vitest";
import * as documents from "./graphqlDocuments";

const CONTEXT = "general { key value } text terms translationTerms { source target }";
const USER =
  "cognitoUsername name selectedLanguage selectedLanguageName selectedLanguageFlag selectedVoice connectionStatus connectedAt lastActiveAt latencyMs isHost";
const WORKER =
  "regionCode clusterName serviceName desiredCount runningCount pendingCount lastAction lastActionAt lastActionReason alwaysOnActive alwaysOnScheduleId alwaysOnDesiredCount";
const MONITOR = "outputId language purposes connectionStatus joinedAt lastActiveAt";
const SESSION_PAIR = "sessionId: String!, connectionId: String!";

// operation: [keyword, variables in order, selection in order ("" for a single value)]
const OPERATIONS: Record<string, [string, string, string]> = {
  CheckUserExists: ["query", "username: String!", "success userExists hasPassword message suggestedMethod"],
  GetDefaultContextTemplates: [
    "query",
    "",
    `contextId name description category context { ${CONTEXT} } isActive sortOrder createdBy createdAt updatedAt`,
  ],
  GetEcsServiceStatus: ["query", "", WORKER],
  GetMyHostConnection: [
    "query",
    "sessionId: String!",
    "sessionId sessionStatus isOwner hostConnectionStatus hostConnectionId hostLastActiveAt",
  ],
  GetMyHostVenues: [
    "query",
    "",
    "venueId venueSlug venueName venueAddress displayName wifiNetworkName wifiPassword email activeSessionsCount",
  ],
  GetMyHostedSessions: [
    "query",
    "status: String, timeFilter: String, limit: Int",
    "totalCount sessions { sessionId sessionName sessionDescription venue { venueId venueName } sessionStatus reportStatus participantCount startedAt endedAt duration createdAt } hasMore statusCounts { active created terminated paused } appliedFilters { timeFilter status }",
  ],
  GetMyProfile: [
    "query",
    "",
    "cognitoUsername name identifierType email phoneNumber canHost isAdmin betaAccess profileComplete hasPassword emailVerifiedViaOtp otpVerifiedAt createdAt",
  ],
  GetSessionInfo: [
    "query",
    "sessionId: String!",
    `sessionId sessionName sessionDescription hostName venue { venueId venueSlug venueName venueAddress wifiNetworkName wifiPassword unlisted displayName logoDarkKey logoLightKey iconDarkKey iconLightKey primaryColor headerBgColor backgroundColor backgroundType } textOnly createdAt terminationReason audioStartedAt sessionStatus inputLanguage inputLanguageName participantCount isActive hostConnectionStatus startedAt shareWifi wifiNetworkName wifiPassword expectedStartAt expectedEndAt sessionContext { ${CONTEXT} } sessionContextName sessionContextTemplateId sessionContextDefaultId endpointDelayMs`,
  ],
  GetSessionUsers: ["query", "sessionId: String!, includeStale: Boolean", USER],
  GetTranscribeLanguages: ["query", "", "languages { code name flag isFavorite rtl } count service"],
  GetVenue: [
    "query",
    "venueId: String!",
    "venueId venueSlug venueName venueAddress venueDescription unlisted maxLanguages denomination pastorName phoneNumber website email createdAt updatedAt status maxParticipants voiceSettings { allowedEngines oneVoicePerLanguage textOnly sonioxEnabled } wifiNetworkName wifiPassword displayName logoDarkKey logoLightKey iconDarkKey iconLightKey primaryColor headerBgColor backgroundColor backgroundType",
  ],
  GetVenueContextTemplates: [
    "query",
    "venueId: String!",
    `venueId contextId name description context { ${CONTEXT} } createdBy createdAt updatedAt isDefault`,
  ],
  GetVoiceLanguages: [
    "query",
    "language: String!, venueId: String!",
    "voices { id name languageCode languageName gender supportedEngines dialectLabel showAlways tier } count service",
  ],
  GetVoicePreview: ["query", "voiceId: String!, languageCode: String!", "voiceId languageCode audioUrl cached"],
  ClaimHostSession: ["mutation", SESSION_PAIR, "success sessionId"],
  ConfirmHostDisconnect: ["mutation", "sessionId: String!, requestingConnectionId: String!", ""],
  CreateHostSession: [
    "mutation",
    "input: CreateHostSessionInput!",
    "sessionId sessionName sessionDescription venueId venueSlug inputLanguage inputLanguageName sessionStatus createdAt",
  ],
  EndHostSession: [
    "mutation",
    SESSION_PAIR,
    "sessionId sessionStatus endedAt duration totalUsers summary { participantCount languagesUsed }",
  ],
  ExitHostSession: ["mutation", SESSION_PAIR, ""],
  ForceDisconnectUser: ["mutation", "sessionId: String!, cognitoUsername: String!", ""],
  Heartbeat: ["mutation", "input: HeartbeatInput!", "success serverReceivedAt serverRespondedAt status"],
  HostMonitorHeartbeat: ["mutation", "input: HostMonitorSetInput!", "success refreshedCount expectedCount status"],
  JoinHostMonitor: ["mutation", "input: HostMonitorSetInput!", MONITOR],
  JoinViewerSession: [
    "mutation",
    "input: JoinViewerSessionInput!",
    "sessionId connectionId selectedLanguage connectionStatus",
  ],
  LeaveHostMonitor: ["mutation", "input: HostMonitorScopeInput!", ""],
  LeaveViewerSession: ["mutation", SESSION_PAIR, ""],
  ProcessContextDocument: ["mutation", "input: ProcessContextDocumentInput!", ""],
  ReportLatency: ["mutation", "input: ReportLatencyInput!", ""],
  RequestEcsScaleUp: ["mutation", "input: RequestEcsScaleUpInput!", WORKER],
  RequestHostForceDisconnect: ["mutation", SESSION_PAIR, "success message waitSeconds"],
  StartHostSession: ["mutation", SESSION_PAIR, "sessionId sessionStatus startedAt"],
  UpdateHostAudioStreamStatus: ["mutation", `${SESSION_PAIR}, active: Boolean!`, ""],
  UpdateHostMonitor: ["mutation", "input: HostMonitorSetInput!", MONITOR],
  UpdateHostSessionLanguage: [
    "mutation",
    `${SESSION_PAIR}, inputLanguage: String!`,
    "sessionId inputLanguage inputLanguageName",
  ],
  UpdateMyVenueWifi: ["mutation", "input: UpdateMyVenueWifiInput!", "venueId wifiNetworkName wifiPassword"],
  UpdateSessionContext: [
    "mutation",
    "sessionId: String!, sessionContext: SonioxContextInput, sessionContextName: String, sessionContextTemplateId: String, sessionContextDefaultId: String",
    "",
  ],
  UpdateSessionEndpointDelay: ["mutation", "sessionId: String!, endpointDelayMs: Int!", ""],
  UpdateSessionSchedule: ["mutation", "input: UpdateSessionScheduleInput!", "sessionId expectedStartAt expectedEndAt"],
  UpdateSessionWifi: ["mutation", "input: UpdateSessionWifiInput!", ""],
  OnContextDocumentProcessed: [
    "subscription",
    "requestId: String!",
    `requestId context { ${CONTEXT} } contextCharCount wasReduced error`,
  ],
  OnHostForceDisconnect: [
    "subscription",
    "sessionId: String!",
    "sessionId type targetConnectionId requestingConnectionId",
  ],
  OnSessionStatusUpdate: [
    "subscription",
    "sessionId: String!",
    "sessionId type hostConnectionStatus sessionStatus audioStreamActive inputLanguage inputLanguageName hostLatencyMs expectedStartAt expectedEndAt timestamp",
  ],
  OnSessionUsersUpdate: ["subscription", "sessionId: String!", `sessionId user { ${USER} }`],
  OnViewerTranslationUpdate: [
    "subscription",
    "sessionId: String!, language: String!",
    "sessionId originalText translatedText sourceLanguage targetLanguage language isPartial resultId timestamp",
  ],
};

const schema = buildSchema(readFileSync(new URL("../../../tests/service/schema.graphql", import.meta.url), "utf8"));

function selectionText(set: SelectionSetNode | undefined): string {
  return (set?.selections ?? [])
    .map((selection) => {
      if (selection.kind !== "Field") throw new Error(`${selection.kind} in a selection`);
      const inner = selection.selectionSet ? ` { ${selectionText(selection.selectionSet)} }` : "";
      return selection.name.value + inner;
    })
    .join(" ");
}

/** Whatever the documents must not use: fragments, aliases, directives, literal arguments, defaults. */
function forbiddenParts(text: string): string[] {
  const found: string[] = [];
  visit(parse(text), {
    FragmentDefinition: () => void found.push("fragment"),
    InlineFragment: () => void found.push("inline fragment"),
    Directive: (node) => void found.push(`directive @${node.name.value}`),
    Field: (node) => void (node.alias && found.push(`alias ${node.alias.value}`)),
    Argument: (node) => void (node.value.kind !== "Variable" && found.push(`literal ${node.name.value}`)),
    VariableDefinition: (node) => void (node.defaultValue && found.push(`default of ${node.variable.name.value}`)),
    ListType: () => void found.push("list type"),
  });
  return found;
}

describe("the operation documents", () => {
  it("are the 44 operations, parsed with the client library's GraphQL 15.8.0", () => {
    expect(version).toBe("15.8.0");
    expect(Object.keys(documents).sort()).toEqual(Object.keys(OPERATIONS).sort());
    const kinds = Object.values(OPERATIONS).map(([keyword]) => keyword);
    expect([kinds.filter((k) => k === "query").length, kinds.filter((k) => k === "mutation").length]).toEqual([14, 25]);
  });

  it.each(Object.entries(OPERATIONS))("%s", (name, [keyword, variables, selection]) => {
    const text = (documents as Record<string, string>)[name];
    const parsed = parse(text);
    expect(parsed.definitions).toHaveLength(1);
    const operation = parsed.definitions[0] as OperationDefinitionNode;
    expect([operation.kind, operation.operation, operation.name?.value]).toEqual([
      "OperationDefinition",
      keyword,
      name,
    ]);
    const definitions = (operation.variableDefinitions ?? []).map((definition) => {
      const type = definition.type;
      const named =
        type.kind === "NonNullType"
          ? `${(type.type as { name: { value: string } }).name.value}!`
          : (type as { name: { value: string } }).name.value;
      return `${definition.variable.name.value}: ${named}`;
    });
    expect(definitions.join(", ")).toBe(variables);

    expect(operation.selectionSet.selections).toHaveLength(1);
    const root = operation.selectionSet.selections[0];
    if (root.kind !== "Field") throw new Error("root is no field");
    expect(root.name.value).toBe(name[0].toLowerCase() + name.slice(1));
    const names = (operation.variableDefinitions ?? []).map((definition) => definition.variable.name.value);
    expect(
      (root.arguments ?? []).map((argument) => [
        argument.name.value,
        argument.value.kind === "Variable" && argument.value.name.value,
      ]),
    ).toEqual(names.map((variable) => [variable, variable]));
    expect(selectionText(root.selectionSet)).toBe(selection);
    expect(forbiddenParts(text)).toEqual([]);
    expect(validate(schema, parsed).map((error) => error.message)).toEqual([]);
  });
});
