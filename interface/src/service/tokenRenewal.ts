// The renewal of the sign-in tokens, one at a time as the library makes it, but never held for good by one that
// the network took. The library makes every request that needs tokens wait for the renewal in flight: a renewal
// sent into a blackhole, on a connection the blackhole left half-open, would hold every road to the service until
// TCP's next retransmission, long after the network is back. A renewal has a request's time limit, past which it
// fails whoever waits for it, so that the next one goes out afresh; and once another road hears the service
// answer again, a renewal still under way goes out afresh at once (on a connection of its own, as the first one
// holds its own), whoever waited for it taking the first answer that brings tokens.
import { logger } from "../kernel/logger";
import { clearTimeoutFn, setTimeoutFn, TimedOutError, type TimeoutFns } from "../kernel/timers";
import { NO_ANSWER, REQUEST_LIMIT_MS } from "./requestLimit";

/** One renewal and everyone who waits for it. */
interface Renewal<A, T> {
  /** What the latest ask gave, for an attempt sent afresh. */
  args: A;
  promise: Promise<T>;
  resolve: (tokens: T) => void;
  reject: (failure: unknown) => void;
  /** The latest attempt's number: an earlier attempt's failure no longer counts, its success still does. */
  attempt: number;
  stopTimer: () => void;
}

export class TokenRenewal<A, T> {
  private current: Renewal<A, T> | null = null;

  /** `renew` makes one renewal at the user pool, with no joining of its own. */
  constructor(
    private readonly renew: (args: A) => Promise<T>,
    private readonly timers: TimeoutFns = {},
  ) {}

  /** The library's token refresher: the renewal in flight, joined, or a new one. */
  readonly refresh = (args: A): Promise<T> => {
    if (this.current) {
      this.current.args = args;
      return this.current.promise;
    }
    let resolve!: (tokens: T) => void;
    let reject!: (failure: unknown) => void;
    const promise = new Promise<T>((settle, fail) => ((resolve = settle), (reject = fail)));
    const renewal = { args, promise, resolve, reject, attempt: 0, stopTimer: () => undefined };
    this.current = renewal;
    this.send(renewal);
    return promise;
  };

  /** Another road heard the service answer again: a renewal still under way goes out afresh. */
  serviceAnswered(): void {
    if (!this.current) return;
    logger.info("auth: the service answers again; the token renewal under way goes out afresh");
    this.send(this.current);
  }

  private send(renewal: Renewal<A, T>): void {
    const { setTimeoutFn: start = setTimeoutFn, clearTimeoutFn: clear = clearTimeoutFn } = this.timers;
    renewal.stopTimer();
    const attempt = ++renewal.attempt;
    const { args } = renewal;
    const timer = start(() => {
      logger.warn("auth: the token renewal had no answer within its time limit");
      this.end(renewal, () => renewal.reject(new TimedOutError(`Token renewal: ${NO_ANSWER}`)));
    }, REQUEST_LIMIT_MS);
    renewal.stopTimer = () => clear(timer);
    Promise.resolve()
      .then(() => this.renew(args))
      .then(
        (tokens) => this.end(renewal, () => renewal.resolve(tokens)),
        (failure: unknown) => {
          if (attempt === renewal.attempt) this.end(renewal, () => renewal.reject(failure));
        },
      );
  }

  /** Settles the renewal unless it has been settled already; the next ask makes a new one. */
  private end(renewal: Renewal<A, T>, settle: () => void): void {
    if (this.current !== renewal) return;
    this.current = null;
    renewal.stopTimer();
    settle();
  }
}
