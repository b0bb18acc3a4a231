// What the host is told of the live updates, as alerts: an outage of the real-time connection, a subscription
// that cannot be made (naming its caption language when it has one), and, once each is over, an alert saying so
// in its place. An alert is translated when it is raised, in the interface's language of that moment.
import { ownDirection } from "../kernel/bidi";
import type { AlertsStore } from "./alertsStore";
import type { TranscribeLanguage } from "./graphqlTypes";
import type { FaultNotice, SubscriptionRegistryDeps } from "./subscriptionRegistry";

export interface SubscriptionAlertDeps {
  alerts: Pick<AlertsStore, "push" | "dismiss">;
  t: (key: string, values?: Record<string, string>) => string;
  /** The caption languages the interface knows, with their display names. */
  languages: () => readonly TranscribeLanguage[];
}

type Texts = () => { failed: string; restored: string };

/** Raises the alert of a fault; when it is over, that alert gives way to one saying so. */
function raise({ alerts }: SubscriptionAlertDeps, texts: Texts): FaultNotice {
  const id = alerts.push(texts().failed);
  return {
    over: () => {
      alerts.dismiss(id);
      alerts.push(texts().restored);
    },
    withdraw: () => alerts.dismiss(id),
  };
}

/** The registry's reports to the host, as alerts. */
export function subscriptionAlerts(
  deps: SubscriptionAlertDeps,
): Pick<SubscriptionRegistryDeps, "onOutage" | "onSubscriptionFailed"> {
  const { t, languages } = deps;
  const liveUpdates: Texts = () => ({
    failed: t("livePanel.subscriptionFailed"),
    restored: t("livePanel.subscriptionRestored"),
  });
  const captions =
    (code: string): Texts =>
    () => {
      const language = ownDirection(languages().find((known) => known.code === code)?.name || code);
      return {
        failed: t("livePanel.captionsFailed", { language }),
        restored: t("livePanel.captionsRestored", { language }),
      };
    };
  return {
    onOutage: () => raise(deps, liveUpdates),
    onSubscriptionFailed: (_id, { language }) =>
      raise(deps, typeof language === "string" ? captions(language) : liveUpdates),
  };
}
