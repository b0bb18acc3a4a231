// A host's way into a live session through the control page's test object, for the desktop tests and the
// benchmarks that need one but do not test the screens on the way (controlPanel.mjs clicks through those): the
// sign-in with the password, a new session at the stand-in's venue with its workspace opened, and going live.
// Each step is one script in the page of the WebDriver session `session`.

const VENUE_ID = "venue-harbour";

/** Signs in with the password unless the page is signed in already; answers the sign-in's state. */
export function signIn(session, identifier, password) {
  return session.run(
    `const { auth } = window.__BREVANT_TEST__.stores;
     if (!auth.isAuthenticated) await auth.signInWithPassword(a[0], a[1]);
     return { checked: auth.hasChecked, signedIn: auth.isAuthenticated, error: auth.error };`,
    identifier,
    password,
  );
}

/** Opens the workspace of the session, as choosing it in the lists does. */
export function openSession(session, sessionId, name) {
  return session.run(
    "window.__BREVANT_TEST__.stores.selection.select({ sessionId: a[0], sessionName: a[1], venueId: a[2] }); return null;",
    sessionId,
    name,
    VENUE_ID,
  );
}

/**
 * Creates a session named `name` at the venue, in English with nothing sent after it, and opens its workspace
 * unless `open` is false; answers its id, or fails with the host store's error.
 */
export async function createSession(session, name, { open = true } = {}) {
  const sessionId = await session.run(
    `const { host } = window.__BREVANT_TEST__.stores;
     const created = await host.createSession({ venueId: a[1], sessionName: a[0], inputLanguage: "en",
       sendTranscription: false, sendSummary: false, sendStats: false, shareWifi: false });
     if (!created) throw new Error(host.error);
     return created.sessionId;`,
    name,
    VENUE_ID,
  );
  if (open) await openSession(session, sessionId, name);
  return sessionId;
}

/** Signs in (failing with the sign-in's error when it does not take) and creates a session as createSession does. */
export async function signInAndCreateSession(session, { identifier, password, name, open = true }) {
  const state = await signIn(session, identifier, password);
  if (!state.signedIn) throw new Error(`the sign-in of ${identifier} failed: ${state.error || JSON.stringify(state)}`);
  return createSession(session, name, { open });
}

/** Takes the session live on this computer; answers the lifecycle's phase then ("live" once it is). */
export const goLive = (session, sessionId) =>
  session.run("return window.__BREVANT_TEST__.getLifecycleController(a[0]).goLive(a[0]);", sessionId);
