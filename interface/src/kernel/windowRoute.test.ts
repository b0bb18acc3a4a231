import { describe, expect, it } from "vitest";
import { parseTabPath } from "./tabPath";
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
    ["/tab", "", "control-panel"],
    ["/tab/t1/overlay", "", "control-panel"],
    ["/tab/t1/other/o1", "", "control-panel"],
    ["/tab/t1/overlay/o1/extra", "", "control-panel"],
    ["/Tab/t1", "", "control-panel"],
    ["/tab/t1/Overlay/o1", "", "control-panel"],
    ["/tab/%E0%A4%A", "", "control-panel"],
    ["/tab/t1/overlay/%zz", "?window=overlay", "caption-window"],
    ["/tab/%/overlay/o1", "", "control-panel"],
  ])("%s%s renders the %s", (pathname, search, root) => {
    expect(pageRoot({ pathname, search })).toBe(root);
  });
});

describe("parseTabPath", () => {
  it.each([
    ["/tab/t1", { tabId: "t1", overlayId: null }],
    ["/tab/t1/", { tabId: "t1", overlayId: null }],
    ["/tab//t1", { tabId: "t1", overlayId: null }],
    ["/tab/t1/overlay/o1", { tabId: "t1", overlayId: "o1" }],
    ["/tab/a%2Fb/overlay/%C3%A9%20x", { tabId: "a/b", overlayId: "é x" }],
    ["/index.html", null],
    ["/tab/%E0%A4%A", null],
    ["/tab/ok/overlay/%", null],
  ])("%s", (path, expected) => {
    expect(parseTabPath(path)).toEqual(expected);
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
