import { afterEach, describe, expect, it } from "vitest";
import { BRIDGE_UNAVAILABLE, invoke, listen, type ShellEvent } from "./commands";

type Handler = (event: ShellEvent) => void;

// A bridge like the one the native half injects: answers by command name, keeps listeners by event name.
function installBridge(answers: Record<string, (args?: Record<string, unknown>) => Promise<unknown>>) {
  const calls: { command: string; args?: Record<string, unknown> }[] = [];
  const listeners = new Map<string, Set<Handler>>();
  window.__BREVANT_BRIDGE__ = {
    invoke: (command, args) => {
      calls.push({ command, args });
      const answer = answers[command];
      return answer ? answer(args) : Promise.reject(`Command ${command} not allowed by ACL`);
    },
    listen: (event, handler) => {
      const handlers = listeners.get(event) ?? new Set<Handler>();
      handlers.add(handler);
      listeners.set(event, handlers);
      return () => handlers.delete(handler);
    },
  };
  const emit = (event: string, payload: unknown) =>
    listeners.get(event)?.forEach((handler) => handler({ event, payload }));
  return { calls, emit };
}

afterEach(() => {
  delete window.__BREVANT_BRIDGE__;
});

describe("invoke", () => {
  it("sends the command with its named arguments and answers the JSON result", async () => {
    const { calls } = installBridge({ keychain_get: async () => "secret", exit_app: async () => null });
    await expect(invoke("keychain_get", { key: "token" })).resolves.toBe("secret");
    await expect(invoke("exit_app")).resolves.toBeNull();
    expect(calls).toEqual([
      { command: "keychain_get", args: { key: "token" } },
      { command: "exit_app", args: undefined },
    ]);
  });

  it("rejects with the command's plain error text", async () => {
    const refusal =
      'invalid args `protected` for command `set_quit_protection`: invalid type: string "yes", expected a boolean';
    installBridge({ set_quit_protection: () => Promise.reject(refusal) });
    await expect(invoke("set_quit_protection", { protected: "yes" })).rejects.toBe(refusal);
    await expect(invoke("keychain_clear")).rejects.toBe("Command keychain_clear not allowed by ACL");
  });

  it("rejects with a plain text outside the desktop shell", async () => {
    await expect(invoke("system_clock_format")).rejects.toBe(BRIDGE_UNAVAILABLE);
    await expect(listen("quit-requested", () => undefined)).rejects.toBe(BRIDGE_UNAVAILABLE);
  });
});

describe("listen", () => {
  it("hands each event with its payload to the handler until it stops listening", async () => {
    const { emit } = installBridge({});
    const seen: ShellEvent[] = [];
    const stop = await listen("schedule-alarm", (event) => seen.push(event));
    emit("schedule-alarm", { group: "schedule-start", id: "a1" });
    emit("quit-requested", null);
    stop();
    emit("schedule-alarm", { group: "session-deadline", id: "d1" });
    expect(seen).toEqual([{ event: "schedule-alarm", payload: { group: "schedule-start", id: "a1" } }]);
  });
});
