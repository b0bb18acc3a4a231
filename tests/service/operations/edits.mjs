// Edits of a running session (Wi-Fi, schedule, input language, context, endpoint delay), each kept in the
// session's information and announced where the service announces it; and documents read into a context.
import { ServiceError } from "../src/schema.mjs";
import { languageName, liveStateOf, publishStatus } from "./liveState.mjs";

/** How long the stand-in takes to read a document. */
const DOCUMENT_DELAY_MS = 200;

/** The context the stand-in reads from a document: its first words as terms, its text when it is short. */
function contextOf(documentBase64) {
  const text = Buffer.from(documentBase64, "base64").toString("utf8");
  const words = [...new Set(text.split(/\W+/u).filter((word) => word.length > 3))].slice(0, 10);
  const wasReduced = text.length > 2000;
  return { context: { general: [{ key: "topic", value: words[0] ?? "" }], text: text.slice(0, 2000), terms: words, translationTerms: [] }, contextCharCount: Math.min(text.length, 2000), wasReduced };
}

export function answerDocument(service, requestId, answer) {
  return service.realtime.publish({ field: "onContextDocumentProcessed", value: { requestId, context: null, contextCharCount: null, wasReduced: null, error: null, ...answer } });
}

export default {
  Mutation: {
    async updateSessionWifi({ input }, context) {
      const session = liveStateOf(context).ownSession(context, input.sessionId);
      session.wifiNetworkName = input.wifiNetworkName ?? null;
      session.wifiPassword = input.wifiPassword ?? null;
      session.shareWifi = input.shareWifi ?? session.shareWifi;
      await publishStatus(context, session, "WIFI_UPDATE");
      return true;
    },

    async updateSessionSchedule({ input }, context) {
      const session = liveStateOf(context).ownSession(context, input.sessionId);
      session.expectedStartAt = input.expectedStartAt ?? null;
      session.expectedEndAt = input.expectedEndAt ?? null;
      const schedule = { expectedStartAt: session.expectedStartAt, expectedEndAt: session.expectedEndAt };
      await publishStatus(context, session, "SCHEDULE_UPDATE", schedule);
      return { sessionId: session.sessionId, ...schedule };
    },

    async updateHostSessionLanguage({ sessionId, connectionId, inputLanguage }, context) {
      const session = liveStateOf(context).ownSession(context, sessionId);
      if (session.hostConnectionId !== null && session.hostConnectionId !== connectionId) {
        throw new ServiceError("ConflictException", "Only the session's host changes its language");
      }
      session.inputLanguage = inputLanguage;
      const language = { inputLanguage, inputLanguageName: languageName(inputLanguage) };
      await publishStatus(context, session, "LANGUAGE_CHANGED", language);
      return { sessionId, ...language };
    },

    updateSessionContext(args, context) {
      const session = liveStateOf(context).ownSession(context, args.sessionId);
      for (const key of ["sessionContext", "sessionContextName", "sessionContextTemplateId", "sessionContextDefaultId"]) {
        if (key in args) session[key] = args[key];
      }
      return true;
    },

    updateSessionEndpointDelay({ sessionId, endpointDelayMs }, context) {
      liveStateOf(context).ownSession(context, sessionId).endpointDelayMs = endpointDelayMs;
      return true;
    },

    processContextDocument({ input }, context) {
      const live = liveStateOf(context);
      const { mode, message } = live.settings.documents;
      if (mode === "hold") {
        live.heldDocuments.push(input.requestId);
        return true;
      }
      const answer = mode === "fail" ? { error: message ?? "The document could not be read" } : contextOf(input.documentBase64);
      setTimeout(() => void answerDocument(context, input.requestId, answer), DOCUMENT_DELAY_MS).unref();
      return true;
    },
  },
};
