// Stands in for the desktop shell's bridge in a plain browser page: installed before the page's own scripts,
// it keeps the keychain in memory, answers the commands the control panel sends, records window, event and
// shell commands and the page's log lines, and sends native events on demand (window.__harness.emit).
// Caption windows it is asked to create are kept by label and reported destroyed when closed, as the shell
// does. `exit_app` is refused while quit protection is on, and then "quit-requested" is sent, as the shell's
// protected exit does. The obs_* commands go to the page's `window.__overlayServer(command, args)` when a test
// exposed one (a real overlay server), else they get fixed answers. Answers of further commands can be put in
// window.__harnessAnswers by an init script registered before this one.
export function installPanelBridge() {
  const listeners = new Map();
  const keychain = new Map();
  const recorded = [];
  const logs = [];
  const windows = new Set(["control"]);
  const quit = { protected: false, exited: false };
  const emit = (event, payload = null) => listeners.get(event)?.forEach((handler) => handler({ event, payload }));
  const record = (command, args) => {
    recorded.push({ command, ...args });
    return null;
  };
  const fixedObs = {
    obs_get_server_info: () => ({ bindHost: "0.0.0.0", displayHost: "192.168.1.20", port: 4984, lanEnabled: true, lanToken: "t" }),
    obs_set_lan_mode: ({ enabled }) => ({ bindHost: "127.0.0.1", displayHost: "127.0.0.1", port: 4984, lanEnabled: enabled, lanToken: "t" }),
  };
  const answers = {
    keychain_get: ({ key }) => (keychain.has(key) ? keychain.get(key) : null),
    keychain_set: ({ key, value }) => void keychain.set(key, value),
    keychain_remove: ({ key }) => void keychain.delete(key),
    set_wake_lock: () => null,
    set_quit_protection: (args) => {
      quit.protected = args.protected === true;
      return record("set_quit_protection", args);
    },
    exit_app: () => {
      record("exit_app", { refused: quit.protected });
      if (quit.protected) setTimeout(() => emit("quit-requested"), 0);
      else quit.exited = true;
      return null;
    },
    system_clock_format: () => ({ locale: "en-US", hour12: true }),
    "plugin:app|version": () => "0.1.0",
    "plugin:log|log": ({ level, message }) => void logs.push({ level, message }),
    "plugin:shell|open": (args) => record("plugin:shell|open", args),
    "plugin:webview|create_webview_window": (args) => {
      windows.add(args.options.label);
      return record("plugin:webview|create_webview_window", args);
    },
    "plugin:window|get_all_windows": () => [...windows],
    "plugin:window|close": (args) => {
      record("plugin:window|close", args);
      if (args.label !== undefined && args.label !== "control" && windows.delete(args.label)) setTimeout(() => emit("window-destroyed", { label: args.label }), 0);
      return null;
    },
    "plugin:event|emit": (args) => record("plugin:event|emit", args),
    "plugin:event|emit_to": (args) => record("plugin:event|emit_to", args),
  };
  const invoke = async (command, args = {}) => {
    if (command.startsWith("obs_") && typeof window.__overlayServer === "function") return window.__overlayServer(command, args);
    const answer = answers[command] ?? fixedObs[command] ?? window.__harnessAnswers?.[command];
    if (answer) return answer(args);
    if (command.startsWith("plugin:window|")) {
      record(command, args);
      return command === "plugin:window|is_maximized" ? false : null;
    }
    throw `Command ${command} not allowed by ACL`;
  };
  const listen = (event, handler) => {
    const handlers = listeners.get(event) ?? new Set();
    handlers.add(handler);
    listeners.set(event, handlers);
    return () => handlers.delete(handler);
  };
  Object.defineProperty(window, "__BREVANT_BRIDGE__", { value: Object.freeze({ invoke, listen }) });
  window.__harness = { recorded, logs, windows, quit, emit };
}
