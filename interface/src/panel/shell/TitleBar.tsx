import type { MouseEvent, ReactNode } from "react";
import {
  brandMark,
  detectPlatform,
  DRAG_REGION,
  dragRegionHandlers,
  loadWindowControls,
  NO_DRAG,
  WindowControls,
  type WindowApiLoader,
} from "../../kit";

export interface TitleBarProps {
  environment?: string;
  centerSlot?: ReactNode;
  endSlot?: ReactNode;
  windowApi?: WindowApiLoader;
}

const BRAND_WORD = "Brevant";

/** The frameless window's own title bar: brand, centre slot, end slot and the window buttons. */
export function TitleBar({ environment = "prod", centerSlot, endSlot, windowApi = loadWindowControls }: TitleBarProps) {
  const platform = detectPlatform();
  const { onMouseDown } = dragRegionHandlers(windowApi);
  return (
    <div
      className={`titlebar titlebar--${platform}`}
      {...DRAG_REGION}
      onMouseDown={(event: MouseEvent<HTMLElement>) => onMouseDown(event)}
    >
      <div className="titlebar-brand" {...DRAG_REGION}>
        <span className="titlebar-mark">
          <img className="titlebar-mark-img" src={brandMark} alt="" width={18} height={18} draggable={false} />
        </span>
        <span className="titlebar-title titlebar-title--brand">
          <span className="titlebar-wordmark">{BRAND_WORD}</span>
        </span>
      </div>
      <div className="titlebar-center" {...DRAG_REGION}>
        {centerSlot}
      </div>
      <div className="titlebar-chrome">
        {environment !== "prod" ? (
          <span className="titlebar-env" {...NO_DRAG}>
            {environment}
          </span>
        ) : null}
        <div className="titlebar-end-slot" {...NO_DRAG}>
          {endSlot}
        </div>
        <WindowControls platform={platform} windowApi={windowApi} />
      </div>
    </div>
  );
}
