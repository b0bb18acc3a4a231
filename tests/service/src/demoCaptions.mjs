// Demo captions, for trying the application by hand: while a session's audio chunks arrive, every few seconds
// one caption line is published to each language that session's translations are subscribed in. The lines
// say plainly that they are demo text; nothing is transcribed.
import { randomUUID } from "node:crypto";

export const DEMO_CAPTION_INTERVAL_MS = 3000;
const FIELD = "onViewerTranslationUpdate";

const LINES = {
  en: (n) => `Demo caption ${n} from the service stand-in`,
  es: (n) => `Subtítulo de demostración ${n} del servicio de prueba`,
  de: (n) => `Demo-Untertitel ${n} vom Testdienst`,
  fr: (n) => `Sous-titre de démonstration ${n} du service de test`,
  ar: (n) => `ترجمة تجريبية رقم ${n} من خدمة الاختبار`,
};

/** The demo line `n` in `language`; a language without its own text gets the English one, marked. */
export function demoLine(language, n) {
  return LINES[language]?.(n) ?? `[${language}] ${LINES.en(n)}`;
}

/** The languages the session's translations are subscribed in now. */
function captionLanguages(realtime, sessionId) {
  const subscribed = realtime.liveSubscriptions().filter((subscription) => subscription.field === FIELD && subscription.variables.sessionId === sessionId);
  return [...new Set(subscribed.map((subscription) => subscription.variables.language))];
}

/** Starts publishing demo captions every `intervalMs`; answers the function that stops it. */
export function startDemoCaptions({ state, realtime }, { intervalMs = DEMO_CAPTION_INTERVAL_MS } = {}) {
  const streams = new Map(); // audio socket -> {sessionId, language} its metadata announced
  const flowing = new Map(); // sessionId -> its stream, for sessions whose chunks came since the last lines
  let lineNumber = 0;

  const unwatch = state.watch((record) => {
    if (record.kind !== "audio") return;
    if (record.event === "metadata" && typeof record.metadata?.sessionId === "string") {
      streams.set(record.socket, { sessionId: record.metadata.sessionId, language: record.metadata.language ?? null });
    } else if (record.event === "chunk" && streams.has(record.socket)) {
      const stream = streams.get(record.socket);
      flowing.set(stream.sessionId, stream);
    } else if (record.event === "disconnected") {
      streams.delete(record.socket);
    }
  });

  async function publishLines() {
    const sessions = [...flowing.values()];
    flowing.clear();
    for (const { sessionId, language: sourceLanguage } of sessions) {
      const languages = captionLanguages(realtime, sessionId);
      if (languages.length === 0) continue;
      lineNumber += 1;
      for (const language of languages) {
        await realtime.publish({
          field: FIELD,
          value: {
            sessionId,
            originalText: demoLine(sourceLanguage ?? "en", lineNumber),
            translatedText: demoLine(language, lineNumber),
            sourceLanguage,
            targetLanguage: language,
            language,
            isPartial: false,
            resultId: randomUUID(),
            timestamp: Date.now(),
          },
        });
      }
    }
  }

  const timer = setInterval(() => void publishLines(), intervalMs);
  return () => {
    clearInterval(timer);
    unwatch();
  };
}
