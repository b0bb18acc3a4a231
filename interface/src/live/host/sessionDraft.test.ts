import { beforeEach, describe, expect, it } from "vitest";
import { loadLastDraft, saveLastDraft } from "./lastSessionDraft";
import {
  cleanContext,
  compactContext,
  createDefaultDraft,
  duplicateDraft,
  getContextField,
  initialDraft,
  setContextField,
  validateDraft,
  type SessionDraft,
} from "./sessionDraft";

const venue = { venueId: "v1", email: "host@example.org", wifiNetworkName: "Hall", wifiPassword: "secret" };
const context = { general: [{ key: "domain", value: "church" }], terms: ["grace"] };

function inputOf(overrides: Partial<SessionDraft>): Record<string, unknown> {
  const result = validateDraft(draft(overrides), venue);
  if (!("input" in result)) throw new Error(`refused: ${result.error}`);
  return { ...result.input };
}

function draft(overrides: Partial<SessionDraft> = {}): SessionDraft {
  return { ...createDefaultDraft(venue), sessionName: "Sunday", inputLanguage: "en", ...overrides };
}

describe("validateDraft", () => {
  it.each<[string, Partial<SessionDraft>, string]>([
    ["an empty name", { sessionName: "" }, "Session name is required"],
    ["a name of blanks", { sessionName: "  \t " }, "Session name is required"],
    ["a name of 121 units", { sessionName: "x".repeat(121) }, "Session name must be 120 characters or fewer"],
    [
      "60 emoji, 120 units, then one more",
      { sessionName: "😀".repeat(60) + "x" },
      "Session name must be 120 characters or fewer",
    ],
    ["no language", { inputLanguage: "" }, "Choose a source language"],
    ["a transcription without address", { sendTranscription: true, reportsEmail: " " }, "Email is required"],
    ["a summary without address", { sendSummary: true, reportsEmail: "" }, "Email is required"],
    ["statistics without address", { sendStats: true, statsEmail: "  " }, "Email is required"],
    [
      "everything missing: the name first",
      { sessionName: "", inputLanguage: "", statsEmail: "" },
      "Session name is required",
    ],
    [
      "language and address missing: the language first",
      { inputLanguage: "", statsEmail: "" },
      "Choose a source language",
    ],
  ])("refuses %s", (_, overrides, error) => {
    expect(validateDraft(draft(overrides), venue)).toEqual({ error });
  });

  it("takes a name of exactly 120 and a 125-character name with 10 blanks, trimmed", () => {
    expect(validateDraft(draft({ sessionName: "x".repeat(120) }), venue)).toHaveProperty(
      "input.sessionName",
      "x".repeat(120),
    );
    const padded = `     ${"y".repeat(115)}     `;
    expect(padded).toHaveLength(125);
    expect(validateDraft(draft({ sessionName: padded }), venue)).toHaveProperty("input.sessionName", "y".repeat(115));
  });

  it.each<[string, Partial<SessionDraft>, Record<string, unknown>]>([
    [
      "the defaults of the venue",
      {},
      {
        venueId: "v1",
        sessionName: "Sunday",
        inputLanguage: "en",
        sendTranscription: false,
        sendSummary: false,
        sendStats: true,
        shareWifi: true,
        reportsEmail: "host@example.org",
        statsEmail: "host@example.org",
        wifiNetworkName: "Hall",
        wifiPassword: "secret",
      },
    ],
    [
      "texts trimmed, the password as typed",
      {
        sessionDescription: "  morning ",
        reportsEmail: " a@b.c ",
        statsEmail: " s@b.c ",
        wifiNetworkName: " Hall ",
        wifiPassword: " pw ",
      },
      {
        sessionDescription: "morning",
        reportsEmail: "a@b.c",
        statsEmail: "s@b.c",
        wifiNetworkName: "Hall",
        wifiPassword: " pw ",
      },
    ],
    [
      "no network: no Wi-Fi sharing, the password still sent",
      { wifiNetworkName: "  ", shareWifi: true, wifiPassword: "pw" },
      { shareWifi: false, wifiNetworkName: undefined, wifiPassword: "pw" },
    ],
    [
      "a report address without reports",
      { sendTranscription: false, sendSummary: false, reportsEmail: "r@x.y" },
      { reportsEmail: "r@x.y" },
    ],
    [
      "a statistics address without statistics",
      { sendStats: false, statsEmail: "s@x.y" },
      { sendStats: false, statsEmail: undefined },
    ],
    [
      "blank optional texts left out",
      { sessionDescription: " ", reportsEmail: " ", sendStats: false, wifiPassword: "" },
      { sessionDescription: undefined, reportsEmail: undefined, wifiPassword: undefined },
    ],
    ["the default delay not sent", { endpointDelayMs: 2000 }, { endpointDelayMs: undefined }],
    ["another delay sent", { endpointDelayMs: 1500 }, { endpointDelayMs: 1500 }],
    [
      "a kept microphone choice never sent",
      { inputDeviceId: "mic", inputDeviceFallback: false },
      { inputDeviceId: undefined, inputDeviceFallback: undefined },
    ],
  ])("builds the input: %s", (_, overrides, expected) => {
    const input = inputOf(overrides);
    for (const [key, value] of Object.entries(expected)) {
      if (value === undefined) expect(input).not.toHaveProperty(key);
      else expect(input[key]).toEqual(value);
    }
  });

  const empty = { general: [], text: "", terms: [] };
  it.each<[string, Partial<SessionDraft>, Record<string, unknown>]>([
    ["none", { contextMode: "none", customContext: context, sessionContextTemplateId: "t" }, {}],
    [
      "custom",
      { contextMode: "custom", customContext: context },
      { sessionContext: context, sessionContextName: "Custom context" },
    ],
    [
      "custom with an empty context: the name alone",
      { contextMode: "custom", customContext: empty },
      { sessionContextName: "Custom context" },
    ],
    ["custom without a context", { contextMode: "custom" }, {}],
    ["template", { contextMode: "template", sessionContextTemplateId: "t1" }, { sessionContextTemplateId: "t1" }],
    [
      "template with a context",
      { contextMode: "template", sessionContextTemplateId: "t1", customContext: context },
      { sessionContextTemplateId: "t1", sessionContext: context },
    ],
    ["template without an id", { contextMode: "template", sessionContextTemplateId: "", customContext: context }, {}],
    [
      "default",
      { contextMode: "default", sessionContextDefaultId: "d1", customContext: empty },
      { sessionContextDefaultId: "d1" },
    ],
    ["default without an id", { contextMode: "default", customContext: context }, {}],
  ])("context mode %s", (_, overrides, expected) => {
    const input = inputOf(overrides);
    const contextKeys = ["sessionContext", "sessionContextName", "sessionContextTemplateId", "sessionContextDefaultId"];
    expect(Object.fromEntries(contextKeys.filter((key) => key in input).map((key) => [key, input[key]]))).toEqual(
      expected,
    );
  });
});

describe("making a draft", () => {
  it("starts from the venue, or empty without one", () => {
    expect(createDefaultDraft(venue)).toMatchObject({
      reportsEmail: "host@example.org",
      statsEmail: "host@example.org",
      wifiNetworkName: "Hall",
      wifiPassword: "secret",
      shareWifi: true,
      sendStats: true,
      contextMode: "none",
      endpointDelayMs: 2000,
    });
    expect(createDefaultDraft()).toMatchObject({
      reportsEmail: "",
      statsEmail: "",
      wifiNetworkName: "",
      wifiPassword: "",
    });
  });

  it.each([
    ["Sunday", "Sunday (copy)"],
    ["Sunday (copy)", "Sunday (copy)"],
    ["Sunday (Copy)", "Sunday (Copy) (copy)"],
  ])("duplicates %s as %s, without planned times, keeping the rest", (name, copied) => {
    const copy = duplicateDraft(
      draft({ sessionName: name, expectedStartAt: "2024-01-01T10:00", expectedEndAt: "x", inputDeviceFallback: false }),
    );
    expect(copy).toMatchObject({
      sessionName: copied,
      expectedStartAt: "",
      expectedEndAt: "",
      inputLanguage: "en",
      inputDeviceFallback: false,
    });
  });

  it("prefers a preset, then the last draft, then the venue", () => {
    const preset = { draft: { sessionName: "Preset", expectedStartAt: "soon" } };
    const last = draft({ sessionName: "Last" });
    expect(initialDraft({ preset, last, venue })).toMatchObject({
      sessionName: "Preset",
      expectedStartAt: "",
      wifiNetworkName: "",
    });
    expect(initialDraft({ last, venue }).sessionName).toBe("Last (copy)");
    expect(initialDraft({ venue })).toEqual(createDefaultDraft(venue));
  });
});

describe("context helpers", () => {
  it("compacts to the non-empty parts, or none", () => {
    expect(compactContext(undefined)).toBeUndefined();
    expect(compactContext({ general: [], text: "", terms: [], translationTerms: [] })).toBeUndefined();
    expect(compactContext({ general: [], text: "t", terms: ["a"] })).toEqual({ text: "t", terms: ["a"] });
  });

  it("sets, moves and removes a general field", () => {
    const start = {
      general: [
        { key: "topic", value: "a" },
        { key: "domain", value: "b" },
      ],
      text: "keep",
    };
    expect(setContextField(start, "topic", "  c ")).toEqual({
      general: [
        { key: "domain", value: "b" },
        { key: "topic", value: "c" },
      ],
      text: "keep",
    });
    expect(setContextField({ general: [{ key: "topic", value: "a" }] }, "topic", "  ")).toEqual({});
    expect(setContextField(undefined, "speakers", "Ann")).toEqual({ general: [{ key: "speakers", value: "Ann" }] });
    expect(start.general).toHaveLength(2);
    expect(getContextField(start, "domain")).toBe("b");
    expect(getContextField(start, "setting")).toBe("");
  });

  it("cleans an extracted context of empty entries, keeping absent parts absent", () => {
    expect(
      cleanContext({
        general: [
          { key: "a", value: "" },
          { key: "", value: "b" },
          { key: "c", value: "d" },
        ],
        terms: ["", "x"],
        translationTerms: [
          { source: "s", target: "" },
          { source: "s", target: "t" },
        ],
        text: "",
      }),
    ).toEqual({
      general: [{ key: "c", value: "d" }],
      terms: ["x"],
      translationTerms: [{ source: "s", target: "t" }],
      text: "",
    });
    expect(cleanContext({ text: "only" })).toEqual({ text: "only" });
  });
});

describe("the stored last draft", () => {
  beforeEach(() => localStorage.clear());

  it("is kept per venue without its Wi-Fi and read back", () => {
    saveLastDraft("v1", draft({ sessionName: "Final" }));
    const stored = JSON.parse(localStorage.getItem("linquora.lastSessionDraft.v1") ?? "null");
    expect(stored).toMatchObject({
      sessionName: "Final",
      wifiNetworkName: "",
      wifiPassword: "",
      reportsEmail: "host@example.org",
    });
    expect(loadLastDraft("v1")).toEqual(stored);
    expect(loadLastDraft("v2")).toBeUndefined();
  });

  it.each(["{not json", "42", "null", "[]"])("reads %s as no draft", (value) => {
    localStorage.setItem("linquora.lastSessionDraft.v1", value);
    expect(loadLastDraft("v1")).toBeUndefined();
  });
});
