import { describe, expect, it } from "vitest";
import { parseTabPath } from "./tabPath";
import tabPathCases from "./tabPath.cases.json";
import { pageRoot, runsControlWindowStartup, windowQuery } from "./windowRoute";

describe("pageRoot", () => {
  it.each([
    ["/index.html", "", "control-panel"],
    ["/", "", "control-panel"],
    ["/", "?window=overlay&overlayId=o1", "caption-window"],
    ["/index.html", "?window=overlay", "caption-window"],
    ["/", "?window=Overlay", "control-panel"],
    ["/", "?window=qr", "control-panel"],
    ["/", "?window=overlay&window=qr", "caption-window"],
    ["/", "?window=qr&window=overlay", "control-panel"],
    ["/tab/t1", "", "browser-source"],
    ["/tab/t1/", "?t=token&bg=transparent", "browser-source"],
    ["//tab//t1", "", "browser-source"],
    ["/tab/t1/overlay/o1", "?window=overlay", "browser-source"],
    ["/tab/a%2Fb/overlay/o%201", "", "browser-source"],
    ["/Tab/t1", "", "control-panel"],
    ["/tabs/t1", "?window=overlay", "caption-window"],
    // Under "/tab/" but naming no tab: still a browser source, which then shows nothing.
    ["/tab", "", "browser-source"],
    ["/tab/abc/x", "", "browser-source"],
    ["/tab/%FF", "", "browser-source"],
    ["/tab/t1/overlay", "", "browser-source"],
    ["/tab/t1/other/o1", "", "browser-source"],
    ["/tab/t1/overlay/o1/extra", "", "browser-source"],
    ["/tab/t1/Overlay/o1", "", "browser-source"],
    ["/tab/%E0%A4%A", "", "browser-source"],
    ["/tab/t1/overlay/%zz", "?window=overlay", "browser-source"],
    ["//tab/%/overlay/o1", "", "browser-source"],
  ])("%s%s renders the %s", (pathname, search, root) => {
    expect(pageRoot({ pathname, search })).toBe(root);
  });
});

// The same table as the overlay server's own decoder is tested with, so that the two agree on every address.
describe("parseTabPath", () => {
  it.each(tabPathCases as [string, string | null, (string | null)?][])("%s", (path, tabId, overlayId = null) => {
    expect(parseTabPath(path)).toEqual(tabId === null ? null : { tabId, overlayId });
  });
});

describe("window query", () => {
  it("takes the first value of window", () => {
    expect(windowQuery("?window=overlay&window=qr")).toBe("overlay");
    expect(windowQuery("?other=1")).toBeNull();
  });

  it.each([
    ["", true],
    ["?window=control", true],
    ["?window=Overlay", true],
    ["?window=overlay", false],
    ["?window=qr", false],
  ])("start-up for %j: %s", (search, runs) => {
    expect(runsControlWindowStartup(search)).toBe(runs);
  });
});
