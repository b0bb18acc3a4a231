// The real-time endpoint, wss://localhost:N/graphql/realtime, as the GraphQL client library speaks it: the
// "graphql-ws" subprotocol with the authorisation in a "header-" subprotocol, connection_init/ack, "ka"
// keep-alives, and start/stop of subscriptions, each authorised by its own extension.
import { randomUUID } from "node:crypto";

import { GraphQLError, execute, getOperationAST, getVariableValues, parse, validate } from "graphql";
import { WebSocketServer } from "ws";

import { isPlainObject } from "./http.mjs";
import { userPoolPrincipal } from "./principal.mjs";
import { BadControlRequest } from "./state.mjs";

export const REALTIME_PATH = "/graphql/realtime";
export const CONNECTION_TIMEOUT_MS = 300_000;
const PROTOCOL = "graphql-ws";
const UNAUTHORISED = { errorType: "UnauthorizedException", message: "You are not authorized to make this call." };

function decodeHeader(protocols) {
  const header = protocols.find((protocol) => protocol.startsWith("header-"));
  try {
    const value = JSON.parse(Buffer.from(header.slice("header-".length), "base64url").toString("utf8"));
    return isPlainObject(value) ? value : null;
  } catch {
    return null;
  }
}

// A subscription's arguments match an event when each argument it gives equals the event's.
const matches = (subscription, event) =>
  Object.entries(subscription.variables).every(([name, value]) => value === null || value === undefined || event[name] === value);

export function createRealtime(service, { keepAliveMs = 60_000 } = {}) {
  const { state, schema } = service;
  const wss = new WebSocketServer({ noServer: true, handleProtocols: () => PROTOCOL, maxPayload: 1024 * 1024 });
  const connections = new Set();
  const refusals = new Map(); // root field -> [{errorType, message}], one per refused start to come

  function principalOf(connection, authorization) {
    if (!isPlainObject(authorization) || authorization.host !== connection.host) return undefined;
    try {
      return userPoolPrincipal(service, authorization.Authorization);
    } catch {
      return undefined;
    }
  }

  // The subscription a start asks for, or the error that refuses it.
  function subscriptionOf(connection, message) {
    const { id, payload } = message;
    if (typeof id !== "string" || id === "") return { error: { errorType: "BadRequestException", message: "A start needs an id" } };
    if (connection.subscriptions.has(id)) {
      return { error: { errorType: "DuplicatedOperationError", message: `Duplicated operation with id ${id}` } };
    }
    const principal = principalOf(connection, payload?.extensions?.authorization);
    if (!principal) return { error: { errorType: "UnauthorizedException", message: "Permission denied" } };
    let request;
    try {
      request = JSON.parse(payload.data);
    } catch {
      request = undefined;
    }
    if (!isPlainObject(request) || typeof request.query !== "string") {
      return { error: { errorType: "BadRequestException", message: "The start's data must be the JSON text of a query and its variables" } };
    }
    let document;
    try {
      document = parse(request.query);
    } catch (error) {
      if (!(error instanceof GraphQLError)) throw error;
      return { error: { errorType: "ValidationError", message: error.message } };
    }
    const errors = validate(schema, document);
    const operation = errors.length ? undefined : getOperationAST(document);
    if (!operation || operation.operation !== "subscription") {
      return { error: { errorType: "ValidationError", message: errors[0]?.message ?? "The document is not one subscription" } };
    }
    const variables = getVariableValues(schema, operation.variableDefinitions ?? [], request.variables ?? {});
    if (variables.errors) return { error: { errorType: "ValidationError", message: variables.errors[0].message } };
    const field = operation.selectionSet.selections[0].name.value;
    const refusal = refusals.get(field)?.shift();
    if (refusal) return { error: refusal, field };
    return {
      subscription: {
        id,
        field,
        operation: operation.name?.value ?? null,
        document,
        variables: variables.coerced,
        region: principal.region.code,
        username: principal.username,
      },
    };
  }

  function accept(ws, request, protocols) {
    const connection = {
      id: randomUUID(),
      ws,
      host: request.headers.host,
      header: decodeHeader(protocols),
      principal: undefined,
      subscriptions: new Map(),
      keepAlive: undefined,
    };
    connections.add(connection);
    const send = (message) => ws.send(JSON.stringify(message));
    const record = (event, entry = {}) =>
      state.record("realtime", { event, connection: connection.id, region: connection.principal?.region.code ?? null, ...entry });
    const sendError = (id, error) => send({ ...(id ? { id } : {}), type: "error", payload: { errors: [error] } });

    ws.on("message", (data, isBinary) => {
      let message;
      try {
        message = isBinary ? undefined : JSON.parse(data.toString("utf8"));
      } catch {
        message = undefined;
      }
      if (!isPlainObject(message)) {
        sendError(null, { errorType: "BadRequestException", message: "Messages must be JSON objects" });
        return;
      }
      if (message.type === "connection_init") {
        if (connection.principal) return;
        connection.principal = principalOf(connection, connection.header);
        if (!connection.principal) {
          record("refused");
          send({ type: "connection_error", payload: { errors: [{ ...UNAUTHORISED, errorCode: 401 }] } });
          ws.close(1000);
          return;
        }
        record("connected", { username: connection.principal.username });
        send({ type: "connection_ack", payload: { connectionTimeoutMs: CONNECTION_TIMEOUT_MS } });
        send({ type: "ka" });
        connection.keepAlive = setInterval(() => send({ type: "ka" }), keepAliveMs);
        return;
      }
      if (!connection.principal) {
        sendError(message.id, { errorType: "BadRequestException", message: "The connection is not initialised" });
        return;
      }
      if (message.type === "start") {
        const { subscription, error, field } = subscriptionOf(connection, message);
        if (error) {
          record("start-refused", { id: message.id ?? null, field: field ?? null, error });
          sendError(message.id, error);
          return;
        }
        connection.subscriptions.set(subscription.id, subscription);
        record("started", { id: subscription.id, field: subscription.field, variables: subscription.variables, username: subscription.username });
        send({ id: subscription.id, type: "start_ack" });
      } else if (message.type === "stop") {
        const had = connection.subscriptions.delete(message.id);
        record("stopped", { id: message.id ?? null, live: had });
        send({ id: message.id, type: "complete" });
      } else {
        sendError(message.id, { errorType: "BadRequestException", message: `Unknown message type ${JSON.stringify(message.type)}` });
      }
    });
    ws.on("close", () => {
      clearInterval(connection.keepAlive);
      connections.delete(connection);
      record("closed", { subscriptions: [...connection.subscriptions.keys()] });
    });
  }

  function liveSubscriptions() {
    return [...connections].flatMap((connection) =>
      [...connection.subscriptions.values()].map(({ id, field, operation, variables, region, username }) => ({
        connection: connection.id,
        id,
        field,
        operation,
        variables,
        region,
        username,
      })),
    );
  }

  return {
    handleUpgrade(request, socket, head) {
      const protocols = (request.headers["sec-websocket-protocol"] ?? "").split(",").map((protocol) => protocol.trim());
      if (!protocols.includes(PROTOCOL)) {
        socket.end("HTTP/1.1 400 Bad Request\r\nContent-Type: text/plain\r\nConnection: close\r\n\r\nThe graphql-ws subprotocol is required\n");
        return;
      }
      wss.handleUpgrade(request, socket, head, (ws) => accept(ws, request, protocols));
    },

    // Hands `value` as the root field's answer to every live subscription of that field whose arguments
    // match `event` (by default the value itself); each gets it shaped by its own selection.
    async publish({ field, value, event = value }) {
      if (!schema.getSubscriptionType().getFields()[field]) throw new BadControlRequest(`no subscription field "${field}"`);
      if (!isPlainObject(value)) throw new BadControlRequest("a published value must be a JSON object");
      let delivered = 0;
      for (const connection of connections) {
        for (const subscription of connection.subscriptions.values()) {
          if (subscription.field !== field || !matches(subscription, event)) continue;
          const result = await execute({ schema, document: subscription.document, rootValue: { [field]: value }, variableValues: subscription.variables });
          connection.ws.send(JSON.stringify({ id: subscription.id, type: "data", payload: result }));
          delivered += 1;
        }
      }
      state.record("realtime", { event: "published", field, value, delivered });
      return { delivered };
    },

    // Ends every real-time connection at once, as a network drop would.
    drop() {
      const dropped = connections.size;
      for (const connection of connections) connection.ws.terminate();
      state.record("realtime", { event: "dropped", connections: dropped });
      return { dropped };
    },

    // The next `count` starts of a root field are answered with an error instead of start_ack.
    refuseNextStarts({ field, count = 1, errorType = "ServiceUnavailable", message = "The subscription cannot be started now" }) {
      if (!schema.getSubscriptionType().getFields()[field]) throw new BadControlRequest(`no subscription field "${field}"`);
      if (!Number.isInteger(count) || count < 1) throw new BadControlRequest(`count must be a whole number above 0, got ${JSON.stringify(count)}`);
      const queue = refusals.get(field) ?? [];
      for (let index = 0; index < count; index += 1) queue.push({ errorType, message });
      refusals.set(field, queue);
      return { field, refusing: queue.length };
    },

    liveSubscriptions,

    reset() {
      refusals.clear();
    },

    close() {
      for (const connection of connections) connection.ws.terminate();
      wss.close();
    },
  };
}
