// The attempts of one road that tries again by itself: each after the next wait of its back-off, until one
// answers that nothing more is to be tried or the policy's retries are spent, and at once when the road is told
// that the service answers again. A success starts the back-off again only once what it brought back has held
// for the policy's `holdMs`: a road that connects and falls again at once goes on from the wait it had reached.
import { Backoff, type BackoffPolicy } from "./backoff";
import { clearTimeoutFn, setTimeoutFn, type TimeoutFns, type TimerHandle } from "./timers";

/** One attempt: answers true when nothing more is to be tried, false to try again after the next wait. */
export type RetryAttempt = () => Promise<boolean>;

/** Where a schedule stands: waiting for its next attempt, due `at` (`Date.now`'s clock), or trying now. */
export type RetryState = { kind: "waiting"; at: number } | { kind: "trying" };

export interface RetryScheduleOptions extends TimeoutFns {
  now?: () => number;
  random?: () => number;
  /** Told of each change of the state; null once the schedule has ended. */
  onChange?: (state: RetryState | null) => void;
}

export class RetrySchedule {
  private readonly backoff: Backoff;
  private attempt: RetryAttempt | null = null;
  private timer: TimerHandle | null = null;
  /** Raised by every start and cancel: an attempt of an earlier run schedules nothing. */
  private run = 0;
  private trying = false;
  /** Asked to try at once while an attempt was under way: the next follows it without a wait. */
  private again = false;
  private current: RetryState | null = null;
  /** When the last schedule ended in success: a start sooner than the policy's hold after it keeps the back-off. */
  private succeededAt: number | null = null;
  private readonly setTimeoutFn: NonNullable<TimeoutFns["setTimeoutFn"]>;
  private readonly clearTimeoutFn: NonNullable<TimeoutFns["clearTimeoutFn"]>;
  private readonly now: () => number;

  constructor(
    policy: BackoffPolicy,
    private readonly options: RetryScheduleOptions = {},
  ) {
    this.backoff = new Backoff(policy, options.random);
    this.setTimeoutFn = options.setTimeoutFn ?? setTimeoutFn;
    this.clearTimeoutFn = options.clearTimeoutFn ?? clearTimeoutFn;
    this.now = options.now ?? Date.now;
  }

  get state(): RetryState | null {
    return this.current;
  }

  /**
   * Starts a new schedule of attempts, ending any earlier one: from the policy's first wait, or from the wait the
   * last schedule had reached when its success has not held for the policy's `holdMs`.
   */
  start(attempt: RetryAttempt): void {
    const held = this.succeededAt === null || this.now() - this.succeededAt >= (this.backoff.policy.holdMs ?? 0);
    const retries = this.backoff.count;
    this.cancel();
    if (!held) this.backoff.skip(retries);
    this.attempt = attempt;
    this.wait(this.run);
  }

  /** Ends the schedule after a success, keeping its back-off for a start before the success has held. */
  succeeded(): void {
    const retries = this.backoff.count;
    this.cancel();
    this.backoff.skip(retries);
    this.succeededAt = this.now();
  }

  /** Tries at once, and afterwards from the first wait again; after the attempt under way when there is one. */
  tryNow(): void {
    if (!this.attempt) return;
    this.backoff.reset();
    if (this.trying) {
      this.again = true;
      return;
    }
    this.stopTimer();
    this.fire(this.run);
  }

  /** Ends the schedule: no further attempt is made, and one under way is not followed by another. */
  cancel(): void {
    this.run += 1;
    this.stopTimer();
    this.attempt = null;
    this.trying = false;
    this.again = false;
    this.backoff.reset();
    this.succeededAt = null;
    this.set(null);
  }

  private stopTimer(): void {
    if (this.timer !== null) this.clearTimeoutFn(this.timer);
    this.timer = null;
  }

  private set(state: RetryState | null): void {
    if (state === null && this.current === null) return;
    this.current = state;
    this.options.onChange?.(state);
  }

  private wait(run: number): void {
    const delayMs = this.backoff.next();
    if (delayMs === null) {
      this.cancel();
      return;
    }
    this.timer = this.setTimeoutFn(() => {
      this.timer = null;
      this.fire(run);
    }, delayMs);
    this.set({ kind: "waiting", at: this.now() + delayMs });
  }

  private fire(run: number): void {
    const attempt = this.attempt;
    if (!attempt) return;
    this.trying = true;
    this.set({ kind: "trying" });
    const settle = (done: boolean) => {
      if (run !== this.run) return;
      this.trying = false;
      if (done) this.succeeded();
      else if (this.again) {
        this.again = false;
        this.fire(run);
      } else this.wait(run);
    };
    attempt().then(settle, () => settle(false));
  }
}
