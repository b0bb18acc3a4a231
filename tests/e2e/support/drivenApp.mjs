// The test build under Xvfb, started by WebKitWebDriver against a fresh service stand-in: the application's
// home, the driver and its session on the control window, the stand-in's control API and what it recorded,
// and the log lines of the current launch.
import { chmod, readFile, writeFile } from "node:fs/promises";
import { join } from "node:path";

import { startStandIn } from "../../service/index.mjs";
import { appHome, config, endProcessesWithHome, readLog, stop } from "./app.mjs";
import { launchToControlPage, waitForControlPage } from "./drivenLaunch.mjs";
import { testBuildBinary, testBuildOrigin } from "./testBuild.mjs";
import { newSession, startDriver } from "./webdriver.mjs";

export const standInBinary = testBuildBinary;
// The application's heartbeat period.
const BEAT_PERIOD_MS = 30_000;

/**
 * Starts the stand-in (with a host `identifier`/`password` registered) and the driver in a fresh home named
 * by `prefix`, with `extraEnv` for the application. Nothing runs the application yet: `launch()` does.
 */
export async function startDrivenApp({ prefix, identifier, password, extraEnv = {} }) {
  const origin = await testBuildOrigin();
  let standIn = await startStandIn({ port: Number(new URL(origin).port) });
  const home = await appHome(prefix, { OVERLAY_KEYCHAIN_MEMORY: "1", BREVANT_STANDIN_CERT: standIn.certFile, ...extraEnv });
  const driver = await startDriver(home.env);
  const exitCodeFile = join(home.home, "exit-code");
  let logStart = 0;

  async function control(method, path, body) {
    const response = await fetch(`${standIn.controlUrl}${path}`, {
      method,
      headers: { "content-type": "application/json" },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    if (!response.ok) throw new Error(`control ${method} ${path}: ${response.status} ${await response.text()}`);
    return response.json();
  }
  await control("POST", "/hosts", { identifier, password });

  // The driver starts the application through this wrapper, which keeps its exit code for the test.
  async function wrapper() {
    const script = join(home.home, "app-wrapper.sh");
    await writeFile(script, `#!/bin/sh\n"${standInBinary}" "$@"\necho $? > "${exitCodeFile}"\n`);
    await chmod(script, 0o755);
    return script;
  }

  const app = {
    standIn,
    home,
    driver,
    /** The WebDriver session of the current launch. */
    session: undefined,
    control,
    records: (kind, since = 0) => control("GET", `/records?kind=${kind}&since=${since}`),
    lastSeq: async () => (await control("GET", "/records")).at(-1)?.seq ?? 0,
    /** The log lines written since the current launch began. */
    logLines: async () => (await readLog(home.logFile)).slice(logStart).split("\n"),
    /** The application's exit code once the current launch has ended, otherwise undefined. */
    exitCode: async () => (await readFile(exitCodeFile, "utf8").catch(() => "")).trim() || undefined,

    /**
     * Restarts the stand-in as the service restarts: down for `downMs`, then back on the same ports with the data
     * it kept; the application's live connections to it end.
     */
    async restartStandIn(downMs) {
      const data = await standIn.stop({ keepData: true });
      await new Promise((resolve) => setTimeout(resolve, downMs));
      standIn = await startStandIn({ port: standIn.port, controlPort: Number(new URL(standIn.controlUrl).port), data });
      app.standIn = standIn;
    },

    /**
     * Has the application beat for the connection now, as it does when its page becomes visible again, rather
     * than wait up to a period for its next beat; unless that is due within 10 s anyway, since two beats in
     * flight at once would both be counted (on a loaded machine the answer to the one asked for may take seconds).
     */
    async beatNow(connectionId) {
      const beats = (await app.records("graphql")).filter(
        (record) => record.operation === "Heartbeat" && record.variables?.input?.connectionId === connectionId,
      );
      if (beats.length && Date.now() - beats.at(-1).at > BEAT_PERIOD_MS - 10_000) return;
      await app.session.run('document.dispatchEvent(new Event("visibilitychange")); return null;');
    },

    /** Ends the current launch: its session, and whatever of the application still runs in its home. */
    async endLaunch() {
      await app.session?.end();
      app.session = undefined;
      await endProcessesWithHome(home.home, [driver.pid]);
    },

    /**
     * Launches the application under a new WebDriver session and waits for the page's test object and sign-in
     * check (drivenLaunch.mjs; once more when the driver lost the session). The driver holds one session at a
     * time, so a launch a failed test left open is ended first.
     */
    async launch() {
      if (app.session) await app.endLaunch();
      await launchToControlPage({
        start: async () => {
          logStart = (await readLog(home.logFile)).length;
          await writeFile(exitCodeFile, "");
          app.session = await newSession(driver, { browserName: config.productName, binary: await wrapper(), args: ["--automation"] });
          return app.session;
        },
        end: () => app.endLaunch(),
      });
    },

    /** Waits for the page's test object and sign-in check in the current session (drivenLaunch.mjs). */
    waitPage: () => waitForControlPage(app.session),

    /** Ends the session, the driver, the application and the stand-in, and removes the home. */
    async stop() {
      await app.session?.end();
      await driver.stop();
      await stop(null, home.home);
      await standIn.stop();
    },
  };
  return app;
}
