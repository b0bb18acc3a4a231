/** The text of a failure: an error object's message, else the value itself as text (command rejections are texts). */
export function errorText(reason: unknown): string {
  if (reason instanceof Error) return reason.message;
  return typeof reason === "string" ? reason : String(reason);
}
