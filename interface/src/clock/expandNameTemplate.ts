// Name tags of session names: {date}, {time}, {day} and {venue}, or the same words after a dollar sign.
import { formatTime, weekdayName } from "./clockFormat";
import type { ClockFormatStore } from "./clockFormatStore";

const TAG = /\{([A-Za-z]+)\}|\$([A-Za-z]+)/g;

function localDate(date: Date): string {
  const two = (value: number) => String(value).padStart(2, "0");
  return `${String(date.getFullYear()).padStart(4, "0")}-${two(date.getMonth() + 1)}-${two(date.getDate())}`;
}

export function expandNameTemplate(
  template: string,
  date: Date,
  clock: ClockFormatStore,
  options: { venueName?: string } = {},
): string {
  return template.replace(TAG, (written, braced: string | undefined, dollar: string | undefined) => {
    switch ((braced ?? dollar ?? "").toLowerCase()) {
      case "date":
        return localDate(date);
      case "time":
        return formatTime(date, clock);
      case "day":
        return weekdayName(date.getDay(), clock.format.locale);
      case "venue":
        return options.venueName ?? written;
      default:
        return written;
    }
  });
}
