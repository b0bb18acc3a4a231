// The clock format every time in the interface follows: the system's, once the native side told us, else
// the web view's own locale and hour cycle.
import { action, makeObservable, observable } from "mobx";

export interface ClockFormat {
  locale: string;
  hour12: boolean;
}

/** The web view's own format: the resolved locale and hour cycle of a numeric-hour formatter. */
export function webViewClockFormat(): ClockFormat {
  const options = new Intl.DateTimeFormat(undefined, { hour: "numeric" }).resolvedOptions();
  return { locale: options.locale, hour12: options.hourCycle === "h11" || options.hourCycle === "h12" };
}

/** Why the web view's date formatting cannot use this locale, or null when it can. */
export function localeProblem(locale: unknown): string | null {
  if (typeof locale !== "string" || locale === "") return `the locale ${JSON.stringify(locale)} is empty`;
  try {
    new Intl.DateTimeFormat(locale);
    return null;
  } catch {
    return `the locale "${locale}" is not a language tag the date formatting accepts`;
  }
}

export class ClockFormatStore {
  format: ClockFormat;

  constructor(initial: ClockFormat = webViewClockFormat()) {
    this.format = initial;
    makeObservable(this, { format: observable.ref, set: action });
  }

  /** Replaces the format whole; a locale the date formatting rejects is refused and the format stays. */
  set(format: ClockFormat): void {
    const problem = localeProblem(format.locale);
    if (problem) throw new Error(problem);
    if (typeof format.hour12 !== "boolean") throw new Error("the clock format's hour12 is not a boolean");
    this.format = { locale: format.locale, hour12: format.hour12 };
  }
}
