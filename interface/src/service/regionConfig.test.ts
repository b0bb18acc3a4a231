import { afterEach, describe, expect, it, vi } from "vitest";
import { logger } from "../kernel/logger";
import { FIXTURE_REGION_CONFIG, loadBuiltInRegionConfig, parseRegionConfig, type RegionEntry } from "./regionConfig";

function entry(name: string, overrides: Partial<Record<keyof RegionEntry, unknown>> = {}) {
  return {
    name,
    country: "au",
    graphqlUrl: "https://graphql.example.test/graphql",
    audioUrl: "https://audio.example.test",
    cognitoPoolId: "ap-southeast-2_abcdefghi",
    cognitoClientId: "abcdefghijklmnopqrstuvwxyz",
    apiKey: "da2-abcdefghijklmnopqrstuvwxyz",
    ...overrides,
  };
}

function config(overrides: Record<string, unknown> = {}) {
  return {
    primary: "a",
    environment: "prod",
    regions: { a: entry("A"), b: entry("B"), c: entry("C") },
    ...overrides,
  };
}

afterEach(() => vi.restoreAllMocks());

describe("parseRegionConfig", () => {
  it.each([
    ["null", null],
    ["an array", [config()]],
    ["a text", JSON.stringify(config())],
    ["no primary", config({ primary: undefined })],
    ["a primary that is no text", config({ primary: 1 })],
    ["regions as an array", config({ regions: [entry("A")] })],
    ["an unknown primary", config({ primary: "zz" })],
    ["a primary without apiKey", config({ regions: { a: entry("A", { apiKey: undefined }), b: entry("B") } })],
    ["a primary with an empty name", config({ regions: { a: entry("", {}) } })],
    ["a primary that is no object", config({ regions: { a: "A" } })],
  ])("gives nothing for %s", (_, value) => {
    expect(parseRegionConfig(value)).toBeNull();
  });

  it("drops incomplete regions and keeps the others in their order, extra members included", () => {
    const parsed = parseRegionConfig(
      config({
        regions: {
          c: entry("C", { countryName: "Chile" }),
          a: entry("A"),
          broken: entry("Broken", { audioUrl: undefined }),
          wrong: entry("Wrong", { graphqlUrl: 42 }),
          b: entry("B", { userPoolEndpoint: "http://127.0.0.1:9" }),
        },
      }),
    );
    expect(Object.keys(parsed?.regions ?? {})).toEqual(["c", "a", "b"]);
    expect(parsed?.regions.c.countryName).toBe("Chile");
    expect(parsed?.regions.b.userPoolEndpoint).toBe("http://127.0.0.1:9");
  });

  it.each([
    [{ environment: "" }, undefined, "dev"],
    [{ environment: undefined }, "prod", "prod"],
    [{ environment: 3 }, "prod", "prod"],
    [{ environment: "beta" }, "prod", "beta"],
  ])("takes the environment from %j with the default %s", (overrides, fallback, environment) => {
    expect(parseRegionConfig(config(overrides), fallback)?.environment).toBe(environment);
  });

  it.each([
    [undefined, false],
    [{ hostMonitorOutputs: true }, true],
    [{ hostMonitorOutputs: "true" }, false],
    [{ hostMonitorOutputs: 1 }, false],
    [[true], false],
    [{ hostMonitorOutputs: true, other: true }, true],
  ])("reads the capabilities %j as only hostMonitorOutputs %s", (capabilities, on) => {
    expect(parseRegionConfig(config({ capabilities }))?.capabilities).toEqual({ hostMonitorOutputs: on });
  });

  it("keeps appName and domainKey only when they are texts", () => {
    expect(parseRegionConfig(config({ appName: "App", domainKey: "brevant" }))).toMatchObject({
      appName: "App",
      domainKey: "brevant",
    });
    const parsed = parseRegionConfig(config({ appName: 5, domainKey: null }));
    expect(parsed).not.toHaveProperty("appName");
    expect(parsed).not.toHaveProperty("domainKey");
  });
});

describe("loadBuiltInRegionConfig", () => {
  it("gives the built-in table: four regions, Sydney first, prod, no host monitor", () => {
    const builtIn = loadBuiltInRegionConfig();
    expect(builtIn).not.toBe(FIXTURE_REGION_CONFIG);
    expect(builtIn.primary).toBe("ap-southeast-2");
    expect(builtIn.environment).toBe("prod");
    expect(builtIn.capabilities.hostMonitorOutputs).toBe(false);
    expect(Object.entries(builtIn.regions).map(([code, region]) => [code, region.name, region.country])).toEqual([
      ["ap-southeast-2", "Sydney", "au"],
      ["sa-east-1", "SaoPaulo", "br"],
      ["eu-west-2", "London", "uk"],
      ["us-west-2", "Oregon", "us"],
    ]);
  });

  it.each([
    ["a text that is no JSON", "{not json", /not valid JSON/],
    [
      "a table whose primary lacks its API key",
      JSON.stringify(config({ regions: { a: entry("A", { apiKey: "" }) } })),
      /failed validation/,
    ],
  ])("falls back to the fixture with a warning for %s", (_, text, warning) => {
    const warn = vi.spyOn(logger, "warn").mockImplementation(() => undefined);
    const loaded = loadBuiltInRegionConfig(text);
    expect(loaded).toBe(FIXTURE_REGION_CONFIG);
    expect(loaded.environment).toBe("dev");
    expect(warn).toHaveBeenCalledTimes(1);
    expect(warn.mock.calls[0][0]).toMatch(warning);
  });

  it("defaults an empty environment of the built-in table to prod", () => {
    vi.spyOn(logger, "warn").mockImplementation(() => undefined);
    expect(loadBuiltInRegionConfig(JSON.stringify(config({ environment: "" }))).environment).toBe("prod");
  });
});

describe("FIXTURE_REGION_CONFIG", () => {
  it("offers the same four regions for development, with country names", () => {
    expect(FIXTURE_REGION_CONFIG.environment).toBe("dev");
    expect(Object.values(FIXTURE_REGION_CONFIG.regions).map((region) => region.countryName)).toEqual([
      "Australia",
      "Brazil",
      "United Kingdom",
      "United States",
    ]);
  });
});
