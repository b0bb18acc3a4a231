import { useTranslation } from "react-i18next";
import { DRAG_REGION, NO_DRAG, dragRegionHandlers } from "./dragRegion";
import { loadWindowControls, type WindowApiLoader } from "./windowControls";
import { WindowControls } from "./WindowControls";

export interface AuthDragStripProps {
  environment?: string;
  windowApi?: WindowApiLoader;
}

/** The strip along the top of the full-screen pages: it moves the window and holds the window buttons. */
export function AuthDragStrip({ environment, windowApi = loadWindowControls }: AuthDragStripProps) {
  const { t } = useTranslation("common");
  const showBadge = Boolean(environment) && environment !== "prod";
  return (
    <div className="auth-drag-strip" {...DRAG_REGION} {...dragRegionHandlers(windowApi)}>
      {showBadge ? (
        <span className="auth-env-badge" {...NO_DRAG} aria-label={t("environment.badgeAriaLabel", { environment })}>
          {environment}
        </span>
      ) : null}
      <WindowControls windowApi={windowApi} />
    </div>
  );
}
