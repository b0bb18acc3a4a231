import { useEffect, useState } from "react";
import { Icon } from "./Icon";
import { detectPlatform, loadWindowControls, withWindow, type Platform, type WindowApiLoader } from "./windowControls";
import { NO_DRAG } from "./dragRegion";

export interface WindowControlsProps {
  platform?: Platform;
  windowApi?: WindowApiLoader;
}

/** Minimize, maximize or restore, and close to tray. On macOS the system draws its own buttons. */
export function WindowControls({ platform = detectPlatform(), windowApi = loadWindowControls }: WindowControlsProps) {
  const [maximized, setMaximized] = useState(false);

  useEffect(() => {
    if (platform === "macos") return;
    let gone = false;
    let unsubscribe: (() => void) | undefined;
    const refresh = (api: { isMaximized(): Promise<boolean> }) =>
      api.isMaximized().then(
        (value) => {
          if (!gone) setMaximized(value);
        },
        () => undefined,
      );
    windowApi()
      .then(async (api) => {
        if (!api || gone) return;
        void refresh(api);
        const stop = await api.onResized(() => void refresh(api));
        if (gone) stop();
        else unsubscribe = stop;
      })
      .catch(() => undefined);
    return () => {
      gone = true;
      unsubscribe?.();
    };
  }, [platform, windowApi]);

  if (platform === "macos") return null;
  const maximizeLabel = maximized ? "Restore" : "Maximize";
  return (
    <div className="titlebar-controls" {...NO_DRAG} onDoubleClick={(event) => event.stopPropagation()}>
      <button
        type="button"
        className="titlebar-btn minimize"
        aria-label="Minimize"
        title="Minimize"
        onClick={() => withWindow(windowApi, (api) => api.minimize())}
      >
        <Icon name="minimize" />
      </button>
      <button
        type="button"
        className="titlebar-btn maximize"
        aria-label={maximizeLabel}
        title={maximizeLabel}
        onClick={() => withWindow(windowApi, (api) => api.toggleMaximize())}
      >
        <Icon name={maximized ? "restore" : "maximize"} />
      </button>
      <button
        type="button"
        className="titlebar-btn close"
        aria-label="Close to tray"
        title="Close to tray"
        onClick={() => withWindow(windowApi, (api) => api.close())}
      >
        <Icon name="close" />
      </button>
    </div>
  );
}
