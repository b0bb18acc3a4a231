// A small WebDriver (classic) client for WebKitWebDriver driving the test build's control window: sessions,
// scripts run asynchronously in the page, reloads. The driver starts the application itself, with the
// driver's environment.
import { spawn } from "node:child_process";
import { createServer } from "node:net";

import { waitFor, waitForExit } from "./wait.mjs";

const DRIVER = "/usr/bin/WebKitWebDriver";

export function freePort() {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.once("error", reject);
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

async function request(url, method, body, timeoutMs) {
  const response = await fetch(url, {
    method,
    headers: { "content-type": "application/json" },
    body: body === undefined ? undefined : JSON.stringify(body),
    signal: AbortSignal.timeout(timeoutMs),
  });
  const answer = await response.json();
  if (!response.ok) throw new Error(`WebDriver ${method} ${new URL(url).pathname}: ${answer.value?.error}: ${answer.value?.message}`);
  return answer.value;
}

/** Starts WebKitWebDriver on a free port with the given environment; answers its address and a stop. */
export async function startDriver(env) {
  const port = await freePort();
  const child = spawn(DRIVER, [`--port=${port}`], { env, stdio: ["ignore", "ignore", "pipe"] });
  child.stderrText = "";
  child.stderr.on("data", (chunk) => (child.stderrText += chunk));
  const url = `http://127.0.0.1:${port}`;
  await waitFor(
    () => fetch(`${url}/status`).then((response) => (response.ok ? true : undefined), () => undefined),
    20_000,
    "WebKitWebDriver to listen",
  );
  return {
    url,
    pid: child.pid,
    stderr: () => child.stderrText,
    stop: async () => {
      if (child.exitCode !== null || child.signalCode !== null) return;
      child.kill("SIGTERM");
      await waitForExit(child, 10_000).catch(() => child.kill("SIGKILL"));
    },
  };
}

/**
 * A session on the application `binary` started with `args`, named `browserName` as it reports itself.
 * Session creation hangs when the application does not allow automation: it gets its own time-out.
 */
export async function newSession(driver, { browserName, binary, args }) {
  const value = await request(`${driver.url}/session`, "POST", {
    capabilities: { alwaysMatch: { browserName, "webkitgtk:browserOptions": { binary, args } } },
  }, 60_000);
  const base = `${driver.url}/session/${value.sessionId}`;
  await request(`${base}/timeouts`, "POST", { script: 120_000 }, 10_000);
  return {
    /**
     * Runs `body` as an async function in the page with `args` as its parameters `a`; answers what it
     * returns, or fails with the page's error text.
     */
    async run(body, ...args) {
      const script = `const done = arguments[arguments.length - 1];
        const a = Array.prototype.slice.call(arguments, 0, -1);
        (async () => { ${body} })().then((value) => done({ value: value === undefined ? null : value }),
          (error) => done({ error: String((error && error.message) || error) }));`;
      const answer = await request(`${base}/execute/async`, "POST", { script, args }, 130_000);
      if (answer && "error" in answer) throw new Error(`page script failed: ${answer.error}`);
      return answer?.value;
    },
    refresh: () => request(`${base}/refresh`, "POST", {}, 60_000),
    /**
     * The first element matching `selector` (CSS, or XPath with `using` "xpath"), as a handle for the calls
     * below; fails when none does.
     */
    find: async (selector, using = "css selector") =>
      Object.values(await request(`${base}/element`, "POST", { using, value: selector }, 10_000))[0],
    /** Every element matching `selector` (CSS, or XPath with `using` "xpath"). */
    findAll: async (selector, using = "css selector") =>
      (await request(`${base}/elements`, "POST", { using, value: selector }, 10_000)).map((found) => Object.values(found)[0]),
    /** A click in the element's centre, as a trusted pointer event. */
    click: (element) => request(`${base}/element/${element}/click`, "POST", {}, 10_000),
    /** Types `text` into the element, key by key, as trusted keyboard events. */
    type: (element, text) => request(`${base}/element/${element}/value`, "POST", { text }, 10_000),
    clear: (element) => request(`${base}/element/${element}/clear`, "POST", {}, 10_000),
    text: (element) => request(`${base}/element/${element}/text`, "GET", undefined, 10_000),
    /** A DOM property of the element (`textContent` where the rendered text comes back empty, as in a clipped box). */
    property: (element, name) => request(`${base}/element/${element}/property/${name}`, "GET", undefined, 10_000),
    /** A PNG of the window's page. */
    screenshot: async () => Buffer.from(await request(`${base}/screenshot`, "GET", undefined, 30_000), "base64"),
    windowHandles: () => request(`${base}/window/handles`, "GET", undefined, 10_000),
    switchToWindow: (handle) => request(`${base}/window`, "POST", { handle }, 10_000),
    end: () => request(base, "DELETE", undefined, 10_000).catch(() => undefined),
  };
}
