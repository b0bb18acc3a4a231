// The registry's reports as the host reads them, in the interface's own texts: the alert of a fault, and in its
// place, once it is over, the alert that says so.
import { describe, expect, it } from "vitest";
import { createInterfaceTranslations } from "../kernel/i18n";
import { AlertsStore } from "./alertsStore";
import { subscriptionAlerts } from "./subscriptionAlerts";

async function setup() {
  const { i18n, ready } = createInterfaceTranslations();
  await ready;
  await i18n.changeLanguage("en");
  const alerts = new AlertsStore();
  const report = subscriptionAlerts({
    alerts,
    t: (key, values) => i18n.t(key, values),
    languages: () => [{ code: "fr", name: "French" }, { code: "ar" }],
  });
  // The language's name keeps its own direction inside the text.
  const messages = () => alerts.items.map(({ message }) => message.replace(/[\u2068\u2069]/g, ""));
  return { i18n, report, messages, alerts };
}

describe("what the host is told of the live updates", () => {
  type Report = ReturnType<typeof subscriptionAlerts>;
  it.each([
    [
      "an outage",
      (report: Report) => report.onOutage?.(),
      "Live updates disrupted — reconnecting…",
      "Live updates restored",
    ],
    [
      "a subscription of no language",
      (report: Report) => report.onSubscriptionFailed?.("live-users-s1", { sessionId: "s1" }),
      "Live updates disrupted — reconnecting…",
      "Live updates restored",
    ],
    [
      "a subscription of a language the interface names",
      (report: Report) => report.onSubscriptionFailed?.("overlay-lang-s1-fr", { sessionId: "s1", language: "fr" }),
      "Live captions for French disrupted — reconnecting…",
      "Live captions for French restored",
    ],
    [
      "a subscription of a language the interface has no name for",
      (report: Report) => report.onSubscriptionFailed?.("overlay-lang-s1-ar", { sessionId: "s1", language: "ar" }),
      "Live captions for ar disrupted — reconnecting…",
      "Live captions for ar restored",
    ],
  ])("%s: the alert, and once it is over the alert that says so in its place", async (_, raise, failed, restored) => {
    const { report, messages } = await setup();
    const notice = raise(report);
    expect(messages()).toEqual([failed]);
    notice?.over();
    expect(messages()).toEqual([restored]);
  });

  it.each([
    ["an outage and a subscription of no language", ["outage", "live-users-s1"], "Live updates"],
    ["two subscriptions of no language", ["live-users-s1", "live-status-s1"], "Live updates"],
    ["two subscriptions of one language", ["overlay-lang-s1-fr", "overlay-lang-s2-fr"], "Live captions for French"],
  ])("%s share one alert, shown once until the last is over", async (_, faults, what) => {
    const { report, messages } = await setup();
    const raised = faults.map((id) =>
      id === "outage"
        ? report.onOutage?.()
        : report.onSubscriptionFailed?.(id, id.endsWith("-fr") ? { language: "fr" } : {}),
    );
    expect(messages()).toEqual([`${what} disrupted — reconnecting…`]);
    raised[0]?.over();
    expect(messages()).toEqual([`${what} disrupted — reconnecting…`]);
    raised[1]?.over();
    expect(messages()).toEqual([`${what} restored`]);
  });

  it("keeps faults of different kinds apart, and a withdrawn one ends its share without a word", async () => {
    const { report, messages } = await setup();
    const outage = report.onOutage?.();
    const users = report.onSubscriptionFailed?.("live-users-s1", {});
    const french = report.onSubscriptionFailed?.("overlay-lang-s1-fr", { language: "fr" });
    expect(messages()).toEqual([
      "Live captions for French disrupted — reconnecting…",
      "Live updates disrupted — reconnecting…",
    ]);
    outage?.withdraw();
    users?.withdraw();
    expect(messages()).toEqual(["Live captions for French disrupted — reconnecting…"]);
    french?.over();
    expect(messages()).toEqual(["Live captions for French restored"]);
  });

  it("counts no all-clear in the badge, and keeps one alert of a kind through fault after fault", async () => {
    const { report, messages, alerts } = await setup();
    for (let fault = 0; fault < 12; fault += 1) report.onOutage?.()?.over();
    expect([messages(), alerts.count]).toEqual([["Live updates restored"], 0]);
    const french = report.onSubscriptionFailed?.("overlay-lang-s1-fr", { language: "fr" });
    const outage = report.onOutage?.();
    expect([messages(), alerts.count]).toEqual([
      ["Live updates disrupted — reconnecting…", "Live captions for French disrupted — reconnecting…"],
      2,
    ]);
    outage?.over();
    french?.over();
    expect([messages(), alerts.count]).toEqual([["Live captions for French restored", "Live updates restored"], 0]);
  });

  it("withdraws the alert of a fault nothing is left of, and speaks the interface's language of each moment", async () => {
    const { i18n, report, messages } = await setup();
    report.onOutage?.()?.withdraw();
    expect(messages()).toEqual([]);
    const notice = report.onSubscriptionFailed?.("overlay-lang-s1-fr", { sessionId: "s1", language: "fr" });
    await i18n.changeLanguage("de");
    notice?.over();
    expect(messages()).toEqual(["Live-Untertitel für French wiederhergestellt"]);
  });
});
