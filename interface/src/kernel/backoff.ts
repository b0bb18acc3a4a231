// How long each road to the service waits between its attempts: one policy per road, all in this file. The
// roads that go on for as long as a session may last spread their waits (jitter), so that the computers of an
// event that a service restart cut off all at once do not all come back in the same second.
//
// The roads through a fault of the venue's network and back (a reset, a blackhole, a service restart):
//
// - Real-time subscriptions (`service/subscriptionRegistry.ts`). While the client's real-time connection is
//   disrupted and entries are registered, every entry is subscribed again on `SUBSCRIPTION_OUTAGE`; each new
//   subscription makes the client try the connection anew for about 6 s. "Connected" ends it and one pass
//   subscribes every entry, each in up to three tries on `SUBSCRIPTION_PASS`; an entry that fails them, or that
//   the service refuses, is retried alone on `SUBSCRIPTION_SOLO` for as long as it stays registered. The host is
//   told of an outage at its second retry and of an entry that stays down, and of each in turn once it is over
//   (`service/subscriptionAlerts.ts`: the all-clear takes the fault's place and counts in no badge). A
//   subscription ended before the service acknowledged its start is ended at the client only once the client is
//   done with that start, so that its acknowledgement limit never reports a later, healthy connection disrupted.
//   The client hears of a dead connection only once it closes, and one that the service's end alone lost looks
//   healthy until the service's keep-alive limit (5 minutes). So on every sign that a connection to the service
//   broke while the network carries packets (another road's connection refused, the page's network back, the
//   client's keep-alive alert while no other road waits for an answer, the first answer after a loss) a
//   connection the client believes open proves itself at once: a probe subscription sends on it, a dead one
//   answers with a reset, and the disruption that follows starts the retries. A probe answered for a road's loss
//   stands for the rest of that road's failure streak: its next loss before it answers again probes nothing. A loss by silence (a request past
//   its time limit) proves nothing until the service answers again: a probe the network holds outlasts the
//   client's acknowledgement limit. A network that dropped what it carried leaves the connection half-open (what
//   either end sent meanwhile waits for that end's next retransmission): a probe made on the first answer after a
//   loss and unanswered for 5 s proves it stuck, nothing more is started on it, and once the client gives up on the
//   probe's start (15 s) every subscription is ended at the client, which closes a connection left with none; every
//   entry is then subscribed on the next one. Through an outage, another road hearing the service answer again
//   subscribes every entry again at once; the registry tells the other roads of a disruption and of the service answering
//   again (`service/connectionSigns.ts`). One pass runs at a time: a pass asked for meanwhile follows it. A
//   sign-in found lost pauses the entries (a connection that still carries them goes on, nothing is retried) until
//   the same account signs in again, which subscribes them again at once; another account's sign-in drops them.
// - Audio transport (`live/audio/audioSocketPipeline.ts`). The Socket.IO manager reconnects on its own on
//   `AUDIO_SOCKET`; once those attempts are spent the session's lifecycle takes over. The transport tells the
//   other roads when it drops and when it connects (`service/connectionSigns.ts`).
// - Audio of a live session (`live/lifecycle/hostLifecycleController.ts`). After the audio was lost while live
//   and owned, or a go-live or resume that holds the session ended with its audio failed (the worker, the audio
//   connection, a request after ownership), the lifecycle tries the audio again on `AUDIO_RETRY`
//   (`kernel/retrySchedule.ts`), forever at the cap while the session stays owned and its audio failed, and at
//   once (then from the first wait) when another road hears the service answer again or a microphone is plugged
//   in (the audio's own answers wake nothing: a connection that connects and falls again would). A connection
//   that falls again within `holdMs` of its return goes on from the wait the retry had reached. An attempt goes
//   on with the language it has when the session info fails (an error answer is an answer: it tells the other
//   roads so). Each request of an attempt has a time limit, so an attempt that meets a network holding its packets
//   fails and the next follows.
//   No automatic attempt holds the host's buttons; the host's Retry audio does not wait for one under way but
//   makes its own. The workspace says when the next attempt comes.
// - Taking up a hosted session after the control page loaded anew (`live/lifecycle/hostingRecovery.ts`). The
//   recovery asks the service which connection hosts the session and resumes it, each step bounded by a time
//   limit; one that does not take the session up is tried again on `HOSTING_RECOVERY`, forever at the cap while
//   the page's hosting record stands, and at once when another road hears the service answer again, until the
//   session is taken up, has ended or is another computer's. Quit protection stays on all the while.
// - Go-live without the service (`live/lifecycle/sessionLifecycle.ts`). A go-live that could not reach the
//   service before it started anything (no ownership taken) is a failed start; the go-live the host asked for
//   asks again on `GO_LIVE_WHEN_BACK`, and at once when another road hears the service answer again or the
//   page's network comes back, and goes live once the service answers: once, and not after the host started,
//   stopped or left the session meanwhile.
// - The control panel's first loads for the signed-in host (`panel/auth/useSignInGate.ts`). A profile or venue
//   load that failed is made again on `PANEL_LOAD`, forever while the host stays signed in, and at once when
//   another road hears the service answer again; meanwhile the panel shows the failure.
// - Sign-in re-check (`service/authStore.ts`). A start-up that could not reach the sign-in service checks again
//   on `SIGN_IN_RECHECK`, forever, and at once when the page's network comes back.
//
// The heartbeats are not on a back-off: they beat at their fixed period whatever happens, and after a failed beat
// once more at once when another road hears the service answer again, once per failure streak. Each beat fails when the period passes
// unanswered, the token renewal before a beat that follows a failed one when a third of it does, and each beat
// tells the signs whether the service answered (`live/heartbeat/heartbeatRun.ts`).
//
// Every request to the service has one time limit (`service/requestLimit.ts`), the renewal of refused tokens and
// the second sending included, past which it fails as unanswered ("silent"); a release (Exit, End) has it for
// its requests and their check together, and ends unconfirmed with its Retry past it. The sign-in tokens'
// renewal, which every request that needs tokens waits for, has the same limit, and one under way goes out
// afresh once another road hears the service answer again (`service/tokenRenewal.ts`), so that a renewal the
// network took holds no road after the network is back.
//
// What the roads tell each other (`service/connectionSigns.ts`) is only what they saw: a request the service
// answered with an error is an answer, one this computer could not send (no sign-in tokens) is nothing, and no
// road is woken by its own answers.

export interface BackoffPolicy {
  /** The wait before the first retry. */
  minMs: number;
  /** No wait is longer than this. */
  maxMs: number;
  /** Each wait is this many times the one before, up to `maxMs`. */
  factor: number;
  /** From 0 to 1: each wait is spread at random over this share of itself either side. */
  jitter: number;
  /** How many retries before giving up; `Infinity` goes on forever at the cap. */
  attempts: number;
  /**
   * How long what a success brought back must hold before the back-off starts again from its first wait; a road
   * that falls again sooner goes on from the wait it had reached. None: every success starts it again.
   */
  holdMs?: number;
}

/**
 * At most 10 s apart: with the client's own attempts of about 6 s after each, a network that came back is seen
 * within about 4 s, so that captions are back within 15 s of it.
 */
export const SUBSCRIPTION_OUTAGE: BackoffPolicy = {
  minMs: 5_000,
  maxMs: 10_000,
  factor: 2,
  jitter: 0.2,
  attempts: Infinity,
};
/** An entry alone, over a connection that works: the service refused it, so the waits grow further. */
export const SUBSCRIPTION_SOLO: BackoffPolicy = {
  minMs: 5_000,
  maxMs: 30_000,
  factor: 2,
  jitter: 0.2,
  attempts: Infinity,
};
export const SUBSCRIPTION_PASS: BackoffPolicy = { minMs: 100, maxMs: 200, factor: 2, jitter: 0, attempts: 2 };
/** Handed to the Socket.IO manager, whose own back-off doubles each wait: its factor stays 2. */
export const AUDIO_SOCKET: BackoffPolicy = { minMs: 2_000, maxMs: 6_000, factor: 2, jitter: 0.5, attempts: 3 };
/**
 * At most 10 s apart: only an attempt finds out that the audio service takes connections again (no other road
 * reaches it), so the audio is back within 15 s of it. An audio connection that falls again within a minute of its
 * return goes on from the wait it had reached.
 */
export const AUDIO_RETRY: BackoffPolicy = {
  minMs: 5_000,
  maxMs: 10_000,
  factor: 2,
  jitter: 0.2,
  attempts: Infinity,
  holdMs: 60_000,
};
export const HOSTING_RECOVERY: BackoffPolicy = {
  minMs: 2_000,
  maxMs: 15_000,
  factor: 2,
  jitter: 0.2,
  attempts: Infinity,
};
export const GO_LIVE_WHEN_BACK: BackoffPolicy = {
  minMs: 5_000,
  maxMs: 30_000,
  factor: 2,
  jitter: 0.2,
  attempts: Infinity,
};
export const PANEL_LOAD: BackoffPolicy = {
  minMs: 2_000,
  maxMs: 15_000,
  factor: 2,
  jitter: 0.2,
  attempts: Infinity,
};
export const SIGN_IN_RECHECK: BackoffPolicy = {
  minMs: 2_000,
  maxMs: 60_000,
  factor: 2,
  jitter: 0.2,
  attempts: Infinity,
};

/**
 * The wait before the retry of that index (from 0): `minMs` times `factor` to that power, spread by the jitter
 * (`random` answers from 0 to 1; 0.5 spreads nothing), at most `maxMs`.
 */
export function backoffWaitMs(policy: BackoffPolicy, retry: number, random: () => number = Math.random): number {
  const base = Math.min(policy.minMs * policy.factor ** retry, policy.maxMs);
  const spread = policy.jitter > 0 ? base * policy.jitter * (2 * random() - 1) : 0;
  return Math.round(Math.min(Math.max(0, base + spread), policy.maxMs));
}

/** The retries of one road, counted: the next wait, until the policy gives up. */
export class Backoff {
  private retries = 0;

  constructor(
    readonly policy: BackoffPolicy,
    private readonly random: () => number = Math.random,
  ) {}

  /** The retries handed out since the last reset. */
  get count(): number {
    return this.retries;
  }

  /** The wait before the next retry, or null once the policy's retries are spent. */
  next(): number | null {
    if (this.retries >= this.policy.attempts) return null;
    return backoffWaitMs(this.policy, this.retries++, this.random);
  }

  /** Starts the count again, as after a success. */
  reset(): void {
    this.retries = 0;
  }

  /** Counts that many retries as handed out already: the next wait follows them. */
  skip(retries: number): void {
    this.retries += retries;
  }
}
