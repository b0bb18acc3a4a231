// What the host is told of the live updates, as alerts: an outage of the real-time connection, a subscription
// that cannot be made (naming its caption language when it has one), and, once each is over, an alert saying so
// in its place. Faults the host would read as the same (the outage and the session's own subscriptions, or two
// subscriptions of one caption language) share one alert. An all-clear takes its fault's place and counts in no
// badge; the next fault of its kind takes the all-clear's, so the list holds one alert of a kind at a time. An
// alert is translated when it is raised, in the interface's language of that moment.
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

/** The alert faults of one kind share: raised by the first, ended by the last, with how many are open. */
interface SharedAlert {
  id: string;
  open: number;
}

/** The alerts of each kind: the one faults share, and the all-clear shown once they are over. */
interface AlertsByKind {
  shared: Map<string, SharedAlert>;
  allClears: Map<string, string>;
}

/**
 * Raises the alert of a fault, unless one of the same kind is up already: that one stands for both. Once the
 * last fault of the kind is over, the alert gives way to one saying so; once the last is withdrawn, it goes.
 */
function raise(
  { alerts }: SubscriptionAlertDeps,
  { shared, allClears }: AlertsByKind,
  kind: string,
  texts: Texts,
): FaultNotice {
  const dismissAllClear = () => {
    const allClear = allClears.get(kind);
    if (allClear !== undefined) alerts.dismiss(allClear);
    allClears.delete(kind);
  };
  let alert = shared.get(kind);
  if (!alert) {
    dismissAllClear();
    alert = { id: alerts.push(texts().failed), open: 0 };
    shared.set(kind, alert);
  }
  const raised = alert;
  alert.open += 1;
  let closed = false;
  const close = (restored: boolean) => {
    if (closed) return;
    closed = true;
    raised.open -= 1;
    if (raised.open > 0) return;
    shared.delete(kind);
    alerts.dismiss(raised.id);
    if (restored) allClears.set(kind, alerts.push(texts().restored, { allClear: true }));
  };
  return { over: () => close(true), withdraw: () => close(false) };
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
  const byKind: AlertsByKind = { shared: new Map(), allClears: new Map() };
  return {
    onOutage: () => raise(deps, byKind, "live", liveUpdates),
    onSubscriptionFailed: (_id, { language }) =>
      typeof language === "string"
        ? raise(deps, byKind, `captions:${language}`, captions(language))
        : raise(deps, byKind, "live", liveUpdates),
  };
}
