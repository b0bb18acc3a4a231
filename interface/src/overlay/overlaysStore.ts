// The caption-window store of the control window: the session's caption outputs, the windows left from an
// earlier run, the positions the windows report and the windows that closed unasked. The caption outputs fill
// in its operations; until then it holds no overlays.

export const overlaysStore = {
  /** Starts with no overlays; always resolves. */
  hydrate: async (): Promise<void> => undefined,
  /** Records the positions caption windows report; answers the function that stops it. */
  startListeningForWindowMoves: (): (() => void) => () => undefined,
  /** Re-opens caption windows that closed unasked; answers the function that stops it. */
  startSupervisingWindows: (): (() => void) => () => undefined,
};
