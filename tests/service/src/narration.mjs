// Narration, for trying the application by hand: what the stand-in receives, told as it happens, one line per
// sign-in step, operation, subscription and audio connection, with the one-time codes it sends. What repeats
// while live (audio chunks, heartbeats, latency reports, published captions) is counted and summed up once
// per period instead.
export const NARRATION_SUMMARY_MS = 5000;
const ROUTINE_OPERATIONS = new Set(["Heartbeat", "HostMonitorHeartbeat", "ReportLatency"]);
const CAPTION_FIELD = "onViewerTranslationUpdate";

const clock = (at) => new Date(at).toISOString().slice(11, 19);
const failure = (record) => `${record.error}: ${record.message}`;

function sessionOf(variables) {
  const id = variables?.sessionId ?? variables?.input?.sessionId;
  return typeof id === "string" ? ` session ${id}` : "";
}

/** Tells `print` what the stand-in receives from now on; answers the function that stops it. */
export function startNarration({ state }, print, { summaryMs = NARRATION_SUMMARY_MS } = {}) {
  const identifierOf = (username) => state.hosts.get(username)?.identifier ?? username ?? "an unknown host";
  let period = { chunks: 0, peak: 0, routine: new Map(), captions: new Map() };
  let totalChunks = 0;
  let streaming = false;

  const tellers = {
    cognito(record) {
      const name = record.username ? identifierOf(record.username) : (record.input?.AuthParameters?.USERNAME ?? "");
      if (record.error) return `sign-in: ${record.operation} for ${name} refused, ${failure(record)}`;
      if (record.operation === "InitiateAuth" && record.result === "challenge") {
        return `sign-in: one-time code for ${name}: ${state.hosts.get(record.username).lastCode}`;
      }
      if (record.operation === "RespondToAuthChallenge") {
        return record.result === "tokens" ? `sign-in: ${name} signed in (${record.region})` : `sign-in: wrong code from ${name}, asked again`;
      }
      if (record.operation === "RevokeToken") return `sign-in: ${name} signed out`;
      const flow = record.input?.AuthFlow;
      return `sign-in: ${record.operation}${flow ? ` ${flow}` : ""} for ${name}: ${record.result}`;
    },
    graphql(record) {
      const errors = record.errors.length ? `, failed: ${record.errors.join("; ")}` : "";
      if (ROUTINE_OPERATIONS.has(record.operation) && !errors) {
        period.routine.set(record.operation, (period.routine.get(record.operation) ?? 0) + 1);
        return undefined;
      }
      return `operation: ${record.operation ?? "(none)"}${sessionOf(record.variables)}${errors}`;
    },
    realtime(record) {
      switch (record.event) {
        case "connected":
          return `real-time: ${identifierOf(record.username)} connected`;
        case "refused":
          return "real-time: a connection was refused (bad token or host)";
        case "started": {
          const language = record.variables.language ? ` in ${record.variables.language}` : "";
          return `real-time: subscribed to ${record.field}${sessionOf(record.variables)}${language}`;
        }
        case "start-refused":
          return `real-time: subscription to ${record.field ?? "?"} refused, ${record.error.errorType}: ${record.error.message}`;
        case "stopped":
          return `real-time: subscription ${record.id} stopped`;
        case "closed":
          return "real-time: a connection closed";
        case "dropped":
          return `real-time: ${record.connections} connections dropped`;
        case "published":
          if (record.field === CAPTION_FIELD) {
            period.captions.set(record.value.language, (period.captions.get(record.value.language) ?? 0) + record.delivered);
            return undefined;
          }
          return `real-time: published ${record.field} ${record.value.type ?? ""} to ${record.delivered}`;
        default:
          return undefined;
      }
    },
    audio(record) {
      switch (record.event) {
        case "connected":
          return `audio: ${identifierOf(record.username)} connected (${record.region})`;
        case "refused":
          return `audio: a connection was refused (${record.reason})`;
        case "metadata":
          return `audio: handshake ${record.text}`;
        case "ready":
          return "audio: answered audio-ready";
        case "chunk":
          period.chunks += 1;
          period.peak = Math.max(period.peak, record.peak);
          return undefined;
        case "disconnected":
          return `audio: disconnected (${record.reason})`;
        default:
          return undefined;
      }
    },
  };

  const unwatch = state.watch((record) => {
    const line = tellers[record.kind]?.(record);
    if (line) print(`${clock(record.at)} ${line}`);
  });

  function summarise() {
    const { chunks, peak, routine, captions } = period;
    period = { chunks: 0, peak: 0, routine: new Map(), captions: new Map() };
    totalChunks += chunks;
    const parts = [];
    const seconds = summaryMs / 1000;
    if (chunks) parts.push(`audio: ${chunks} chunks in ${seconds} s (${totalChunks} in all, peak ${peak})`);
    else if (streaming) parts.push(`audio: no chunks for ${seconds} s (${totalChunks} in all)`);
    streaming = chunks > 0;
    if (captions.size) parts.push(`captions delivered: ${[...captions].map(([language, count]) => `${language} ${count}`).join(", ")}`);
    if (routine.size) parts.push([...routine].map(([operation, count]) => `${operation} ×${count}`).join(", "));
    if (parts.length) print(`${clock(Date.now())} ${parts.join(" · ")}`);
  }

  const timer = setInterval(summarise, summaryMs);
  return () => {
    clearInterval(timer);
    unwatch();
  };
}
