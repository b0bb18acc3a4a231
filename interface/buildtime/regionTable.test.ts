// @vitest-environment node
import { readFileSync } from "node:fs";
import { describe, expect, it } from "vitest";
import { parseRegionConfig } from "../src/service/regionConfig";
import { builtInRegionTable, standInOrigin } from "./regionTable";

const shipped = readFileSync(new URL("../../config/regions/regions.json", import.meta.url), "utf8");

describe("the shipped region table", () => {
  it("is the table without a stand-in and passes validation with every region kept", () => {
    expect(builtInRegionTable(undefined)).toBe(shipped);
    expect(builtInRegionTable("")).toBe(shipped);
    const raw = JSON.parse(shipped);
    expect(Object.keys(parseRegionConfig(raw, "prod")?.regions ?? {})).toEqual(Object.keys(raw.regions));
  });

  it("carries identifiers of the service's forms", () => {
    for (const [code, region] of Object.entries(JSON.parse(shipped).regions) as [string, Record<string, string>][]) {
      expect(region.cognitoPoolId).toMatch(new RegExp(`^${code}_[A-Za-z0-9]{9}$`));
      expect(region.cognitoClientId).toMatch(/^[a-z0-9]{26}$/);
      expect(region.apiKey).toMatch(/^da2-[a-z0-9]{26}$/);
      expect(region.graphqlUrl).toMatch(/^https:\/\/[^/]+\/graphql$/);
      expect(region.audioUrl).toMatch(/^https:\/\/[^/]+$/);
    }
  });
});

describe("the stand-in switch", () => {
  it("points every region's endpoints at the stand-in, keeping its identifiers", () => {
    const table = JSON.parse(builtInRegionTable("https://localhost:4599"));
    const original = JSON.parse(shipped);
    for (const [code, region] of Object.entries(table.regions) as [string, Record<string, string>][]) {
      expect(region).toMatchObject({
        graphqlUrl: "https://localhost:4599/graphql",
        audioUrl: "https://localhost:4599",
        frontendUrl: "https://localhost:4599",
        userPoolEndpoint: "https://localhost:4599",
        apiKey: original.regions[code].apiKey,
        cognitoPoolId: original.regions[code].cognitoPoolId,
        cognitoClientId: original.regions[code].cognitoClientId,
      });
    }
    expect(table.primary).toBe(original.primary);
    expect(parseRegionConfig(table, "prod")).not.toBeNull();
  });

  it.each(["https://localhost:4599", "https://localhost:1", "https://localhost:65535"])("accepts %s", (address) => {
    expect(standInOrigin(address)).toBe(address);
  });

  it.each([
    "http://localhost:4599",
    "https://127.0.0.1:4599",
    "https://[::1]:4599",
    "https://localhost",
    "https://localhost:4599/",
    "https://localhost:4599/graphql",
    "https://localhost:0",
    "https://localhost:65536",
    "https://localhost:04599",
    "wss://localhost:4599",
    "localhost:4599",
    "https://example.com:4599",
  ])("refuses %s", (address) => {
    expect(() => standInOrigin(address)).toThrow(
      `BREVANT_REGION_STANDIN must be https://localhost:<port>, got "${address}"`,
    );
  });
});
