// One facade call: sends a document's request, checks the answer and takes the operation's root field. The
// installed client rejects an answer carrying errors with that answer itself; its first error is logged here
// once and the rejection passes on unchanged.
import {
  graphqlRequest,
  logOperationErrors,
  unwrapGraphqlResult,
  type AuthMode,
  type GraphqlAnswer,
  type GraphqlError,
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

/** The operation's root field; absent members come back as undefined or null for the caller's default. */
export async function requestRootField<T>(
  document: string,
  variables?: Record<string, unknown>,
  authMode?: AuthMode,
): Promise<T | null | undefined> {
  let answer: GraphqlAnswer;
  try {
    answer = await (graphqlRequest({ query: document, variables, authMode }) as Promise<GraphqlAnswer>);
  } catch (failure) {
    const errors = answerErrors(failure);
    if (errors) logOperationErrors(errors);
    throw failure;
  }
  return unwrapGraphqlResult(answer)[rootFieldName(document)] as T | null | undefined;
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
