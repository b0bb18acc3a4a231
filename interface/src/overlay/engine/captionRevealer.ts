// The typewriter reveal of one caption box: partial results type out one character every 50 ms, never more
// than 60 characters behind; a partial that rewrites its text shows at once and is marked corrected for 400 ms.
import { clearIntervalFn, clearTimeoutFn, setIntervalFn, setTimeoutFn, type TimerHandle } from "../../kernel/timers";

export const REVEAL_STEP_MS = 50;
export const CORRECTION_HIGHLIGHT_MS = 400;
const SHOW_AT_ONCE_LENGTH = 30;
const MAX_BACKLOG = 60;
const BACKLOG_KEPT = 30;

export interface RevealState {
  resultId: string | null;
  fullText: string;
  revealedText: string;
  revealedIndex: number;
  isPartial: boolean;
  showCaret: boolean;
  isAnimating: boolean;
  justCorrected: boolean;
}

export const INITIAL_REVEAL_STATE: RevealState = {
  resultId: null,
  fullText: "",
  revealedText: "",
  revealedIndex: 0,
  isPartial: false,
  showCaret: false,
  isAnimating: false,
  justCorrected: false,
};

export class CaptionRevealer {
  private state: RevealState = INITIAL_REVEAL_STATE;
  private characters: string[] = [];
  private stepTimer: TimerHandle | null = null;
  private correctionTimer: TimerHandle | null = null;
  private readonly listeners = new Set<() => void>();

  getState = (): RevealState => this.state;

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  update(resultId: string, text: string, isPartial: boolean): void {
    this.stopTimers();
    const previous = this.state;
    const characters = [...text];
    const length = characters.length;
    const showAtOnce = !isPartial || [...text.trim()].length <= SHOW_AT_ONCE_LENGTH;
    const sameResult = previous.resultId === resultId;
    let corrected = false;
    let start: number;
    if (showAtOnce) {
      start = length;
    } else if (sameResult && text.startsWith(previous.fullText) && previous.revealedIndex > 0) {
      start = previous.revealedIndex;
    } else if (sameResult && previous.fullText !== "" && !text.startsWith(previous.fullText)) {
      start = length;
      corrected = true;
    } else {
      start = sameResult ? Math.min(previous.revealedIndex, length) : 0;
    }
    if (!showAtOnce && length - start > MAX_BACKLOG) start = length - BACKLOG_KEPT;

    this.characters = characters;
    this.state = {
      resultId,
      fullText: text,
      revealedText: characters.slice(0, start).join(""),
      revealedIndex: start,
      isPartial,
      showCaret: isPartial,
      isAnimating: !showAtOnce && start < length,
      justCorrected: corrected,
    };
    if (this.state.isAnimating) this.stepTimer = setIntervalFn(() => this.step(), REVEAL_STEP_MS);
    if (corrected) this.correctionTimer = setTimeoutFn(() => this.endCorrection(), CORRECTION_HIGHLIGHT_MS);
    this.notify();
  }

  /** Stops both timers; the box that owns the revealer calls it when it goes away. */
  dispose(): void {
    this.stopTimers();
  }

  private step(): void {
    const index = this.state.revealedIndex + 1;
    const done = index >= this.characters.length;
    if (done && this.stepTimer !== null) {
      clearIntervalFn(this.stepTimer);
      this.stepTimer = null;
    }
    this.state = {
      ...this.state,
      revealedIndex: index,
      revealedText: this.characters.slice(0, index).join(""),
      isAnimating: !done,
    };
    this.notify();
  }

  private endCorrection(): void {
    this.correctionTimer = null;
    this.state = { ...this.state, justCorrected: false };
    this.notify();
  }

  private stopTimers(): void {
    if (this.stepTimer !== null) clearIntervalFn(this.stepTimer);
    if (this.correctionTimer !== null) clearTimeoutFn(this.correctionTimer);
    this.stepTimer = null;
    this.correctionTimer = null;
  }

  private notify(): void {
    for (const listener of this.listeners) listener();
  }
}
