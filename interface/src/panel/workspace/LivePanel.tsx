// The live session's elapsed time, connection quality, banners and connected viewers.
import { observer } from "mobx-react-lite";
import { useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import type { SessionUser } from "../../live/records/sessionRecords";
import { Button, Dialog, EmptyState, StatusDot, useOnScreen } from "../../kit";
import { formatElapsed, latencyDotState } from "./elapsed";

export interface LiveView {
  elapsedMs: number;
  latencyQuality: string | null;
  silenceDetected: boolean;
  isEndingSoon: boolean;
  isSessionTerminated: boolean;
  audienceUsers: SessionUser[];
}

export type Banner = { tone: "danger" | "warn"; key: string; postpone?: boolean };

/** The one banner shown: silence first, then ending soon, then termination. */
export function liveBanner(
  live: Pick<LiveView, "silenceDetected" | "isEndingSoon" | "isSessionTerminated">,
): Banner | null {
  if (live.silenceDetected) return { tone: "danger", key: "livePanel.silenceDetected" };
  if (live.isEndingSoon) return { tone: "warn", key: "livePanel.endingSoon", postpone: true };
  if (live.isSessionTerminated) return { tone: "danger", key: "livePanel.terminated" };
  return null;
}

/**
 * The time is SVG text in a box as wide as its characters: WebKit lays out again the grid and flex boxes around
 * a changed HTML text and then repaints them whole, each second, while a change inside an SVG of fixed size stays
 * in its own box. Out of view the time is not read, so that its ticks are neither rendered nor drawn; back in view
 * it is current at once.
 */
export const ElapsedTime = observer(function ElapsedTime({ live }: { live: Pick<LiveView, "elapsedMs"> }) {
  const { t } = useTranslation("common");
  const box = useRef<HTMLSpanElement>(null);
  const shown = useRef("");
  const onScreen = useOnScreen(box);
  if (onScreen) shown.current = formatElapsed(live.elapsedMs);
  const text = shown.current;
  return (
    <span ref={box} className="live-panel-elapsed" aria-label={t("livePanel.elapsedLabel")}>
      <svg className="live-panel-elapsed-text" direction="ltr" style={{ width: `${text.length}ch` }}>
        <text x="0" y="50%" dominantBaseline="central">
          {text}
        </text>
      </svg>
    </span>
  );
});

export interface DisconnectViewerDialogProps {
  viewerName: string;
  onConfirm: () => void;
  onCancel: () => void;
}

export function DisconnectViewerDialog({ viewerName, onConfirm, onCancel }: DisconnectViewerDialogProps) {
  const { t } = useTranslation("common");
  const cancel = useRef<HTMLButtonElement>(null);
  return (
    <Dialog
      title={t("livePanel.disconnectConfirmTitle")}
      onClose={onCancel}
      initialFocusRef={cancel}
      actions={
        <>
          <Button ref={cancel} variant="secondary" onClick={onCancel}>
            {t("livePanel.disconnectCancel")}
          </Button>
          <Button variant="danger" onClick={onConfirm}>
            {t("livePanel.disconnectConfirm")}
          </Button>
        </>
      }
    >
      <p>{t("livePanel.disconnectConfirmBody", { name: viewerName })}</p>
    </Dialog>
  );
}

export interface LivePanelProps {
  live: LiveView;
  forceDisconnectUser: (cognitoUsername: string) => unknown;
}

export const LivePanel = observer(function LivePanel({ live, forceDisconnectUser }: LivePanelProps) {
  const { t } = useTranslation("common");
  const [picked, setPicked] = useState<SessionUser | null>(null);
  const banner = liveBanner(live);
  const viewers = live.audienceUsers;
  return (
    <div className="live-panel">
      <div className="live-panel-status">
        <ElapsedTime live={live} />
        {live.latencyQuality ? (
          <StatusDot
            state={latencyDotState(live.latencyQuality)}
            label={t(`livePanel.quality.${live.latencyQuality}`)}
          />
        ) : null}
      </div>
      {banner ? (
        <div className="live-panel-banner" role="alert" data-tone={banner.tone}>
          <span>{t(banner.key)}</span>
          {banner.postpone ? (
            <Button variant="ghost" size="sm" disabled>
              {t("livePanel.postpone")}
            </Button>
          ) : null}
        </div>
      ) : null}
      {viewers.length === 0 ? (
        <EmptyState title={t("livePanel.emptyTitle")} body={t("livePanel.emptyBody")} />
      ) : (
        <table className="live-panel-table" aria-label={t("livePanel.viewersTable")}>
          <thead>
            <tr>
              <th scope="col">{t("livePanel.columnName")}</th>
              <th scope="col">{t("livePanel.columnLanguage")}</th>
              <th scope="col">{t("livePanel.columnStatus")}</th>
              <th scope="col">{t("livePanel.columnLatency")}</th>
              <th scope="col">{t("livePanel.columnActions")}</th>
            </tr>
          </thead>
          <tbody>
            {viewers.map((viewer) => (
              <tr key={viewer.cognitoUsername}>
                <td>{viewer.name || t("livePanel.unknownViewer")}</td>
                <td>
                  {viewer.selectedLanguageFlag ? (
                    <span className="live-panel-flag">{viewer.selectedLanguageFlag}</span>
                  ) : null}
                  {viewer.selectedLanguageName || viewer.selectedLanguage}
                </td>
                <td>{viewer.connectionStatus}</td>
                <td>{typeof viewer.latencyMs === "number" ? `${viewer.latencyMs}ms` : "—"}</td>
                <td>
                  <Button
                    variant="ghost"
                    size="sm"
                    aria-label={t("livePanel.disconnect", { name: viewer.name || viewer.cognitoUsername })}
                    onClick={() => setPicked(viewer)}
                  >
                    {t("livePanel.disconnectAction")}
                  </Button>
                </td>
              </tr>
            ))}
          </tbody>
        </table>
      )}
      {picked ? (
        <DisconnectViewerDialog
          viewerName={picked.name || picked.cognitoUsername}
          onCancel={() => setPicked(null)}
          onConfirm={() => {
            void Promise.resolve(forceDisconnectUser(picked.cognitoUsername)).catch(() => undefined);
            setPicked(null);
          }}
        />
      ) : null}
    </div>
  );
});
