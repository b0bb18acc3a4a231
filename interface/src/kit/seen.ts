// Whether the host can see an element: in view (inside the window and every scrolling box around it), the page
// shown, and no dialog over it. What nobody sees need not be drawn, nor fed.
import { useEffect, useState } from "react";
import { coveredByModal, watchModalStack } from "./modalStack";

/**
 * Tells `onChange` whether the element can be seen, at once and at every change; answers the way to stop. Until
 * the browser has said whether the element is in view it counts as out of view; where the browser cannot tell
 * at all, as in view.
 */
export function watchSeen(element: Element, onChange: (seen: boolean) => void): () => void {
  const canTellView = typeof IntersectionObserver !== "undefined";
  let inView = !canTellView;
  let told: boolean | undefined;
  const tell = () => {
    const seen = inView && document.visibilityState !== "hidden" && !coveredByModal(element);
    if (seen === told) return;
    told = seen;
    onChange(seen);
  };
  const viewWatcher = canTellView
    ? new IntersectionObserver((entries) => {
        inView = entries.at(-1)?.isIntersecting ?? inView;
        tell();
      })
    : undefined;
  viewWatcher?.observe(element);
  document.addEventListener("visibilitychange", tell);
  const stopWatchingDialogs = watchModalStack(tell);
  tell();
  return () => {
    viewWatcher?.disconnect();
    document.removeEventListener("visibilitychange", tell);
    stopWatchingDialogs();
  };
}

/** Whether the element can be seen (`watchSeen`); false while there is no element. */
export function useSeen(element: Element | null): boolean {
  const [seen, setSeen] = useState(false);
  useEffect(() => {
    if (!element) return;
    const stop = watchSeen(element, setSeen);
    return () => {
      stop();
      setSeen(false);
    };
  }, [element]);
  return seen;
}
