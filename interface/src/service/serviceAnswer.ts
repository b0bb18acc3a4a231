// What the service answered to a request that failed. The GraphQL client rejects both with the same shape: an
// answer whose errors the service sent (over HTTP 200, or an HTTP error status), and one it made up itself when
// no answer came (the network failed: the error it wraps carries no HTTP status). A service that answered with
// an error is a service that answers; one that did not may be out of reach.
import { answerErrors } from "./graphqlOperation";

/** The placeholder the client gives an HTTP error whose body carries no message. */
const NO_MESSAGE = "Unknown error";

interface WrappedFailure {
  message?: unknown;
  $metadata?: { httpStatusCode?: unknown };
  response?: { statusCode?: unknown };
}

function httpStatusOf(failure: WrappedFailure): number | null {
  const status = failure.$metadata?.httpStatusCode ?? failure.response?.statusCode;
  return typeof status === "number" ? status : null;
}

/**
 * The service's answer in a failed request, as text for the host ("HTTP 500", "HTTP 502: Bad gateway", or the
 * GraphQL error's message); null when the service did not answer (no answer in time, the network failed).
 */
export function serviceAnswerOf(failure: unknown): string | null {
  const first = answerErrors(failure)?.[0] as { message?: unknown; originalError?: WrappedFailure } | undefined;
  if (!first) return null;
  const wrapped = first.originalError;
  if (!wrapped) return typeof first.message === "string" && first.message ? first.message : "an error";
  const status = httpStatusOf(wrapped);
  if (status === null) return null;
  const message = typeof wrapped.message === "string" && wrapped.message !== NO_MESSAGE ? wrapped.message : "";
  return message ? `HTTP ${status}: ${message}` : `HTTP ${status}`;
}
