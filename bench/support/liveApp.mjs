// A live session in the test build for the benchmarks: the application driven by WebKitWebDriver against the
// service stand-in, signed in, a session created, its workspace open and gone live on the mock microphone, and
// caption outputs added through the page's test object, each with its caption window (a window handle of the
// driver's session) and its browser source (a Chromium page at the address the OBS panel copies).
import { createRequire } from "node:module";

import { startDrivenApp } from "../../tests/e2e/support/drivenApp.mjs";
import { chromiumOptions } from "../../tests/e2e/support/overlayServer.mjs";
import { waitFor } from "../../tests/e2e/support/wait.mjs";

const { chromium } = createRequire(new URL("../../tests/e2e/package.json", import.meta.url))("playwright-core");

const identifier = "bench-host@example.com";
const password = "bench-pass-1";

/**
 * Starts the application and goes live; `stop()` ends everything it started. `extraEnv` is added to the
 * application's environment; `tokenLifetimeSeconds`, when given, is set at the stand-in before the sign-in.
 */
export async function startLiveSession({ prefix, sessionName, extraEnv = {}, tokenLifetimeSeconds }) {
  const driven = await startDrivenApp({ prefix, identifier, password, extraEnv: { BREVANT_MOCK_CAPTURE: "1", ...extraEnv } });
  let browser;
  try {
    if (tokenLifetimeSeconds) await driven.control("PUT", "/settings/token-lifetime", { seconds: tokenLifetimeSeconds });
    await driven.launch();
    const { session } = driven;
    const signedIn = await session.run(
      `const { auth } = window.__BREVANT_TEST__.stores;
       await auth.signInWithPassword(a[0], a[1]);
       return auth.isAuthenticated || auth.error;`,
      identifier,
      password,
    );
    if (signedIn !== true) throw new Error(`sign-in failed: ${signedIn}`);
    // The session's workspace stays open in the control window, as a host keeps it while live.
    const sessionId = await session.run(
      `const { host, selection } = window.__BREVANT_TEST__.stores;
       const created = await host.createSession({ venueId: "venue-harbour", sessionName: a[0], inputLanguage: "en",
         sendTranscription: false, sendSummary: false, sendStats: false, shareWifi: false });
       if (!created) throw new Error(host.error);
       selection.select({ sessionId: created.sessionId, sessionName: a[0], venueId: "venue-harbour" });
       return created.sessionId;`,
      sessionName,
    );
    const phase = await session.run("return window.__BREVANT_TEST__.getLifecycleController(a[0]).goLive(a[0]);", sessionId);
    if (phase !== "live") throw new Error(`going live ended in "${phase}"`);
    const [controlHandle] = await session.windowHandles();
    browser = await chromium.launch(chromiumOptions);

    const live = {
      driven,
      session,
      sessionId,
      browser,
      controlHandle,
      /** Publishes one translation at the stand-in, as the service would send it to the session's subscribers. */
      publish: (language, translatedText) =>
        driven.control("POST", "/publish/translation", { sessionId, language, targetLanguage: language, translatedText }),

      /**
       * Adds a caption output for `languages` (the first is the overlay's own) and waits for its translation
       * subscriptions at the stand-in; answers its overlay id, its caption window's handle and a Chromium page
       * showing its browser source.
       */
      async addOutput(languages) {
        await session.switchToWindow(controlHandle);
        const before = await session.windowHandles();
        const { overlayId, url } = await session.run(
          `const hooks = window.__BREVANT_TEST__;
           const added = await hooks.getOverlayOrchestration().addOverlay(a[0], a[1][0], "translation",
             { composition: { showCaptions: true, languages: a[1] } });
           for (let tries = 0; hooks.stores.obsServer.urls().overlay(added.overlayId) === "" && tries < 100; tries += 1)
             await new Promise((resolve) => setTimeout(resolve, 100));
           return { overlayId: added.overlayId, url: hooks.stores.obsServer.urls().overlay(added.overlayId) };`,
          sessionId,
          languages,
        );
        if (!url) throw new Error(`no browser-source address for overlay ${overlayId}`);
        const windowHandle = await waitFor(async () => {
          for (const handle of (await session.windowHandles()).filter((handle) => !before.includes(handle))) {
            await session.switchToWindow(handle);
            if ((await session.run("return location.search")).includes(`overlayId=${overlayId}`)) return handle;
          }
          return undefined;
        }, 30_000, `the caption window of overlay ${overlayId}`);
        await waitFor(async () => {
          const fields = (await driven.control("GET", "/subscriptions")).filter(
            (subscription) => subscription.field === "onViewerTranslationUpdate" && subscription.variables?.sessionId === sessionId,
          );
          return languages.every((language) => fields.some((subscription) => subscription.variables.language === language)) ? true : undefined;
        }, 30_000, `the translation subscriptions of ${languages.join(", ")}`);
        const page = await browser.newPage({ viewport: { width: 1920, height: 1080 } });
        await page.goto(url);
        return { overlayId, url, windowHandle, page };
      },

      async stop() {
        await browser?.close().catch(() => undefined);
        await driven.stop();
      },
    };
    return live;
  } catch (error) {
    await browser?.close().catch(() => undefined);
    await driven.stop();
    throw error;
  }
}
