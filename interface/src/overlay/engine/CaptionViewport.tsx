// One caption box: the records of one session and caption language, wrapped to the box, typed out while
// partial, and faded out after a period of silence.
import { useEffect, useLayoutEffect, useMemo, useRef, useState, useSyncExternalStore, type RefObject } from "react";
import { logger } from "../../kernel/logger";
import { clearTimeoutFn, setTimeoutFn, type TimerHandle } from "../../kernel/timers";
import { captionBackground } from "./captionBackground";
import { layoutCaptionLines, type CaptionItem, type CaptionLine } from "./captionLayout";
import { isPartialRecord, primarySubtag, recordLanguage, type CaptionRecord } from "./captionRecord";
import { CaptionRevealer, type RevealState } from "./captionRevealer";
import { createCaptionWrapper, createTextMeasurer } from "./captionWrap";
import type { CaptionAppearance } from "../model/overlayModel";
import { captionBoxHeight } from "../model/overlayExtent";
import { splitScriptureRuns } from "./scripture";

export const CLEAR_FADE_MS = 180;
/** The box's two 40-pixel paddings. */
const HORIZONTAL_PADDING = 80;

export interface CaptionViewportProps {
  bucket: readonly CaptionRecord[] | undefined;
  appearance: CaptionAppearance;
  rtlLanguageCodes: ReadonlySet<string>;
  /** The box has cleared after a silence: what it showed is over, and the bucket is to be emptied. */
  onCleared?: () => void;
}

type SilenceState = "shown" | "clearing" | "cleared";

/** The box's client width less its paddings, followed on every resize of the box (or of the window). */
function useAvailableWidth(box: RefObject<HTMLElement | null>): number {
  const [width, setWidth] = useState(0);
  useLayoutEffect(() => {
    const element = box.current;
    if (!element) return undefined;
    const measure = () => setWidth(Math.max(0, element.clientWidth - HORIZONTAL_PADDING));
    measure();
    if (typeof ResizeObserver === "function") {
      const observer = new ResizeObserver(measure);
      observer.observe(element);
      return () => observer.disconnect();
    }
    window.addEventListener("resize", measure);
    return () => window.removeEventListener("resize", measure);
  }, [box]);
  return width;
}

/** Where the silence has taken the box: the newest record as it stood (and the delay) when the fade began. */
interface Silence {
  phase: "clearing" | "cleared";
  newest: string;
  delayMs: number;
}

/** What of the newest record a change of counts: its result, its text and whether it is partial. */
const newestKey = (newest: CaptionRecord | undefined): string | undefined =>
  newest && JSON.stringify([newest.resultId, newest.translatedText, isPartialRecord(newest)]);

/**
 * Shown, then after clearAfterSilenceMs without a change of the newest record a fade, then no lines and
 * `onCleared`, after which the box stays faded until a record comes. A change of the newest record or of the
 * delay shows the box again in the same drawing, so no caption that comes after a silence goes unseen.
 */
function useSilence(newest: CaptionRecord | undefined, delayMs: number, onCleared: () => void): SilenceState {
  const [silence, setSilence] = useState<Silence | null>(null);
  const cleared = useRef(onCleared);
  cleared.current = onCleared;
  const key = newestKey(newest);
  const resultId = newest?.resultId;
  useEffect(() => {
    if (key === undefined) return undefined;
    let fade: TimerHandle | null = null;
    const timer = setTimeoutFn(() => {
      logger.info("CaptionViewport: clearing after silence", { resultId, silenceMs: delayMs });
      setSilence({ phase: "clearing", newest: key, delayMs });
      fade = setTimeoutFn(() => {
        setSilence({ phase: "cleared", newest: key, delayMs });
        cleared.current();
      }, CLEAR_FADE_MS);
    }, delayMs);
    return () => {
      clearTimeoutFn(timer);
      if (fade !== null) clearTimeoutFn(fade);
    };
  }, [key, resultId, delayMs]);
  if (silence === null) return "shown";
  if (silence.phase === "cleared" && key === undefined) return "cleared";
  return silence.newest === key && silence.delayMs === delayMs ? silence.phase : "shown";
}

/** Follows the newest record of the bucket with the box's typewriter. */
function useReveal(newest: CaptionRecord | undefined): RevealState {
  const [revealer] = useState(() => new CaptionRevealer());
  const state = useSyncExternalStore(revealer.subscribe, revealer.getState);
  const resultId = newest?.resultId;
  const text = newest?.translatedText;
  const partial = newest ? isPartialRecord(newest) : false;
  const language = newest ? recordLanguage(newest) : undefined;
  useLayoutEffect(() => {
    if (resultId !== undefined && text !== undefined) revealer.update(resultId, text, partial);
  }, [revealer, resultId, text, partial, language]);
  useEffect(() => () => revealer.dispose(), [revealer]);
  return state;
}

function itemsOf(
  bucket: readonly CaptionRecord[],
  reveal: RevealState,
  boxLanguage: string,
  rtlLanguageCodes: ReadonlySet<string>,
): CaptionItem[] {
  const last = bucket.length - 1;
  return bucket.map((record, index) => {
    const tracked = index === last && record.resultId === reveal.resultId;
    return {
      resultId: record.resultId,
      text: tracked ? reveal.revealedText : record.translatedText,
      isPartial: tracked ? reveal.isPartial : isPartialRecord(record),
      rtl: rtlLanguageCodes.has(primarySubtag(recordLanguage(record) ?? boxLanguage)),
    };
  });
}

function LineText({ line }: { line: CaptionLine }) {
  if (line.isPartial) return <>{line.text}</>;
  return (
    <>
      {splitScriptureRuns(line.text).map((run, index) =>
        run.reference ? (
          <strong key={index} className="caption-viewport__reference">
            {run.text}
          </strong>
        ) : (
          <span key={index}>{run.text}</span>
        ),
      )}
    </>
  );
}

const nothingToDo = () => undefined;

export function CaptionViewport({
  bucket,
  appearance,
  rtlLanguageCodes,
  onCleared = nothingToDo,
}: CaptionViewportProps) {
  const box = useRef<HTMLDivElement>(null);
  const width = useAvailableWidth(box);
  const { fontWeight, fontSizePx, fontFamily, maxLines, displayMode, language } = appearance;
  const measure = useMemo(
    () => createTextMeasurer(fontWeight, fontSizePx, fontFamily),
    [fontWeight, fontSizePx, fontFamily],
  );
  const newest = bucket && bucket.length > 0 ? bucket[bucket.length - 1] : undefined;
  const reveal = useReveal(newest);
  const silence = useSilence(newest, appearance.clearAfterSilenceMs, onCleared);

  const wrap = useMemo(() => createCaptionWrapper(width, measure), [width, measure]);
  const lines = useMemo(
    () =>
      bucket
        ? layoutCaptionLines(itemsOf(bucket, reveal, language, rtlLanguageCodes), maxLines, displayMode, wrap)
        : [],
    [bucket, reveal, language, rtlLanguageCodes, maxLines, displayMode, wrap],
  );
  const shown = silence === "cleared" ? [] : lines;
  const trackedIndex = bucket && newest?.resultId === reveal.resultId ? bucket.length - 1 : -1;
  let caretLine = shown.length - 1;
  while (caretLine >= 0 && shown[caretLine].itemIndex !== trackedIndex) caretLine -= 1;

  const height = captionBoxHeight(appearance);
  const classes = ["caption-viewport"];
  if (silence !== "shown") classes.push("caption-viewport--clearing");
  if (appearance.fullWidthBackground) classes.push("caption-viewport--full-width");

  return (
    <>
      <div
        ref={box}
        className={classes.join(" ")}
        data-language={language}
        style={{
          fontFamily,
          fontSize: fontSizePx,
          fontWeight,
          lineHeight: appearance.lineHeight,
          color: appearance.textColor,
          background: captionBackground(appearance.backgroundColor, appearance.backgroundOpacityPercent),
          minHeight: height,
          maxHeight: height,
          overflow: "hidden",
        }}
      >
        <div className="caption-viewport__inner">
          {shown.map((line, index) => {
            const lineClasses = ["caption-viewport__line"];
            const isCaretLine = index === caretLine;
            if (isCaretLine && reveal.justCorrected && appearance.highlightCorrections) {
              lineClasses.push("caption-viewport__line--corrected");
            }
            return (
              <p
                key={`${line.itemIndex}:${index}`}
                className={lineClasses.join(" ")}
                dir={line.rtl ? "rtl" : "ltr"}
                style={{ textAlign: line.rtl ? "right" : "left" }}
              >
                <LineText line={line} />
                {isCaretLine && reveal.showCaret ? <span className="caption-viewport__caret">|</span> : null}
              </p>
            );
          })}
        </div>
      </div>
      {appearance.subLabelText ? (
        <p
          className="caption-viewport-sub-label"
          style={{
            fontFamily,
            fontSize: appearance.subLabelFontSizePx,
            fontStyle: appearance.subLabelItalic ? "italic" : "normal",
            color: appearance.subLabelColor,
          }}
        >
          {appearance.subLabelText}
        </p>
      ) : null}
    </>
  );
}
