// After the audio connection was lost while live, the audio is tried again by itself: a bounded number of
// attempts, each after a wait longer than the one before, so that a venue's network that comes back after
// minutes brings the captions back without anyone at the panel.
import { clearTimeoutFn, setTimeoutFn, type TimerHandle } from "../../kernel/timers";

export const AUDIO_AUTO_RETRY_FIRST_WAIT_MS = 5_000;
export const AUDIO_AUTO_RETRY_LONGEST_WAIT_MS = 60_000;
export const AUDIO_AUTO_RETRY_ATTEMPTS = 12;

/** The wait before the attempt of that index (from 0): 5 s, doubling up to 60 s. */
export function audioAutoRetryWaitMs(attempt: number): number {
  return Math.min(AUDIO_AUTO_RETRY_FIRST_WAIT_MS * 2 ** attempt, AUDIO_AUTO_RETRY_LONGEST_WAIT_MS);
}

/**
 * One automatic attempt: answers true when nothing more is to be tried (the audio is back, or the session is
 * no longer one to bring it back for), false to try again after the next wait.
 */
export type AutoRetryAttempt = () => Promise<boolean>;

export interface AudioAutoRetryOptions {
  waitMs?: (attempt: number) => number;
  attempts?: number;
  setTimeoutFn?: (callback: () => void, delayMs: number) => TimerHandle;
  clearTimeoutFn?: (handle: TimerHandle) => void;
}

export class AudioAutoRetry {
  private timer: TimerHandle | null = null;
  private run = 0;
  private readonly waitMs: (attempt: number) => number;
  private readonly attempts: number;
  private readonly setTimeoutFn: NonNullable<AudioAutoRetryOptions["setTimeoutFn"]>;
  private readonly clearTimeoutFn: NonNullable<AudioAutoRetryOptions["clearTimeoutFn"]>;

  constructor(options: AudioAutoRetryOptions = {}) {
    this.waitMs = options.waitMs ?? audioAutoRetryWaitMs;
    this.attempts = options.attempts ?? AUDIO_AUTO_RETRY_ATTEMPTS;
    this.setTimeoutFn = options.setTimeoutFn ?? setTimeoutFn;
    this.clearTimeoutFn = options.clearTimeoutFn ?? clearTimeoutFn;
  }

  /** Starts a new schedule of attempts, ending any earlier one; `onGiveUp` runs when the last has failed. */
  start(attempt: AutoRetryAttempt, onGiveUp: () => void): void {
    this.cancel();
    this.schedule(this.run, 0, attempt, onGiveUp);
  }

  /** Ends the schedule: no further attempt is made, and one under way is not followed by another. */
  cancel(): void {
    this.run += 1;
    if (this.timer !== null) this.clearTimeoutFn(this.timer);
    this.timer = null;
  }

  private schedule(run: number, index: number, attempt: AutoRetryAttempt, onGiveUp: () => void): void {
    if (index >= this.attempts) {
      onGiveUp();
      return;
    }
    this.timer = this.setTimeoutFn(() => {
      this.timer = null;
      const next = (done: boolean) => {
        if (run === this.run && !done) this.schedule(run, index + 1, attempt, onGiveUp);
      };
      attempt().then(next, () => next(false));
    }, this.waitMs(index));
  }
}
