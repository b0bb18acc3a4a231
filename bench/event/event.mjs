// A compressed event: the test build live for a while with short tokens and a caption a second in each of two
// languages, shown by a caption window and a browser source (Chromium), while the venue's network fails under
// the service's listener (resets of the service's end, of the application's or of both, and blackholes, of 5 s
// to 2 minutes) and the service restarts once. For each fault it prints how long after the network came back
// audio chunks, the host's beats and captions in each output flowed again, and how many captions published
// while the network was up after it each output missed; then it checks that every caption published while the
// network was up (2 s clear of each fault's edges) showed once in each output, that none showed twice, that the
// caption subscriptions came back after every fault, and that the audio came back with no one pressing "Retry
// audio". Nothing presses it. Exits 1 when a check fails.
//
//   node event.mjs [--minutes N]     (20 by default: the faults are spread over that time; the event runs
//                                     until they are all over, at least N minutes)
import { parseArgs } from "node:util";

import { waitFor } from "../../tests/e2e/support/wait.mjs";
import { asScript } from "../support/drawObserver.mjs";
import { startLiveSession } from "../support/liveApp.mjs";
import { fixed, table } from "../support/stats.mjs";
import { observeShown, shownSoFar } from "./shownObserver.mjs";

const { values } = parseArgs({ options: { minutes: { type: "string", default: "20" } } });
const minutes = Number(values.minutes);
if (!Number.isInteger(minutes) || minutes < 1) {
  console.error(`--minutes takes a whole number of at least 1, not "${values.minutes}"`);
  process.exit(2);
}

const LANGUAGES = ["es", "fr"];
const SENTENCES = { es: "gracias por venir esta tarde", fr: "merci d'être venus ce soir" };
// Short tokens: the sign-in is renewed several times during the event, faults or not.
const TOKEN_LIFETIME_SECONDS = 300;
// A service restart is down this long; the others are the venue's network. A reset reaches the service's end of
// each open connection, the application's, or both at once (the stand-in's network).
const FAULTS = [
  { kind: "reset", end: "both", ms: 5_000 },
  { kind: "blackhole", ms: 30_000 },
  { kind: "restart", ms: 2_000 },
  { kind: "reset", end: "service", ms: 30_000 },
  { kind: "blackhole", ms: 90_000 },
  { kind: "reset", end: "application", ms: 60_000 },
  { kind: "blackhole", ms: 5_000 },
  { kind: "reset", end: "service", ms: 120_000 },
  { kind: "blackhole", ms: 60_000 },
  { kind: "reset", end: "both", ms: 30_000 },
  { kind: "reset", end: "application", ms: 10_000 },
  { kind: "reset", end: "service", ms: 5_000 },
];
/** The outputs, by the name their shown captions go under. */
const OUTPUTS = { window: "caption window", source: "browser source" };
const WARM_UP_MS = 60_000;
// How long the application may take to have everything flowing again after a fault.
const RECOVERY_LIMIT_MS = 180_000;
// Live and undisturbed at least this long between one fault's recovery and the next fault.
const QUIET_MS = 20_000;
// What a blackhole held is delivered the moment it ends (a beat the application may have given up on among
// it): a beat counts from this long after; audio flows again at the first chunk its connection follows for
// STEADY_MS.
const SETTLE_MS = 1_000;
const STEADY_MS = 3_000;
// A caption published this close to a fault's start or end may be lost with it, as on a real network; any other
// was published while the network was up, and each output must show it.
const EDGE_MS = 2_000;
// The subscriptions have settled once none has started or stopped for this long.
const SUBSCRIPTIONS_STILL_MS = 2_000;

const sleepUntil = (at) => new Promise((resolve) => setTimeout(resolve, Math.max(0, at - Date.now())));
const seconds = (ms) => (ms === null || ms === undefined ? "never" : fixed(ms / 1000));
const named = (fault) => (fault.end ? `${fault.kind} (${fault.end} end${fault.end === "both" ? "s" : ""})` : fault.kind);
const clock = (at, start) => {
  const s = Math.round((at - start) / 1000);
  return `${Math.floor(s / 60)}:${String(s % 60).padStart(2, "0")}`;
};

const live = await startLiveSession({
  prefix: "brevant-bench-event-",
  sessionName: "Compressed event",
  // As in the drill: GLib's plain network monitor counts the namespace as online.
  extraEnv: { GIO_USE_NETWORK_MONITOR: "base" },
  tokenLifetimeSeconds: TOKEN_LIFETIME_SECONDS,
});
let publisher;
let sampler;
let failed = false;
const fail = (message) => {
  failed = true;
  console.log(`FAILED: ${message}`);
};
try {
  const { session, driven, sessionId, controlHandle } = live;
  const output = await live.addOutput(LANGUAGES);
  await session.run(asScript(observeShown)); // addOutput leaves the driver on the caption window
  await output.page.evaluate(observeShown);
  await session.switchToWindow(controlHandle);
  const connectionId = await session.run("return window.__BREVANT_TEST__.stores.heartbeat.currentConnectionId;");

  // A caption a second in each language, each with a marker of its own.
  const captions = [];
  let publishFailures = 0;
  let publishing = Promise.resolve();
  publisher = setInterval(() => {
    publishing = publishing.then(async () => {
      for (const language of LANGUAGES) {
        const caption = { n: captions.length + 1, language, at: Date.now(), delivered: 0 };
        captions.push(caption);
        caption.delivered = await live
          .publish(language, `[${caption.n}] ${SENTENCES[language]}`)
          .then((answer) => answer.delivered)
          .catch(() => ((publishFailures += 1), 0));
      }
    });
  }, 1_000);

  // What the workspace says, whenever that changes; the driver does nothing else until the end.
  const said = [];
  let sampling = Promise.resolve();
  sampler = setInterval(() => {
    sampling = sampling.then(async () => {
      const now = await session
        .run(
          `const status = document.querySelector(".session-workspace-status");
           const buttons = [...document.querySelectorAll(".session-workspace-actions button")].map((button) => button.textContent);
           return (status ? status.textContent : "(no workspace)") + (buttons.includes("Retry audio") ? " [Retry audio]" : "");`,
        )
        .catch((error) => `(unreadable: ${error.message})`);
      if (said.at(-1)?.text !== now) said.push({ at: Date.now(), text: now });
    });
  }, 2_000);

  const recordsSince = (kind, since) => driven.records(kind, since);
  const translationSubscriptions = async () =>
    (await driven.control("GET", "/subscriptions"))
      .filter((entry) => entry.field === "onViewerTranslationUpdate" && entry.variables.sessionId === sessionId)
      .map((entry) => entry.variables.language)
      .sort();

  /** The first chunk at or after `from` whose connection goes on sending for STEADY_MS. */
  const steadyChunk = (chunks, from) =>
    chunks.find((chunk) => chunk.at >= from && chunks.some((later) => later.socket === chunk.socket && later.at >= chunk.at + STEADY_MS));

  /**
   * Waits until audio, beats and both caption subscriptions are back, the subscriptions settled (the client
   * library restarts its own after a reconnection, and the application may then replace them); answers when
   * each came, or null.
   */
  async function recovery(backAt, since) {
    const came = { audio: null, beat: null, subscriptions: null };
    const deadline = backAt + RECOVERY_LIMIT_MS;
    while (Date.now() < deadline && Object.values(came).includes(null)) {
      const chunks = (await recordsSince("audio", since)).filter((record) => record.event === "chunk");
      came.audio ??= steadyChunk(chunks, backAt)?.at ?? null;
      const beats = (await recordsSince("graphql", since)).filter(
        (record) => record.operation === "Heartbeat" && record.variables?.input?.connectionId === connectionId && !record.errors?.length,
      );
      came.beat ??= beats.find((beat) => beat.at >= backAt + SETTLE_MS)?.at ?? null;
      if (came.subscriptions === null && JSON.stringify(await translationSubscriptions()) === JSON.stringify(LANGUAGES)) {
        const changes = (await recordsSince("realtime", since)).filter((record) => record.event === "started" || record.event === "stopped");
        const lastChange = changes.at(-1)?.at ?? backAt;
        if (Date.now() - lastChange >= SUBSCRIPTIONS_STILL_MS) came.subscriptions = Math.max(lastChange, backAt);
      }
      await new Promise((resolve) => setTimeout(resolve, 1_000));
    }
    return came;
  }

  /** What the workspace said from `from` to `to`: what it said then, and each change after. */
  const saidDuring = (from, to) => {
    const first = said.findLastIndex((entry) => entry.at <= from);
    return said.slice(Math.max(0, first)).filter((entry) => entry.at <= to).map((entry) => entry.text);
  };

  const startedAt = Date.now();
  const faults = [];
  const slot = Math.max(0, (minutes * 60_000 - WARM_UP_MS) / FAULTS.length);
  let readyAt = 0;
  for (const [index, fault] of FAULTS.entries()) {
    await sleepUntil(Math.max(startedAt + WARM_UP_MS + index * slot, readyAt));
    const since = await driven.lastSeq();
    const startAt = Date.now();
    let backAt;
    if (fault.kind === "restart") {
      await driven.restartStandIn(fault.ms);
      backAt = Date.now();
    } else {
      const { endsAt } = await driven.control("POST", `/network/${fault.kind}`, { ms: fault.ms, end: fault.end });
      await sleepUntil(endsAt);
      await waitFor(async () => ((await driven.control("GET", "/network")).fault === null ? true : undefined), 30_000, `the ${fault.kind} over`);
      backAt = endsAt;
    }
    const came = await recovery(backAt, since);
    faults.push({ ...fault, startAt, backAt, came });
    console.log(`${clock(startAt, startedAt)} ${named(fault)} of ${seconds(fault.ms)} s: audio after ${seconds(came.audio && came.audio - backAt)} s, beat after ${seconds(came.beat && came.beat - backAt)} s`);
    readyAt = Date.now() + QUIET_MS;
  }
  await sleepUntil(Math.max(startedAt + minutes * 60_000, readyAt));
  clearInterval(publisher);
  clearInterval(sampler);
  await publishing;
  await sampling;
  const endedAt = Date.now();
  // The last captions published have a moment to show.
  await new Promise((resolve) => setTimeout(resolve, 3_000));

  await session.switchToWindow(output.windowHandle);
  const shown = { window: await session.run(asScript(shownSoFar)), source: await output.page.evaluate(shownSoFar) };
  await session.switchToWindow(controlHandle);

  // A caption is up when published with the network up, clear of every fault's edges, however long the
  // application takes to recover; the others may be held back or lost, never doubled.
  const faultOf = (caption) => faults.find((fault) => caption.at >= fault.startAt - EDGE_MS && caption.at < fault.backAt + EDGE_MS);
  const up = captions.filter((caption) => !faultOf(caption));
  const lastFaultBefore = (caption) => faults.findLast((fault) => fault.backAt <= caption.at);
  for (const fault of faults) {
    fault.lost = {};
    for (const where of Object.keys(OUTPUTS)) {
      const seen = shown[where];
      const after = captions.find((caption) => caption.at >= fault.backAt && caption.delivered > 0 && seen[caption.n]);
      fault.came[where] = after ? seen[after.n].at : null;
      fault.lost[where] = up.filter((caption) => lastFaultBefore(caption) === fault && !seen[caption.n]).length;
    }
  }

  const refreshes = (await driven.records("cognito")).filter(
    (record) => ["GetTokensFromRefreshToken", "InitiateAuth"].includes(record.operation) && record.result === "tokens" && record.at >= startedAt,
  ).length;
  console.log(
    `\nCompressed event: ${clock(endedAt, startedAt)} live (minutes:seconds), tokens of ${TOKEN_LIFETIME_SECONDS} s (${refreshes} renewals),`,
    `a caption a second in ${LANGUAGES.join(" and ")} to one caption window and one browser source`,
  );
  console.log(
    "Each fault, how long after the network (or the service) was back each flowed again (seconds), and the captions",
    "published while the network was up after it that each output missed:",
  );
  console.log(
    table(
      [
        "at",
        "fault",
        "length s",
        "audio chunks",
        "beats",
        "caption subscriptions settled",
        ...Object.values(OUTPUTS).map((name) => `captions in the ${name}`),
        ...Object.values(OUTPUTS).map((name) => `lost in the ${name}`),
        "the workspace said",
      ],
      faults.map((fault) => [
        clock(fault.startAt, startedAt),
        named(fault),
        seconds(fault.ms),
        ...["audio", "beat", "subscriptions", ...Object.keys(OUTPUTS)].map((what) => seconds(fault.came[what] === null ? null : Math.max(0, fault.came[what] - fault.backAt))),
        ...Object.keys(OUTPUTS).map((where) => fault.lost[where]),
        saidDuring(fault.startAt, (fault.came.audio ?? fault.backAt) + 5_000).join(" → "),
      ]),
    ),
  );

  for (const fault of faults) {
    for (const [what, at] of Object.entries(fault.came)) {
      if (at !== null) continue;
      const road = OUTPUTS[what] ? `captions in the ${OUTPUTS[what]} did not flow again` : `${what} did not flow again within ${RECOVERY_LIMIT_MS / 1000} s`;
      fail(`after the ${named(fault)} at ${clock(fault.startAt, startedAt)}, ${road}`);
    }
  }
  /** A caption with where it stands: after which fault, and whether the service had a subscription for it. */
  const placed = (caption) => {
    const before = faults.findLast((fault) => fault.backAt <= caption.at);
    const since = before ? `${seconds(caption.at - before.backAt)} s after the ${named(before)} at ${clock(before.startAt, startedAt)} was over` : "before any fault";
    return `[${caption.n}] ${caption.language} ${since}, sent to ${caption.delivered} subscriptions`;
  };
  const unsubscribed = up.filter((caption) => caption.delivered === 0);
  const held = captions.filter((caption) => faultOf(caption));
  const rows = [];
  for (const [where, seen] of Object.entries(shown)) {
    const missing = up.filter((caption) => !seen[caption.n]);
    const doubled = captions.filter((caption) => seen[caption.n]?.most > 1);
    const heldShown = held.filter((caption) => seen[caption.n]).length;
    rows.push([OUTPUTS[where], up.length - missing.length, missing.length, doubled.length, `${heldShown} of ${held.length}`]);
    if (missing.length) fail(`the ${OUTPUTS[where]} never showed ${missing.length} captions published while the network was up: ${missing.slice(0, 10).map(placed).join("; ")}`);
    if (doubled.length) fail(`the ${OUTPUTS[where]} showed ${doubled.length} captions twice: ${doubled.slice(0, 10).map((caption) => caption.n)}`);
  }
  console.log(
    `\n${captions.length} captions published: ${up.length} while the network was up, ${held.length} during a fault or at its edge,`,
    `${unsubscribed.length} of them with no subscription at the service, ${publishFailures} publish calls failed (the service down)`,
  );
  console.log(table(["output", "up captions shown", "missing", "shown twice", "held captions shown"], rows));
  const retries = said.filter((entry) => entry.text.includes("[Retry audio]"));
  console.log(`\n"Retry audio" offered ${retries.length ? `at ${retries.map((entry) => clock(entry.at, startedAt)).join(", ")}` : "never"}; never pressed.`);
  console.log(failed ? "\nThe event FAILED its checks." : "\nThe event passed its checks.");
} finally {
  clearInterval(publisher);
  clearInterval(sampler);
  await live.stop();
}
process.exit(failed ? 1 : 0);
