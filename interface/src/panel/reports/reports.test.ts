import { afterEach, describe, expect, it, vi } from "vitest";
import { logger } from "../../kernel/logger";
import { createExternalOpener, externalUrlPattern, isAllowedExternalUrl } from "./externalUrl";
import { formatDuration, reportStatusBadge, reportUrl } from "./reportFormat";

afterEach(() => {
  vi.restoreAllMocks();
});

describe("isAllowedExternalUrl", () => {
  it.each([
    ["https://app.brevant.app/session-report/s1", true],
    ["https://app.linquora.com/session-report/s1", true],
    ["https://app.brevant.app", true],
    ["https://a.b-c.linquora.com/", true],
    ["https://brevant.app/", false],
    ["http://app.brevant.app/", false],
    ["https://App.brevant.app/", false],
    ["https://app.brevant.app:8443/", false],
    ["https://user@app.brevant.app/", false],
    ["https://app.brevant.app?x=1", false],
    ["https://app.brevant.app#top", false],
    ["https://a.brevant.app.evil.test/", false],
    ["https://app.brevantXapp/", false],
    [" https://app.brevant.app/", false],
    ["https://app.brevant.app/\nhttps://evil.test/", false],
  ])("%j → %s", (url, allowed) => {
    expect(isAllowedExternalUrl(url)).toBe(allowed);
  });

  it("takes the domains' dots literally", () => {
    expect(externalUrlPattern(["a.b"]).test("https://x.aXb")).toBe(false);
  });
});

describe("openExternal", () => {
  it("opens an allowed address with the shell's open command argument", async () => {
    const open = vi.fn(async () => undefined);
    await createExternalOpener(open)("https://app.brevant.app/session-report/s1");
    expect(open).toHaveBeenCalledWith("https://app.brevant.app/session-report/s1");
  });

  it("refuses anything else with a warning and swallows a failed open", async () => {
    const warn = vi.spyOn(logger, "warn");
    const open = vi.fn(async () => Promise.reject("open: no handler"));
    const opener = createExternalOpener(open);
    await opener("https://evil.test/");
    expect(open).not.toHaveBeenCalled();
    expect(warn).toHaveBeenCalledWith("openExternal: refused a URL outside the allowed domains", {
      url: "https://evil.test/",
    });
    await expect(opener("https://app.brevant.app/")).resolves.toBeUndefined();
    expect(warn).toHaveBeenCalledWith("openExternal: failed to open URL", {
      url: "https://app.brevant.app/",
      error: "open: no handler",
    });
  });
});

describe("report formatting", () => {
  it.each([
    [3_909_000, "1:05:09"],
    [247_000, "4:07"],
    [499, "0:00"],
    [500, "0:01"],
    [undefined, null],
    [-1, null],
  ])("formatDuration(%s) is %s", (ms, text) => {
    expect(formatDuration(ms)).toBe(text);
  });

  it.each([
    ["https://app.brevant.app/", "https://app.brevant.app/session-report/s1"],
    ["https://app.brevant.app", "https://app.brevant.app/session-report/s1"],
    ["", "/session-report/s1"],
    [undefined, "/session-report/s1"],
  ])("reportUrl(%j)", (frontend, url) => {
    expect(reportUrl(frontend, "s1")).toBe(url);
  });

  it.each([
    ["SENT", "success", "reports.status.SENT"],
    ["PENDING_REVIEW", "warn", "reports.status.PENDING_REVIEW"],
    [null, "neutral", "reports.status.NONE"],
    ["ARCHIVED", "neutral", "reports.status.ARCHIVED"],
  ])("report status %s", (status, tone, key) => {
    expect(reportStatusBadge(status)).toEqual({ tone, key });
  });
});
