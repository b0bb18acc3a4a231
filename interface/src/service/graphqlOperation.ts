// One facade call: sends a document's request through the client it is given, checks the answer and takes the
// operation's root field. The installed client rejects an answer carrying errors with that answer itself; its
// first error is logged here once and the rejection passes on unchanged. A request whose sign-in tokens the
// service refuses although the library holds them good (they fell due at the service first, or were ended
// there) is sent once more with tokens renewed through the sign-in store. The whole of it, the renewal and the
// second sending included, has the request's one time limit.
import { logger } from "../kernel/logger";
import {
  logOperationErrors,
  unwrapGraphqlResult,
  type AuthMode,
  type GraphqlAnswer,
  type GraphqlError,
  type GraphqlEndpoint,
} from "./graphqlClient";
import { NO_ANSWER, withinRequestLimit } from "./requestLimit";

/** The name of a document's one operation. */
function operationName(document: string): string {
  const name = /^\s*(?:query|mutation|subscription)\s+(\w+)/.exec(document)?.[1];
  if (!name) throw new Error("GraphQL document names no operation");
  return name;
}

/** The root field of a document's one operation: the operation's name with a lower-case first letter. */
export function rootFieldName(document: string): string {
  const name = operationName(document);
  return name[0].toLowerCase() + name.slice(1);
}

/** The errors of a rejected answer, when the rejection is one. */
export function answerErrors(failure: unknown): GraphqlError[] | undefined {
  const errors = (failure as { errors?: unknown } | null)?.errors;
  return typeof failure === "object" && Array.isArray(errors) && errors.length > 0
    ? (errors as GraphqlError[])
    : undefined;
}

/** The client's text for an answer of the service that refuses the request's sign-in tokens. */
const TOKENS_REFUSED = "Unauthorized";

/** The service refused the sign-in tokens the request carried. */
function refusesTokens(failure: unknown): boolean {
  return answerErrors(failure)?.some((error) => error.message === TOKENS_REFUSED) ?? false;
}

export type RootFieldRequest = <T>(
  document: string,
  variables?: Record<string, unknown>,
  authMode?: AuthMode,
) => Promise<T | null | undefined>;

/**
 * Requests over the endpoint's client that answer the operation's root field; absent members come back as
 * undefined or null for the caller's default. A request that has no answer within the time limit fails with a
 * `TimedOutError` naming its operation.
 */
export function rootFieldRequest({
  request,
  renewTokens,
}: Pick<GraphqlEndpoint, "request" | "renewTokens">): RootFieldRequest {
  return async <T>(document: string, variables?: Record<string, unknown>, authMode?: AuthMode) => {
    const send = () => request({ query: document, variables, authMode }) as Promise<GraphqlAnswer>;
    const exchange = send().catch(async (failure: unknown) => {
      if (authMode === "apiKey" || !refusesTokens(failure)) throw failure;
      logger.info("graphql: the service refused the sign-in tokens; renewing them and asking once more", {
        operation: operationName(document),
      });
      if (!(await renewTokens())) throw failure;
      return send();
    });
    let answer: GraphqlAnswer;
    try {
      answer = await withinRequestLimit(exchange, `${operationName(document)}: ${NO_ANSWER}`);
    } catch (failure) {
      const errors = answerErrors(failure);
      if (errors) logOperationErrors(errors);
      throw failure;
    }
    return unwrapGraphqlResult(answer)[rootFieldName(document)] as T | null | undefined;
  };
}

/** A result that must be there: null, absent or false fails with "GraphQL returned no data". */
export function required<T>(value: T | null | undefined | false): T {
  if (value === null || value === undefined || value === false) throw new Error("GraphQL returned no data");
  return value;
}

/** A success flag: a null or absent answer counts as success, an explicit false stays false. */
export function trueWhenAbsent(value: unknown): boolean {
  return value === null || value === undefined ? true : value !== false;
}
