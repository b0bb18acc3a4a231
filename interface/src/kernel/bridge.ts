// The desktop shell's command bridge, injected by the native half before the page's own scripts run.

export interface ShellBridge {
  invoke(command: string, args?: Record<string, unknown>): Promise<unknown>;
  listen(event: string, handler: (event: { event: string; payload: unknown }) => void): () => void;
}

declare global {
  interface Window {
    __BREVANT_BRIDGE__?: ShellBridge;
  }
}

export function shellBridge(): ShellBridge | undefined {
  return typeof window === "undefined" ? undefined : window.__BREVANT_BRIDGE__;
}

/** True inside the application's own windows; false in a browser source, a plain browser and outside a page. */
export function isDesktopShell(): boolean {
  return shellBridge() !== undefined;
}
