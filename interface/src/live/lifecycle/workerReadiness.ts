// Making sure a backend worker runs before a session's audio is connected: read the worker service's status,
// ask for a scale-up when no worker is wanted, then poll until one runs or the give-up time has passed.
import { errorText } from "../../kernel/errorText";
import { logger } from "../../kernel/logger";
import { clearTimeoutFn, setTimeoutFn, type TimerHandle } from "../../kernel/timers";
import type { WorkerStatus } from "../../service/graphqlTypes";
import type { StoreLog } from "../records/storeLog";

export const WORKER_POLL_INTERVAL_MS = 10_000;
export const WORKER_READY_TIMEOUT_MS = 180_000;
export const WORKER_SCALE_UP_REASON = "host_audio_start";

export type WorkerResult = "ready" | "timed-out" | "cancelled";

export interface WorkerApi {
  getEcsServiceStatus(): Promise<WorkerStatus>;
  requestEcsScaleUp(reason: string): Promise<unknown>;
}

export interface WorkerReadinessOptions {
  setTimeoutFn?: (callback: () => void, delayMs: number) => TimerHandle;
  clearTimeoutFn?: (handle: TimerHandle) => void;
  log?: StoreLog;
}

interface Wait {
  ended: boolean;
  pollTimer: TimerHandle | null;
  giveUpTimer: TimerHandle | null;
  answer(result: WorkerResult): void;
}

const running = (status: WorkerStatus) => (status.runningCount ?? 0) > 0;

export class WorkerReadiness {
  private wait: Wait | null = null;
  private readonly setTimeoutFn: NonNullable<WorkerReadinessOptions["setTimeoutFn"]>;
  private readonly clearTimeoutFn: NonNullable<WorkerReadinessOptions["clearTimeoutFn"]>;
  private readonly log: StoreLog;

  constructor(
    private readonly api: WorkerApi,
    options: WorkerReadinessOptions = {},
  ) {
    this.setTimeoutFn = options.setTimeoutFn ?? setTimeoutFn;
    this.clearTimeoutFn = options.clearTimeoutFn ?? clearTimeoutFn;
    this.log = options.log ?? logger;
  }

  private end(wait: Wait, result: WorkerResult): void {
    if (wait.ended) return;
    wait.ended = true;
    if (wait.pollTimer !== null) this.clearTimeoutFn(wait.pollTimer);
    if (wait.giveUpTimer !== null) this.clearTimeoutFn(wait.giveUpTimer);
    wait.pollTimer = wait.giveUpTimer = null;
    if (this.wait === wait) this.wait = null;
    wait.answer(result);
  }

  private schedulePoll(wait: Wait): void {
    wait.pollTimer = this.setTimeoutFn(() => {
      wait.pollTimer = null;
      void this.poll(wait);
    }, WORKER_POLL_INTERVAL_MS);
  }

  /** One status query of a wait; a failed query is logged and the next one scheduled all the same. */
  private async poll(wait: Wait): Promise<void> {
    let ready = false;
    try {
      ready = running(await this.api.getEcsServiceStatus());
    } catch (error) {
      if (!wait.ended) this.log.warn("workerReadiness: status poll failed", { error: errorText(error) });
    }
    if (wait.ended) return;
    if (ready) this.end(wait, "ready");
    else this.schedulePoll(wait);
  }

  async ensureWorkerReady(): Promise<WorkerResult> {
    if (this.wait) this.end(this.wait, "cancelled");
    const status = await this.api.getEcsServiceStatus();
    if (running(status)) return "ready";
    if ((status.desiredCount ?? 0) === 0) await this.api.requestEcsScaleUp(WORKER_SCALE_UP_REASON);
    return new Promise<WorkerResult>((resolve) => {
      const wait: Wait = { ended: false, pollTimer: null, giveUpTimer: null, answer: resolve };
      if (this.wait) this.end(this.wait, "cancelled");
      this.wait = wait;
      wait.giveUpTimer = this.setTimeoutFn(() => this.end(wait, "timed-out"), WORKER_READY_TIMEOUT_MS);
      this.schedulePoll(wait);
    });
  }
}
