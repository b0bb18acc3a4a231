// The control API for tests, plain HTTP on a loopback port of its own: JSON in, JSON out. Each part of
// the stand-in contributes its routes; tests/service/README.md lists them.
import { randomUUID } from "node:crypto";
import { createServer } from "node:http";

import { isPlainObject, parseJson, readBody, sendJson } from "./http.mjs";
import { BadControlRequest } from "./state.mjs";

export class NotFound extends Error {}

// The routes of the user pool and of the stand-in as a whole.
export function serviceRoutes({ state, issuer, reset }) {
  return [
    { method: "POST", path: "/hosts", status: 201, run: (body) => state.addHost(body) },
    {
      method: "GET",
      path: "/code",
      run: (_body, query) => {
        const host = state.hostByIdentifier(query.get("identifier"));
        if (!host) throw new NotFound(`no host "${query.get("identifier")}"`);
        if (!host.lastCode) throw new NotFound(`no one-time code was sent to "${host.identifier}"`);
        return { identifier: host.identifier, username: host.username, code: host.lastCode };
      },
    },
    { method: "GET", path: "/settings", run: () => state.settings },
    {
      method: "PUT",
      path: "/settings/token-lifetime",
      run: (body) => (state.setTokenLifetime(body.seconds), state.settings),
    },
    {
      method: "POST",
      path: "/tokens/expire",
      run: (body) => {
        const host = state.hostByIdentifier(body.identifier);
        if (!host) throw new NotFound(`no host "${body.identifier}"`);
        return { identifier: host.identifier, expired: issuer.expireTokensOf(host.username) };
      },
    },
    { method: "PUT", path: "/settings/refresh", run: (body) => (state.setRefreshMode(body.mode), state.settings) },
    { method: "PUT", path: "/settings/challenge", run: (body) => (state.setChallengeRules(body), state.settings) },
    {
      method: "PUT",
      path: "/settings/graphql-failure",
      run: (body) => (state.setOperationFailure(body), state.settings),
    },
    {
      method: "GET",
      path: "/records",
      run: (_body, query) => {
        const kind = query.get("kind");
        const since = Number(query.get("since") ?? 0);
        return state.records.filter((record) => (!kind || record.kind === kind) && record.seq > since);
      },
    },
    { method: "POST", path: "/reset", run: () => (reset(), { reset: true }) },
  ];
}

function requireTexts(body, names) {
  for (const name of names) {
    if (typeof body[name] !== "string" || body[name] === "") throw new BadControlRequest(`"${name}" is required (a text)`);
  }
}

// Shorthands of the events tests publish most: each fills what the caller leaves out.
const EVENTS = {
  translation: {
    field: "onViewerTranslationUpdate",
    required: ["sessionId", "language"],
    value: (body) => ({
      sessionId: body.sessionId,
      originalText: "",
      translatedText: "",
      sourceLanguage: "en",
      targetLanguage: body.language,
      language: body.language,
      isPartial: false,
      resultId: randomUUID(),
      timestamp: Date.now(),
      ...body,
    }),
  },
  "force-disconnect": {
    field: "onHostForceDisconnect",
    required: ["sessionId", "targetConnectionId"],
    value: (body) => ({ type: "DISCONNECT_REQUEST", requestingConnectionId: null, ...body }),
  },
  status: {
    field: "onSessionStatusUpdate",
    required: ["sessionId", "type"],
    value: (body) => ({ timestamp: Date.now(), ...body }),
  },
};

// The routes of the real-time endpoint.
export function realtimeRoutes(realtime) {
  return [
    { method: "POST", path: "/publish", run: (body) => realtime.publish(body) },
    ...Object.entries(EVENTS).map(([name, event]) => ({
      method: "POST",
      path: `/publish/${name}`,
      run: (body) => {
        requireTexts(body, event.required);
        return realtime.publish({ field: event.field, value: event.value(body) });
      },
    })),
    { method: "POST", path: "/realtime/drop", run: () => realtime.drop() },
    { method: "POST", path: "/realtime/refuse", run: (body) => realtime.refuseNextStarts(body) },
    { method: "GET", path: "/subscriptions", run: () => realtime.liveSubscriptions() },
  ];
}

export async function startControl(routes, port) {
  const server = createServer(async (request, response) => {
    // One connection per request: a client reusing a kept-alive connection the server is just closing gets
    // a reset instead of an answer, which a test would take for a fault.
    response.setHeader("connection", "close");
    const url = new URL(request.url, "http://control");
    const route = routes.find((candidate) => candidate.path === url.pathname && candidate.method === request.method);
    try {
      if (!route) {
        const known = routes.some((candidate) => candidate.path === url.pathname);
        sendJson(response, known ? 405 : 404, { error: `no control route ${request.method} ${url.pathname}` });
        return;
      }
      const text = await readBody(request);
      const body = text.length ? parseJson(text) : {};
      if (!isPlainObject(body)) throw new BadControlRequest("the body must be a JSON object");
      sendJson(response, route.status ?? 200, (await route.run(body, url.searchParams)) ?? null);
    } catch (error) {
      const status = error instanceof BadControlRequest ? 400 : error instanceof NotFound ? 404 : 500;
      sendJson(response, status, { error: error.message });
    }
  });
  await new Promise((resolve, reject) => {
    server.once("error", (error) => reject(new Error(`cannot listen for the control API on 127.0.0.1:${port}: ${error.code}`)));
    server.listen(port, "127.0.0.1", resolve);
  });
  return { url: `http://127.0.0.1:${server.address().port}`, server };
}
