/** Joins the non-empty class names with single blanks. */
export function classNames(...parts: Array<string | false | null | undefined>): string {
  return parts.filter((part): part is string => typeof part === "string" && part.length > 0).join(" ");
}
