/**
 * The message a failure carries, or undefined when it carries none: an error object's message, or the first
 * message of an errors list (the GraphQL client rejects with its whole answer). A bare value, such as a
 * command's rejection text, carries none.
 */
export function failureMessage(reason: unknown): string | undefined {
  if (typeof reason !== "object" || reason === null) return undefined;
  const { message, errors } = reason as { message?: unknown; errors?: unknown };
  if (typeof message === "string") return message || undefined;
  const first = Array.isArray(errors) ? (errors[0] as { message?: unknown } | null | undefined) : undefined;
  return typeof first?.message === "string" && first.message ? first.message : undefined;
}

/** The text of a failure for a log line: its message, else the value itself as text. */
export function errorText(reason: unknown): string {
  if (typeof reason === "string") return reason;
  return failureMessage(reason) ?? (reason instanceof Error ? reason.message : String(reason));
}
