// The caption window's root. Until the caption engine lands it renders an empty caption surface.
export function OverlayWindow() {
  return <div className="overlay-window" />;
}
