// Helpers of the stand-in's own tests: a stand-in per test file on free ports, HTTPS requests that trust
// its certificate, and the wire calls of the user pool.
import { request as httpsRequest } from "node:https";
import { readFile } from "node:fs/promises";

import { startStandIn } from "../src/server.mjs";

export const REGIONS = JSON.parse(await readFile(new URL("../../../config/regions/regions.json", import.meta.url), "utf8")).regions;
export const SYDNEY = REGIONS["ap-southeast-2"];
export const LONDON = REGIONS["eu-west-2"];

export async function startForTest(t, options = {}) {
  const standIn = await startStandIn({ port: 0, ...options });
  const ca = await readFile(standIn.certFile, "utf8");
  t.after(() => standIn.stop());
  return { ...standIn, ca };
}

// One HTTPS request to the stand-in; answers the status, the headers and the body (parsed when JSON).
export function call(standIn, path, { method = "POST", headers = {}, body } = {}) {
  const text = body === undefined ? undefined : typeof body === "string" ? body : JSON.stringify(body);
  return new Promise((resolve, reject) => {
    const request = httpsRequest(`${standIn.origin}${path}`, { method, headers, ca: standIn.ca }, (response) => {
      const chunks = [];
      response.on("data", (chunk) => chunks.push(chunk));
      response.on("end", () => {
        const raw = Buffer.concat(chunks).toString("utf8");
        let json;
        try {
          json = raw ? JSON.parse(raw) : undefined;
        } catch {
          json = undefined;
        }
        resolve({ status: response.statusCode, headers: response.headers, body: json, text: raw });
      });
    });
    request.on("error", reject);
    request.end(text);
  });
}

export function cognito(standIn, operation, input) {
  return call(standIn, "/", {
    headers: { "content-type": "application/x-amz-json-1.1", "x-amz-target": `AWSCognitoIdentityProviderService.${operation}` },
    body: input,
  });
}

export async function control(standIn, method, path, body) {
  const response = await fetch(`${standIn.controlUrl}${path}`, {
    method,
    headers: { "content-type": "application/json" },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const value = await response.json();
  if (!response.ok) throw new Error(`control ${method} ${path}: ${response.status} ${value.error}`);
  return value;
}

export const codeOf = async (standIn, identifier) =>
  (await control(standIn, "GET", `/code?identifier=${encodeURIComponent(identifier)}`)).code;

// A host signed in by one-time code in a region; answers its tokens.
export async function signInByCode(standIn, identifier, region = SYDNEY) {
  const started = await cognito(standIn, "InitiateAuth", {
    AuthFlow: "CUSTOM_AUTH",
    AuthParameters: { USERNAME: identifier },
    ClientId: region.cognitoClientId,
  });
  const answered = await cognito(standIn, "RespondToAuthChallenge", {
    ChallengeName: "CUSTOM_CHALLENGE",
    ChallengeResponses: { USERNAME: started.body.ChallengeParameters.USERNAME, ANSWER: await codeOf(standIn, identifier) },
    Session: started.body.Session,
    ClientId: region.cognitoClientId,
  });
  return answered.body.AuthenticationResult;
}

export const claimsOf = (jwt) => JSON.parse(Buffer.from(jwt.split(".")[1], "base64url").toString("utf8"));

export function graphql(standIn, query, { variables, token, apiKey } = {}) {
  return call(standIn, "/graphql", {
    headers: {
      "content-type": "application/json",
      ...(token ? { authorization: token } : {}),
      ...(apiKey ? { "x-api-key": apiKey } : {}),
    },
    body: { query, variables },
  });
}

// A real-time connection as the client library opens it; `next()` answers the next message received.
export async function openRealtime(standIn, { token, host = `localhost:${standIn.port}`, protocols } = {}) {
  const { WebSocket } = await import("ws");
  const header = Buffer.from(JSON.stringify({ Authorization: token, host })).toString("base64url");
  const ws = new WebSocket(`wss://localhost:${standIn.port}/graphql/realtime`, protocols ?? ["graphql-ws", `header-${header}`], { ca: standIn.ca });
  const queue = [];
  const waiting = [];
  ws.on("message", (data) => {
    const message = JSON.parse(data.toString("utf8"));
    (waiting.shift() ?? ((value) => queue.push(value)))(message);
  });
  const closed = new Promise((resolve) => ws.on("close", (code) => resolve(code)));
  await new Promise((resolve, reject) => {
    ws.once("open", resolve);
    ws.once("error", reject);
  });
  return {
    ws,
    closed,
    send: (message) => ws.send(typeof message === "string" ? message : JSON.stringify(message)),
    next: () => (queue.length ? Promise.resolve(queue.shift()) : new Promise((resolve) => waiting.push(resolve))),
    // The next message other than a keep-alive.
    async nextEvent() {
      for (;;) {
        const message = await this.next();
        if (message.type !== "ka") return message;
      }
    },
    close: () => ws.close(),
  };
}

// A start message as the client library sends it.
export function startMessage(standIn, id, query, variables, token) {
  return {
    id,
    type: "start",
    payload: {
      data: JSON.stringify({ query, variables }),
      extensions: { authorization: { Authorization: token, host: `localhost:${standIn.port}`, "x-amz-user-agent": "aws-amplify/6.22.2" } },
    },
  };
}
