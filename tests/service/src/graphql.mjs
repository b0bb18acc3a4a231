// GraphQL queries and mutations at POST /graphql, executed on the service's schema. `Authorization` carries
// the bare access token; `X-Api-Key` a region's API key, which only the user check takes.
import { GraphQLError, execute, getOperationAST, parse, validate } from "graphql";

import { isPlainObject, parseJson, sendJson } from "./http.mjs";
import { apiKeyPrincipal, userPoolPrincipal } from "./principal.mjs";
import { formatError } from "./schema.mjs";
import { TokenRefused } from "./tokens.mjs";

export const API_KEY_FIELDS = new Set(["checkUserExists"]);

class Refusal extends Error {}

export function createGraphqlEndpoint(service) {
  const { state, schema } = service;

  function authenticate(request) {
    const token = request.headers.authorization;
    if (token) {
      try {
        return userPoolPrincipal(service, token);
      } catch (error) {
        if (error instanceof TokenRefused) throw new Refusal(error.message);
        throw error;
      }
    }
    const apiKey = request.headers["x-api-key"];
    if (apiKey) {
      const principal = apiKeyPrincipal(service, apiKey);
      if (!principal) throw new Refusal("You are not authorized to make this call.");
      return principal;
    }
    throw new Refusal("Valid authorization header not provided.");
  }

  function authorise(principal, rootFields) {
    for (const field of rootFields) {
      if ((principal.auth === "apiKey") !== API_KEY_FIELDS.has(field)) {
        throw new Refusal(`Not Authorized to access ${field} with ${principal.auth === "apiKey" ? "an API key" : "a user-pool token"}`);
      }
    }
  }

  // The document's one operation, checked against the schema; a GraphQL error describes what is wrong.
  function operationOf(document, name) {
    const errors = validate(schema, document);
    if (errors.length) return { errors };
    const operation = getOperationAST(document, name);
    if (!operation) return { errors: [new GraphQLError("The request names no operation of its document")] };
    if (operation.operation === "subscription") {
      return { errors: [new GraphQLError("Subscriptions are served over the real-time endpoint")] };
    }
    return { operation };
  }

  return async function handleGraphql(request, response, body) {
    const entry = { operation: null, rootFields: [], variables: null, region: null, auth: null, username: null };
    const answer = (status, value, headers) => {
      sendJson(response, status, value, headers);
      state.record("graphql", { ...entry, status, errors: value.errors?.map((error) => error.message) ?? [] });
    };
    try {
      const principal = authenticate(request);
      Object.assign(entry, { region: principal.region.code, auth: principal.auth, username: principal.username });
      const payload = parseJson(body);
      if (!isPlainObject(payload) || typeof payload.query !== "string" || !(payload.variables == null || isPlainObject(payload.variables))) {
        answer(400, { errors: [{ errorType: "MalformedHttpRequestException", message: "The body must be a JSON object with a query text and optional variables" }] });
        return;
      }
      entry.variables = payload.variables ?? null;
      let document;
      try {
        document = parse(payload.query);
      } catch (error) {
        if (!(error instanceof GraphQLError)) throw error;
        answer(200, { data: null, errors: [formatError(error)] });
        return;
      }
      const { operation, errors } = operationOf(document, payload.operationName);
      if (errors) {
        answer(200, { data: null, errors: errors.map(formatError) });
        return;
      }
      entry.operation = operation.name?.value ?? null;
      entry.rootFields = operation.selectionSet.selections.filter((node) => node.kind === "Field").map((node) => node.name.value);
      authorise(principal, entry.rootFields);
      const failingStatus = state.settings.failingOperations[entry.operation];
      if (failingStatus) {
        answer(failingStatus, { errors: [{ errorType: "InternalFailure", message: `${entry.operation} failed at the service` }] });
        return;
      }
      const result = await execute({
        schema,
        document,
        operationName: payload.operationName,
        variableValues: payload.variables ?? undefined,
        contextValue: { ...service, ...principal },
      });
      answer(200, result.errors ? { data: result.data ?? null, errors: result.errors.map(formatError) } : { data: result.data });
    } catch (error) {
      if (!(error instanceof Refusal)) throw error;
      answer(401, { errors: [{ errorType: "UnauthorizedException", message: error.message }] }, { "x-amzn-errortype": "UnauthorizedException" });
    }
  };
}
