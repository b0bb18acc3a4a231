// What the live stores do with failures of their service gateways.
import { failureMessage } from "../../kernel/errorText";

export const GATEWAY_NOT_CONFIGURED = "GraphQL gateway not configured";

/** A gateway whose every named method fails with "GraphQL gateway not configured": a store's gateway until bound. */
export function unboundGateway<T extends object>(methods: readonly (keyof T & string)[]): T {
  const fail = () => Promise.reject(new Error(GATEWAY_NOT_CONFIGURED));
  return Object.fromEntries(methods.map((name) => [name, fail])) as T;
}

/** The text a store keeps for a failure: an error's own message, else its action's fallback. */
export function failureText(reason: unknown, fallback: string): string {
  return failureMessage(reason) ?? fallback;
}

/** Makes a call whose outcome nobody waits for: neither its result nor its failure matters. */
export function ignoreFailure(call: () => unknown): void {
  try {
    Promise.resolve(call()).catch(() => undefined);
  } catch {
    // A gateway that fails before it answers is ignored the same way.
  }
}
