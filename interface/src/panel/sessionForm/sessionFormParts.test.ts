import { describe, expect, it } from "vitest";
import { ClockFormatStore } from "../../clock/clockFormatStore";
import { bytesToBase64, contextDocumentProblem } from "../../sessionFields/contextDocument";
import { PRESETS_KEY, SessionPresetStore } from "./sessionPresetStore";
import { expandNameTemplate } from "../../clock/expandNameTemplate";

function memoryStorage(initial: Record<string, string> = {}): Storage {
  const items = new Map(Object.entries(initial));
  return {
    get length() {
      return items.size;
    },
    clear: () => items.clear(),
    getItem: (key) => items.get(key) ?? null,
    key: (index) => [...items.keys()][index] ?? null,
    removeItem: (key) => void items.delete(key),
    setItem: (key, value) => void items.set(key, String(value)),
  };
}

const draft = {
  sessionName: "Youth night",
  expectedStartAt: "2026-03-05T18:00",
  expectedEndAt: "2026-03-05T20:00",
  wifiNetworkName: "Hall",
  wifiPassword: "secret",
  inputLanguage: "en",
};

describe("expandNameTemplate", () => {
  const march5 = new Date(2026, 2, 5, 14, 30);
  const clock = new ClockFormatStore({ locale: "en-US", hour12: true });
  const withFormat = (format: { locale: string; hour12: boolean }, run: () => void) => {
    clock.set(format);
    run();
  };

  it.each([
    ["Service {DATE} at {venue}", "Service 2026-03-05 at Main Hall"],
    ["Service $date at $venue", "Service 2026-03-05 at Main Hall"],
    ["{Venue} {unknown} $other {date2}", "Main Hall {unknown} $other {date2}"],
  ])("%j", (template, name) => {
    expect(expandNameTemplate(template, march5, clock, { venueName: "Main Hall" })).toBe(name);
  });

  it("leaves the venue tag without a venue name", () => {
    expect(expandNameTemplate("At {venue}", march5, clock)).toBe("At {venue}");
  });

  it("writes {time} on the clock format's 12- or 24-hour clock and {day} in its locale", () => {
    withFormat({ locale: "en-US", hour12: true }, () =>
      expect(expandNameTemplate("{time} {day}", march5, clock).replace(/\u202f/g, " ")).toBe("2:30 PM Thursday"),
    );
    withFormat({ locale: "de-DE", hour12: false }, () =>
      expect(expandNameTemplate("{time} $day", march5, clock)).toBe("14:30 Donnerstag"),
    );
  });
});

describe("SessionPresetStore", () => {
  it.each([
    ["bad JSON", "{not json"],
    ["a non-array", JSON.stringify({ id: "p1" })],
  ])("starts empty from %s", (_name, text) => {
    expect(new SessionPresetStore(memoryStorage({ [PRESETS_KEY]: text })).list("v1")).toEqual([]);
  });

  it("stores presets per venue with the times and Wi-Fi emptied, and writes every change back", () => {
    const storage = memoryStorage();
    const store = new SessionPresetStore<typeof draft>(storage);
    const saved = store.save({ name: "Youth Night setup", venueId: "v1", draft });
    store.save({ name: "Other", venueId: "v2", draft });
    expect(saved.draft).toEqual({
      ...draft,
      expectedStartAt: "",
      expectedEndAt: "",
      wifiNetworkName: "",
      wifiPassword: "",
    });
    const reread = new SessionPresetStore<typeof draft>(storage);
    expect(reread.list("v1").map((preset) => preset.name)).toEqual(["Youth Night setup"]);
    reread.update(saved.id, { draft: { ...draft, sessionName: "Renamed (copy)" } });
    expect(new SessionPresetStore<typeof draft>(storage).list("v1")[0]).toMatchObject({
      name: "Youth Night setup",
      draft: { sessionName: "Renamed (copy)", wifiPassword: "" },
    });
    reread.remove(saved.id);
    expect(new SessionPresetStore<typeof draft>(storage).list("v1")).toEqual([]);
  });

  it("keeps presets in memory without local storage", () => {
    const store = new SessionPresetStore<typeof draft>(null);
    store.save({ name: "A", venueId: "v1", draft });
    expect(store.list("v1")).toHaveLength(1);
  });
});

describe("context documents", () => {
  it.each([
    [{ name: "notes.pdf", size: 768_001 }, "session.contextFileTooLarge"],
    [{ name: "notes.pdf", size: 768_000 }, null],
    [{ name: "README", size: 10 }, "session.contextUnsupported"],
    [{ name: "macros.docm", size: 10 }, "session.contextUnsupported"],
    [{ name: "Terms.TXT", size: 10 }, null],
    [{ name: "archive.tar.md", size: 10 }, null],
  ])("%j → %s", (file, problem) => {
    expect(contextDocumentProblem(file)).toBe(problem);
  });

  it("encodes bytes in Base64", () => {
    expect(bytesToBase64(new TextEncoder().encode("Brevant"))).toBe("QnJldmFudA==");
  });
});
