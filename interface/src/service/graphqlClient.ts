// The GraphQL client of the current region, the raw request, the result check and the real-time connection
// state. The client takes its endpoint, region, default mode and API key from the configuration in force when
// it is made; a region change drops it.
import { generateClient } from "aws-amplify/api";
import { Hub } from "aws-amplify/utils";
import { errorText } from "../kernel/errorText";
import { logger } from "../kernel/logger";

export type AuthMode = "apiKey" | "userPool";

export interface GraphqlRequest {
  query: string;
  variables?: Record<string, unknown>;
  authMode?: AuthMode;
}

export interface GraphqlError {
  message: string;
  path?: ReadonlyArray<string | number> | null;
}

export interface GraphqlAnswer<T = Record<string, unknown>> {
  data?: T | null;
  errors?: GraphqlError[] | null;
}

export interface SubscriptionHandle {
  unsubscribe(): void;
}

export interface MessageObserver {
  next: (message: unknown) => void;
  error?: (failure: unknown) => void;
}

/** What the client answers for a subscription. */
export interface MessageSource {
  subscribe(observer: MessageObserver): SubscriptionHandle;
}

/** The part of the library's client that this layer uses. */
export interface GraphqlClient {
  graphql(request: GraphqlRequest): Promise<GraphqlAnswer> | MessageSource;
}

/**
 * The GraphQL client of the current region, made on first use from the configuration then in force; the root
 * makes one and hands it to every facade, and a region change drops the client it holds.
 */
export class GraphqlEndpoint {
  private made: GraphqlClient | undefined;
  private readonly renewWith: (() => Promise<boolean>) | undefined;

  /**
   * `renewTokens` renews the sign-in tokens through the sign-in store (true when it did) for a request whose
   * tokens the service refused; without it they are not renewed.
   */
  constructor({ renewTokens }: { renewTokens?: () => Promise<boolean> } = {}) {
    this.renewWith = renewTokens;
  }

  get client(): GraphqlClient {
    this.made ??= generateClient() as unknown as GraphqlClient;
    return this.made;
  }

  /** Drops the client: the next request makes one from the configuration then in force. */
  reset(): void {
    this.made = undefined;
  }

  // The calls are bound, so that they can be handed on alone.

  /** Renews the sign-in tokens; false when that failed or there is nothing to renew them with. */
  readonly renewTokens = async (): Promise<boolean> => {
    if (!this.renewWith) return false;
    try {
      return await this.renewWith();
    } catch (error) {
      logger.warn("graphql: the sign-in tokens could not be renewed", { error: errorText(error) });
      return false;
    }
  };

  /** Sends one request: the answer's promise for a query or mutation, the message source for a subscription. */
  readonly request = (request: GraphqlRequest): Promise<GraphqlAnswer> | MessageSource => this.client.graphql(request);

  /** Starts a subscription; fails when the client answers no message source. */
  readonly startSubscription = (
    query: string,
    variables: Record<string, unknown>,
    authMode: AuthMode | undefined,
  ): MessageSource => {
    const source = this.request({ query, variables, authMode }) as Partial<MessageSource> | null | undefined;
    if (typeof source?.subscribe !== "function") throw new Error("GraphQL client did not return a subscription");
    return source as MessageSource;
  };
}

/** Logs the first error of an answer, without variables or anything else of the request. */
export function logOperationErrors(errors: readonly GraphqlError[]): void {
  const [first] = errors;
  logger.error("graphql: operation returned errors", {
    message: first.message,
    path: first.path?.length ? first.path.join(".") : undefined,
  });
}

/** The answer's data; an answer with errors fails with the first error's message, one without data likewise. */
export function unwrapGraphqlResult<T = Record<string, unknown>>(answer: GraphqlAnswer<T>): T {
  if (answer.errors?.length) {
    logOperationErrors(answer.errors);
    throw new Error(answer.errors[0].message);
  }
  if (answer.data === null || answer.data === undefined) {
    logger.error("graphql: operation returned no data");
    throw new Error("GraphQL returned no data");
  }
  return answer.data;
}

export type HubListen = (
  channel: "api" | "auth",
  callback: (capsule: { payload: { event: string; data?: unknown } }) => void,
) => () => void;

/** The client library's event hub, where its real-time connection reports its state and sign-in its events. */
export const amplifyHubListen: HubListen = (channel, callback) =>
  Hub.listen(channel, callback as Parameters<typeof Hub.listen>[1]);

/** Calls `onState` with each new state of the client's real-time connection; answers what ends the listening. */
export function listenConnectionState(listen: HubListen, onState: (state: string) => void): () => void {
  return listen("api", ({ payload }) => {
    if (payload?.event !== "ConnectionStateChange") return;
    const state = (payload.data as { connectionState?: unknown } | undefined)?.connectionState;
    if (typeof state === "string" && state.length > 0) onState(state);
  });
}

/**
 * Calls `onStarted` with the variables of each subscription whose start the service acknowledged: the client
 * reports them as it was given them.
 */
export function listenSubscriptionStarts(listen: HubListen, onStarted: (variables: unknown) => void): () => void {
  return listen("api", ({ payload }) => {
    if (payload?.event === "Subscription ack")
      onStarted((payload.data as { variables?: unknown } | undefined)?.variables);
  });
}

/** A subscription failure as an error: the library's `{errors: [{message}]}` records take their first message. */
export function subscriptionFailure(failure: unknown): Error {
  return failure instanceof Error ? failure : new Error(errorText(failure));
}
