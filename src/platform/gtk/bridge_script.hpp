#pragma once
// The command bridge as pages see it, window.__BREVANT_BRIDGE__ (interface/src/kernel/bridge.ts), injected
// into the top frame of every page before its own scripts:
//   invoke(command, args): a promise of the JSON result, rejected with the plain error text;
//   listen(event, handler): answers the unlisten function; the handler receives { event, payload }.
// Calls travel as JSON text over the script message handler "brevant"; the answer is JSON text holding
// either "value" or "error". Native events arrive through window.__BREVANT_EVENT__(event, payload).

namespace brevant::platform::gtk {

inline constexpr const char* bridge_message_handler = "brevant";

inline constexpr const char* bridge_script = R"js((() => {
  "use strict";
  if (window.__BREVANT_BRIDGE__) return;
  const channel = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.brevant;
  if (!channel) return;
  const reason = (error) => (error instanceof Error ? error.message : String(error));
  const listeners = new Map();

  function invoke(command, args) {
    let message;
    try {
      message = JSON.stringify({ command: String(command), args: args === undefined ? {} : args });
    } catch (error) {
      return Promise.reject(reason(error));
    }
    return channel.postMessage(message).then(
      (text) => {
        const answer = JSON.parse(text);
        if (Object.prototype.hasOwnProperty.call(answer, "error")) throw answer.error;
        return answer.value;
      },
      (error) => {
        throw reason(error);
      },
    );
  }

  function listen(event, handler) {
    const name = String(event);
    let handlers = listeners.get(name);
    if (!handlers) {
      handlers = new Set();
      listeners.set(name, handlers);
    }
    const entry = (payload) => handler({ event: name, payload });
    handlers.add(entry);
    return () => {
      handlers.delete(entry);
    };
  }

  function dispatch(event, payload) {
    const handlers = listeners.get(event);
    if (!handlers) return;
    for (const entry of [...handlers]) {
      try {
        entry(payload);
      } catch (error) {
        console.error(error);
      }
    }
  }

  Object.defineProperty(window, "__BREVANT_BRIDGE__", { value: Object.freeze({ invoke, listen }) });
  Object.defineProperty(window, "__BREVANT_EVENT__", { value: dispatch });
})();
)js";

}  // namespace brevant::platform::gtk
