import { reaction } from "mobx";
import { beforeEach, describe, expect, it } from "vitest";
import { parseRegionConfig, type RegionConfig } from "./regionConfig";
import { RegionStore } from "./regionStore";

function region(name: string) {
  return {
    name,
    country: name.slice(0, 2).toLowerCase(),
    graphqlUrl: `https://graphql.${name}.test/graphql`,
    audioUrl: `https://audio.${name}.test`,
    cognitoPoolId: "pool",
    cognitoClientId: "client",
    apiKey: "key",
  };
}

const config = parseRegionConfig(
  {
    primary: "ap-southeast-2",
    environment: "prod",
    regions: {
      "ap-southeast-2": region("Sydney"),
      "eu-west-2": region("London"),
      "us-west-2": region("Oregon"),
    },
  },
  "prod",
) as RegionConfig;

beforeEach(() => localStorage.clear());

describe("the region chosen when the store is built", () => {
  it.each([
    ["nothing stored", {}, "ap-southeast-2"],
    ["a choice for this environment", { "linquora.region.prod": "eu-west-2" }, "eu-west-2"],
    ["the older key", { "linquora.region": "us-west-2" }, "us-west-2"],
    [
      "both, the environment's first",
      { "linquora.region.prod": "eu-west-2", "linquora.region": "us-west-2" },
      "eu-west-2",
    ],
    [
      "an unknown code, then the older key",
      { "linquora.region.prod": "mars-1", "linquora.region": "us-west-2" },
      "us-west-2",
    ],
    ["another environment's choice", { "linquora.region.dev": "eu-west-2" }, "ap-southeast-2"],
    ["unknown codes only", { "linquora.region.prod": "mars-1", "linquora.region": "moon-2" }, "ap-southeast-2"],
  ])("%s", (_, stored, code) => {
    for (const [key, value] of Object.entries(stored)) localStorage.setItem(key, value);
    const store = new RegionStore({ config });
    expect(store.currentRegionCode).toBe(code);
    expect(store.currentRegion.name).toBe(config.regions[code].name);
    expect(localStorage.length).toBe(Object.keys(stored).length);
  });

  it("uses its own key base and reports the configuration's environment and regions", () => {
    localStorage.setItem("test.region.prod", "us-west-2");
    const store = new RegionStore({ config, persistKey: "test.region" });
    expect(store.currentRegionCode).toBe("us-west-2");
    expect(store.environment).toBe("prod");
    expect(store.availableRegions.map(({ code }) => code)).toEqual(["ap-southeast-2", "eu-west-2", "us-west-2"]);
    expect(new RegionStore({ config: { ...config, environment: undefined } }).environment).toBe("dev");
  });
});

describe("changeRegion", () => {
  function recordingStore() {
    const steps: string[] = [];
    const store = new RegionStore({
      config,
      runtime: { clear: () => steps.push("runtime cleared") },
      signOut: async () => {
        steps.push(`signed out in ${store.currentRegionCode}`);
      },
      onChange: async (entry, code) => {
        steps.push(`rebound to ${entry.name} (${code}) in ${store.currentRegionCode}`);
      },
    });
    reaction(
      () => store.currentRegionCode,
      (code) => steps.push(`switched to ${code}`),
    );
    return { store, steps };
  }

  it("clears, signs out and rebinds before it switches and stores the choice", async () => {
    localStorage.setItem("linquora.region", "ap-southeast-2");
    const { store, steps } = recordingStore();
    await store.changeRegion("us-west-2");
    expect(steps).toEqual([
      "runtime cleared",
      "signed out in ap-southeast-2",
      "rebound to Oregon (us-west-2) in ap-southeast-2",
      "switched to us-west-2",
    ]);
    expect(localStorage.getItem("linquora.region.prod")).toBe("us-west-2");
    expect(localStorage.getItem("linquora.region")).toBe("ap-southeast-2");
  });

  it.each(["ap-southeast-2", "mars-1"])("does nothing for %s", async (code) => {
    const { store, steps } = recordingStore();
    await store.changeRegion(code);
    expect(steps).toEqual([]);
    expect(localStorage.length).toBe(0);
  });

  it.each([
    ["the sign-out", "signOut", ["runtime cleared"]],
    ["the rebinding", "onChange", ["runtime cleared", "signed out"]],
  ])("stops when %s fails, keeping the region and the stored choice", async (_, failing, done) => {
    const steps: string[] = [];
    const store = new RegionStore({
      config,
      runtime: { clear: () => steps.push("runtime cleared") },
      signOut: async () => {
        if (failing === "signOut") throw new Error("sign-out failed");
        steps.push("signed out");
      },
      onChange: async () => {
        throw new Error("sign-in configuration refused the region");
      },
    });
    await expect(store.changeRegion("eu-west-2")).rejects.toThrow(
      failing === "signOut" ? "sign-out failed" : "refused",
    );
    expect(steps).toEqual(done);
    expect(store.currentRegionCode).toBe("ap-southeast-2");
    expect(localStorage.getItem("linquora.region.prod")).toBeNull();
  });

  it("without a transition only clears the runtime, switches and stores", async () => {
    const steps: string[] = [];
    const store = new RegionStore({ config });
    store.setRuntime({ clear: () => steps.push("runtime cleared") });
    await store.changeRegion("eu-west-2");
    expect(steps).toEqual(["runtime cleared"]);
    expect(store.currentRegionCode).toBe("eu-west-2");
    expect(localStorage.getItem("linquora.region.prod")).toBe("eu-west-2");
  });

  it("merges a new transition over the current one", async () => {
    const steps: string[] = [];
    const store = new RegionStore({ config, signOut: async () => void steps.push("first sign-out") });
    store.setTransition({ onChange: async (_, code) => void steps.push(`rebound to ${code}`) });
    await store.changeRegion("eu-west-2");
    store.setTransition({ signOut: async () => void steps.push("second sign-out") });
    await store.changeRegion("us-west-2");
    expect(steps).toEqual(["first sign-out", "rebound to eu-west-2", "second sign-out", "rebound to us-west-2"]);
  });

  it("runs a change asked for during another once that one has settled, ending on one region", async () => {
    const { store, steps } = recordingStore();
    const first = store.changeRegion("us-west-2");
    const second = store.changeRegion("eu-west-2");
    const third = store.changeRegion("eu-west-2");
    await Promise.all([first, second, third]);
    expect(steps).toEqual([
      "runtime cleared",
      "signed out in ap-southeast-2",
      "rebound to Oregon (us-west-2) in ap-southeast-2",
      "switched to us-west-2",
      "runtime cleared",
      "signed out in us-west-2",
      "rebound to London (eu-west-2) in us-west-2",
      "switched to eu-west-2",
    ]);
    expect(localStorage.getItem("linquora.region.prod")).toBe("eu-west-2");
  });

  it("starts the next change after one that failed", async () => {
    const store = new RegionStore({
      config,
      onChange: async (_, code) => {
        if (code === "us-west-2") throw new Error("refused");
      },
    });
    const failed = store.changeRegion("us-west-2");
    const next = store.changeRegion("eu-west-2");
    await expect(failed).rejects.toThrow("refused");
    await next;
    expect(store.currentRegionCode).toBe("eu-west-2");
  });
});
