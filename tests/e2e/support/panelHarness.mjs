// Stands in for the desktop shell's bridge in a plain browser page: installed before the page's own scripts,
// it keeps the keychain in memory, answers the commands the control panel sends, records window and shell
// commands and the page's log lines, and sends native events on demand (window.__harness.emit).
export function installPanelBridge() {
  const listeners = new Map();
  const keychain = new Map();
  const recorded = [];
  const logs = [];
  const answers = {
    keychain_get: ({ key }) => (keychain.has(key) ? keychain.get(key) : null),
    keychain_set: ({ key, value }) => void keychain.set(key, value),
    keychain_remove: ({ key }) => void keychain.delete(key),
    obs_get_server_info: () => ({ bindHost: "0.0.0.0", displayHost: "192.168.1.20", port: 4984, lanEnabled: true, lanToken: "t" }),
    obs_set_lan_mode: ({ enabled }) => ({ bindHost: "127.0.0.1", displayHost: "127.0.0.1", port: 4984, lanEnabled: enabled, lanToken: "t" }),
    set_wake_lock: () => null,
    set_quit_protection: () => null,
    system_clock_format: () => ({ locale: "en-US", hour12: true }),
    "plugin:app|version": () => "0.1.0",
    "plugin:log|log": ({ level, message }) => void logs.push({ level, message }),
    "plugin:shell|open": ({ path }) => {
      recorded.push({ command: "plugin:shell|open", path });
      return null;
    },
  };
  const invoke = async (command, args = {}) => {
    if (command.startsWith("plugin:window|")) {
      recorded.push({ command });
      return command === "plugin:window|is_maximized" ? false : null;
    }
    const answer = answers[command];
    if (!answer) throw `Command ${command} not allowed by ACL`;
    return answer(args);
  };
  const listen = (event, handler) => {
    const handlers = listeners.get(event) ?? new Set();
    handlers.add(handler);
    listeners.set(event, handlers);
    return () => handlers.delete(handler);
  };
  Object.defineProperty(window, "__BREVANT_BRIDGE__", { value: Object.freeze({ invoke, listen }) });
  window.__harness = {
    recorded,
    logs,
    emit: (event, payload = null) => listeners.get(event)?.forEach((handler) => handler({ event, payload })),
  };
}
