// One facade call: sends a document's request through the client it is given, checks the answer and takes the
// operation's root field. The installed client rejects an answer carrying errors with that answer itself; its
// first error is logged here once and the rejection passes on unchanged. A request whose sign-in tokens the
// service refuses although the library holds them good (they fell due at the service first, or were ended
// there) is sent once more with tokens renewed.
import { fetchAuthSession } from "aws-amplify/auth";
import { errorText } from "../kernel/errorText";
import { logger } from "../kernel/logger";
import {
  logOperationErrors,
  unwrapGraphqlResult,
  type AuthMode,
  type GraphqlAnswer,
  type GraphqlError,
  type GraphqlEndpoint,
} from "./graphqlClient";

/** The root field of a document's one operation: the operation's name with a lower-case first letter. */
export function rootFieldName(document: string): string {
  const name = /^\s*(?:query|mutation|subscription)\s+(\w+)/.exec(document)?.[1];
  if (!name) throw new Error("GraphQL document names no operation");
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

/**
 * Renews the sign-in tokens; false when that failed. A refusal by the pool ends the sign-in (the library
 * reports it, see signInLoss.ts).
 */
async function renewTokens(): Promise<boolean> {
  try {
    return Boolean((await fetchAuthSession({ forceRefresh: true })).tokens?.accessToken);
  } catch (error) {
    logger.warn("graphql: the sign-in tokens could not be renewed", { error: errorText(error) });
    return false;
  }
}

export type RootFieldRequest = <T>(
  document: string,
  variables?: Record<string, unknown>,
  authMode?: AuthMode,
) => Promise<T | null | undefined>;

/**
 * Requests over `request` (the client's) that answer the operation's root field; absent members come back as
 * undefined or null for the caller's default.
 */
export function rootFieldRequest(request: GraphqlEndpoint["request"]): RootFieldRequest {
  return async <T>(document: string, variables?: Record<string, unknown>, authMode?: AuthMode) => {
    const send = () => request({ query: document, variables, authMode }) as Promise<GraphqlAnswer>;
    let answer: GraphqlAnswer;
    try {
      answer = await send().catch(async (failure: unknown) => {
        if (authMode === "apiKey" || !refusesTokens(failure)) throw failure;
        logger.info("graphql: the service refused the sign-in tokens; renewing them and asking once more", {
          operation: rootFieldName(document),
        });
        if (!(await renewTokens())) throw failure;
        return send();
      });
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
