// The browser-source page's root: every overlay of its feed, each in a layer over the whole page, on the
// background of its address (then of the feed's background frames).
import { useEffect, useMemo, useState } from "react";
import { backgroundModeCss, parseBackgroundParam } from "../../src/overlay/obsServer/obsFrames";
import { OverlayWindow } from "../../src/overlay/engine/OverlayWindow";
import { parseTabPath } from "../../src/kernel/tabPath";
import { discoveredOverlayAddress } from "./discoveredOverlayAddress";
import {
  browserSocket,
  noEvents,
  ObsFeedClient,
  obsFeedUrl,
  type CreateSocket,
  type DiscoveredOverlay,
} from "./obsFeedClient";

export interface PageLocation {
  pathname: string;
  search: string;
  protocol: string;
  host: string;
}

export interface ObsBrowserSourceRootProps {
  location?: PageLocation;
  createSocket?: CreateSocket;
}

/** A browser source has no native window to move, size or report ready: its feed replays the config itself. */
const noWindowOperation = () => undefined;

function setPageBackground(css: string): void {
  document.body.style.background = css;
}

export function ObsBrowserSourceRoot({
  location = window.location,
  createSocket = browserSocket,
}: ObsBrowserSourceRootProps) {
  const { pathname, search } = location;
  const tab = useMemo(() => parseTabPath(pathname), [pathname]);
  const [overlays, setOverlays] = useState<ReadonlyMap<string, DiscoveredOverlay>>(() => new Map());
  const [client, setClient] = useState<ObsFeedClient | null>(null);

  useEffect(() => {
    if (!tab) return undefined;
    const query = new URLSearchParams(search);
    setPageBackground(backgroundModeCss(parseBackgroundParam(query.get("bg"))));
    setOverlays(new Map());
    const feed = new ObsFeedClient({ url: obsFeedUrl(tab, query.get("t"), location), createSocket });
    setClient(feed);
    const stops = [
      feed.onOverlayDiscovered((overlay) => setOverlays((known) => new Map(known).set(overlay.overlayId, overlay))),
      feed.onOverlayCleared((overlayId) =>
        setOverlays((known) => {
          if (!known.has(overlayId)) return known;
          const next = new Map(known);
          next.delete(overlayId);
          return next;
        }),
      ),
      feed.onBackground(setPageBackground),
    ];
    return () => {
      stops.forEach((stop) => stop());
      feed.close();
      setClient((current) => (current === feed ? null : current));
    };
    // The location object itself may be new on every render; its path and query are what count.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [tab, search, createSocket]);

  if (!tab) return null;
  return (
    <div className="obs-browser-source-root" data-testid="obs-browser-source-root">
      {[...overlays.values()].map((overlay) => (
        <div key={overlay.overlayId} className="obs-browser-source-root__layer">
          <OverlayWindow
            address={discoveredOverlayAddress(overlay)}
            eventApi={client ? client.eventApiFor(overlay.overlayId) : noEvents}
            manageBackground={false}
            fitsWindow={false}
            startWindowDrag={noWindowOperation}
            reportWindowMoved={noWindowOperation}
            reportWindowReady={noWindowOperation}
            resizeWindow={noWindowOperation}
          />
        </div>
      ))}
    </div>
  );
}
