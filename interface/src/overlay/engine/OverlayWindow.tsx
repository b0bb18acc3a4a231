// One overlay: the whole content of a caption window, and one layer of the browser-source page. It reads its
// settings from its address, follows the events addressed to its overlay and shows the widgets its composition
// asks for, its caption boxes included.
import { observer } from "mobx-react-lite";
import { useEffect, useMemo, useRef, useState, type MouseEvent, type RefObject } from "react";
import { useTranslation } from "react-i18next";
import { errorText } from "../../kernel/errorText";
import { logger } from "../../kernel/logger";
import { clearTimeoutFn, setTimeoutFn, type TimerHandle } from "../../kernel/timers";
import { asCaptionRecord, chooseCaptionLanguage, recordLanguage, translateLanguagesOf } from "./captionRecord";
import { CaptionViewport } from "./CaptionViewport";
import {
  captionAppearanceOf,
  captionLanguagesOf,
  positionStyle,
  type CaptionAppearance,
  type OverlayPosition,
  type OverlayStats,
  type PositionPreset,
} from "../model/overlayModel";
import { OverlayQr, type QrGenerator } from "./OverlayQr";
import {
  applyConfigPayload,
  asConfigPayload,
  initialSettings,
  isRecord,
  readOverlayAddress,
  type OverlayAddress,
  type OverlaySettings,
} from "../model/overlaySettings";
import { CONTENT_MARGIN_PX } from "../model/overlayExtent";
import { computeAutoResizeSize } from "./overlayWindowSize";
import { ResultMemory } from "./resultMemory";
import { REMEMBERED_RESULTS, TranslationsStore } from "./translationsStore";
import * as shellWindow from "./windowOperations";
import type { LogicalPosition, OverlayEventApi, ResizeDirection } from "./windowOperations";
import "./overlayWindow.css";

export const HANDLES_HOVER_MS = 2000;
export const AUTO_RESIZE_SETTLE_MS = 200;

type Operation<A extends unknown[]> = (...args: A) => unknown;

export interface OverlayWindowProps {
  /** The address query to read; default the window's own. */
  search?: string;
  /** The overlay's settings already read (a browser source's, from its config frame); then no query is read. */
  address?: OverlayAddress;
  eventApi?: OverlayEventApi;
  startWindowDrag?: Operation<[]>;
  /** Reports where the window stands after a move: at `moved` when given, else where the shell says. */
  reportWindowMoved?: Operation<[overlayId: string, moved?: LogicalPosition]>;
  /** Tells the control window that the page listens for its config, which may have changed while it loaded. */
  reportWindowReady?: Operation<[overlayId: string]>;
  /**
   * Gives the window this size, held to the edges of the preset's corner and whole on its screen; answers the
   * window's new place when it had to move.
   */
  resizeWindow?: Operation<[width: number, height: number, preset: PositionPreset]>;
  startResizeDragging?: Operation<[direction: ResizeDirection]>;
  /** Whether the component makes the page background transparent while it is shown; default true. */
  manageBackground?: boolean;
  /**
   * True (a caption window, the default): the window is fitted to the content, which sits the margin away from
   * the corner of its preset. False (a browser source): the content sits at the overlay's place in the source.
   */
  fitsWindow?: boolean;
  generateQr?: QrGenerator;
}

const RESIZE_HANDLES: [ResizeDirection, string][] = [
  ["NorthWest", "nw"],
  ["NorthEast", "ne"],
  ["SouthWest", "sw"],
  ["SouthEast", "se"],
];

function isPlace(value: unknown): value is LogicalPosition {
  return isRecord(value) && typeof value.x === "number" && typeof value.y === "number";
}

/** Transparent document, body and root while the window is shown; the previous colours come back after. */
function useTransparentPage(enabled: boolean): void {
  useEffect(() => {
    if (!enabled) return undefined;
    const elements = [document.documentElement, document.body, document.getElementById("root")].filter(
      (element): element is HTMLElement => element !== null,
    );
    const previous = elements.map((element) => element.style.backgroundColor);
    for (const element of elements) element.style.backgroundColor = "transparent";
    return () => elements.forEach((element, index) => (element.style.backgroundColor = previous[index]));
  }, [enabled]);
}

/**
 * The overlay's place in a browser source, as far as it keeps the content whole there: a source smaller than the
 * place and the content need (sized before the overlay grew, or before its corner's stack moved it) shows it
 * against its far edge instead of cut.
 */
function useWholeInSource(
  block: RefObject<HTMLElement | null>,
  position: OverlayPosition,
  enabled: boolean,
): OverlayPosition {
  const [room, setRoom] = useState<number | null>(null);
  useEffect(() => {
    const content = block.current;
    const source = content?.parentElement;
    if (!enabled || !content || !source || typeof ResizeObserver !== "function") return undefined;
    const measure = () => setRoom(Math.max(0, source.clientHeight - content.offsetHeight));
    const observer = new ResizeObserver(measure);
    observer.observe(content);
    observer.observe(source);
    measure();
    return () => observer.disconnect();
  }, [block, enabled]);
  return room !== null && position.y > room ? { ...position, y: room } : position;
}

/**
 * Registers the handlers for the three events of the overlay, and calls `onConfigListening` once the config
 * handler is registered; registrations that complete after the window went away are undone at once.
 */
function useOverlayEvents(
  overlayId: string,
  eventApi: OverlayEventApi,
  onConfigListening: () => void,
  handlers: Record<"config" | "translation" | "highlight", (payload: unknown) => void>,
): void {
  const latest = useRef({ handlers, onConfigListening });
  latest.current = { handlers, onConfigListening };
  useEffect(() => {
    if (!overlayId) return undefined;
    let active = true;
    const stops: (() => void)[] = [];
    const keep = (stop: () => void) => (active ? stops.push(stop) : stop());
    for (const kind of ["config", "translation", "highlight"] as const) {
      const event = `overlay-${kind}:${overlayId}`;
      const failed = (error: unknown) =>
        logger.warn("OverlayWindow: listening failed", { overlayId, event, error: errorText(error) });
      const listening = (stop: () => void) => {
        keep(stop);
        if (active && kind === "config") latest.current.onConfigListening();
      };
      try {
        const registered = eventApi.listen(event, (payload) => latest.current.handlers[kind](payload));
        if (typeof registered === "function") listening(registered);
        else registered.then(listening, failed);
      } catch (error) {
        failed(error);
      }
    }
    return () => {
      active = false;
      stops.splice(0).forEach((stop) => stop());
    };
  }, [overlayId, eventApi]);
}

function ViewerCount({ stats, customText }: { stats: OverlayStats; customText: string }) {
  const { t } = useTranslation();
  const count = stats.viewerCount;
  return (
    <p className="overlay-window__count">
      {customText
        ? t("overlay.viewerCountCustomLabel", { count, label: customText })
        : t("overlay.viewerCountLabel", { count })}
    </p>
  );
}

function LanguageFlags({ stats, settings }: { stats: OverlayStats; settings: OverlaySettings }) {
  const { showFlags, showLanguageStats } = settings.composition;
  return (
    <ul className="overlay-window__flags">
      {(stats.languages ?? []).map((entry) => (
        <li key={entry.code}>
          {showFlags ? <span aria-hidden={entry.flag ? undefined : true}>{entry.flag ?? entry.code}</span> : null}
          <span>{entry.code.toUpperCase()}</span>
          {showLanguageStats ? <span>{entry.count}</span> : null}
        </li>
      ))}
    </ul>
  );
}

interface CaptionBoxProps {
  store: TranslationsStore;
  sessionId: string;
  language: string;
  appearance: CaptionAppearance;
}

/** One caption box of the overlay: only a change of its own bucket draws it again, not another box's caption. */
const CaptionBox = observer(function CaptionBox({ store, sessionId, language, appearance }: CaptionBoxProps) {
  return (
    <CaptionViewport
      bucket={sessionId ? store.bucket(sessionId, language) : undefined}
      appearance={appearance}
      rtlLanguageCodes={store.rtlLanguageCodes}
      onCleared={() => store.clear(sessionId, language)}
    />
  );
});

export const OverlayWindow = observer(function OverlayWindow({
  search,
  address: givenAddress,
  eventApi = shellWindow.shellEventApi,
  startWindowDrag = shellWindow.startWindowDrag,
  reportWindowMoved = shellWindow.reportWindowMoved,
  reportWindowReady = shellWindow.reportWindowReady,
  resizeWindow = shellWindow.resizeWindow,
  startResizeDragging = shellWindow.startResizeDragging,
  manageBackground = true,
  fitsWindow = true,
  generateQr,
}: OverlayWindowProps) {
  const { t } = useTranslation();
  const [address] = useState(() => givenAddress ?? readOverlayAddress(search ?? window.location.search));
  const { overlayId, sessionId } = address;
  const [settings, setSettings] = useState(() => initialSettings(address));
  const current = useRef(settings);
  const [store] = useState(() => new TranslationsStore());
  const [highlighted, setHighlighted] = useState(false);
  const [handlesVisible, setHandlesVisible] = useState(false);
  const [dragging, setDragging] = useState(false);
  const draggingNow = useRef(false);
  const hoverTimer = useRef<TimerHandle | null>(null);
  // The unmatched results warned about, the newest only: a long event of mislabelled captions must not grow it.
  const warnedResults = useRef(new ResultMemory(REMEMBERED_RESULTS));
  const placement = useRef<HTMLDivElement>(null);
  const operations = useRef({
    startWindowDrag,
    reportWindowMoved,
    reportWindowReady,
    resizeWindow,
    startResizeDragging,
  });
  operations.current = { startWindowDrag, reportWindowMoved, reportWindowReady, resizeWindow, startResizeDragging };

  useTransparentPage(manageBackground);

  const { composition, language, appearance, locked, rtlLanguages } = settings;
  const captionLanguages = useMemo(() => captionLanguagesOf(composition, language), [composition, language]);
  const captionAppearances = useMemo(
    () => captionLanguages.map((caption) => captionAppearanceOf(appearance, caption)),
    [captionLanguages, appearance],
  );
  useEffect(() => {
    store.setLanguages(translateLanguagesOf(captionLanguages, rtlLanguages));
  }, [store, captionLanguages, rtlLanguages]);

  // Whatever was sent while the page loaded did not reach it: the control window answers this with the config.
  const reportReady = () =>
    Promise.resolve()
      .then(() => operations.current.reportWindowReady(overlayId))
      .catch((error: unknown) =>
        logger.warn("OverlayWindow: reporting that the window listens failed", { overlayId, error: errorText(error) }),
      );

  useOverlayEvents(overlayId, eventApi, reportReady, {
    config(payload) {
      const config = asConfigPayload(payload);
      if (!config) return;
      current.current = applyConfigPayload(current.current, config);
      setSettings(current.current);
    },
    translation(payload) {
      const record = asCaptionRecord(payload);
      if (!record || !sessionId) return;
      const windowLanguage = current.current.language;
      const allowed = captionLanguagesOf(current.current.composition, windowLanguage);
      const incoming = recordLanguage(record) ?? windowLanguage;
      const choice = chooseCaptionLanguage(incoming, allowed, windowLanguage);
      if (choice.unmatched && !warnedResults.current.has(record)) {
        warnedResults.current.remember(record);
        logger.warn("OverlayWindow: translation language did not match this overlay, using fallback", {
          incoming,
          allowed: allowed.join(","),
          fallback: windowLanguage,
        });
      }
      store.add(sessionId, choice.language, record);
    },
    highlight(payload) {
      if (isRecord(payload) && typeof payload.highlight === "boolean") setHighlighted(payload.highlight);
    },
  });

  const stopHoverTimer = () => {
    if (hoverTimer.current !== null) clearTimeoutFn(hoverTimer.current);
    hoverTimer.current = null;
  };
  // Locking hides the handles at once and forgets a pending hover; so does the window going away.
  useEffect(() => {
    if (!locked) return stopHoverTimer;
    stopHoverTimer();
    setHandlesVisible(false);
    return undefined;
  }, [locked]);

  // The window follows the size of its content, once the content has settled for 200 ms; where that moves it,
  // the control window hears of its new place.
  const preset = settings.position.preset;
  useEffect(() => {
    const block = placement.current;
    if (!block || typeof ResizeObserver !== "function") return undefined;
    let timer: TimerHandle | null = null;
    let lastRequested: { width: number; height: number } | null = null;
    const fit = () => {
      timer = null;
      if (draggingNow.current) return;
      const size = computeAutoResizeSize(block.getBoundingClientRect(), window.innerWidth, window.innerHeight, preset);
      if (lastRequested && lastRequested.width === size.width && lastRequested.height === size.height) return;
      lastRequested = size;
      Promise.resolve()
        .then(() => operations.current.resizeWindow(size.width, size.height, preset))
        .then((moved) => (isPlace(moved) ? operations.current.reportWindowMoved(overlayId, moved) : undefined))
        .catch((error: unknown) =>
          logger.warn("OverlayWindow: resizing the window failed", { overlayId, error: errorText(error) }),
        );
    };
    const schedule = () => {
      if (timer !== null) clearTimeoutFn(timer);
      timer = setTimeoutFn(fit, AUTO_RESIZE_SETTLE_MS);
    };
    const observer = new ResizeObserver(schedule);
    observer.observe(block);
    schedule();
    return () => {
      observer.disconnect();
      if (timer !== null) clearTimeoutFn(timer);
    };
  }, [preset, overlayId]);

  const setDrag = (value: boolean) => {
    draggingNow.current = value;
    setDragging(value);
  };

  const moveDrag = async () => {
    setDrag(true);
    logger.info("OverlayWindow: move drag started", { overlayId });
    try {
      await operations.current.startWindowDrag();
      try {
        await operations.current.reportWindowMoved(overlayId);
      } catch (error) {
        logger.warn("OverlayWindow: reporting dragged position failed", { overlayId, error: errorText(error) });
      }
      logger.info("OverlayWindow: move drag finished", { overlayId });
    } catch (error) {
      logger.warn("OverlayWindow: move drag failed", { overlayId, error: errorText(error) });
    } finally {
      setDrag(false);
    }
  };

  const resizeDrag = async (direction: ResizeDirection) => {
    setDrag(true);
    logger.info("OverlayWindow: resize drag started", { overlayId, direction });
    try {
      await operations.current.startResizeDragging(direction);
      logger.info("OverlayWindow: resize drag finished", { overlayId, direction });
    } catch (error) {
      logger.warn("OverlayWindow: resize drag failed", { overlayId, direction, error: errorText(error) });
    } finally {
      setDrag(false);
    }
  };

  const pointer = locked
    ? {}
    : {
        onMouseDown: () => void moveDrag(),
        onMouseEnter: () => {
          stopHoverTimer();
          hoverTimer.current = setTimeoutFn(() => setHandlesVisible(true), HANDLES_HOVER_MS);
        },
        onMouseLeave: () => {
          stopHoverTimer();
          if (!draggingNow.current) setHandlesVisible(false);
        },
        onDoubleClick: () => {
          stopHoverTimer();
          setHandlesVisible((visible) => !visible);
        },
      };
  const handlePress = (start: () => Promise<void>) => (event: MouseEvent) => {
    event.stopPropagation();
    void start();
  };

  // A caption window stands on the desktop by itself: the overlay's place in the composite source is not its own.
  const inSource = useWholeInSource(placement, settings.position, !fitsWindow);
  const place = fitsWindow ? { ...settings.position, x: CONTENT_MARGIN_PX, y: CONTENT_MARGIN_PX } : inSource;
  const stats = settings.stats;
  const customText = composition.customText;
  const placementClasses = ["overlay-window__placement", "overlay-window__stack"];
  if (highlighted) placementClasses.push("overlay-window__placement--highlighted");
  if (composition.showCaptions && appearance.fullWidthBackground) {
    placementClasses.push("overlay-window__placement--full-width");
  }

  return (
    <div
      className={fitsWindow ? "overlay-window overlay-window--fitted" : "overlay-window"}
      data-overlay-type={settings.type}
      data-position-preset={preset}
    >
      {settings.demo ? <div className="overlay-window__demo">{t("overlay.demoWatermark")}</div> : null}
      <div
        ref={placement}
        className={placementClasses.join(" ")}
        style={positionStyle(place)}
        data-locked={locked ? "true" : "false"}
        data-dragging={dragging ? "true" : undefined}
        {...pointer}
      >
        {!locked && handlesVisible ? (
          <>
            {RESIZE_HANDLES.map(([direction, corner]) => (
              <div
                key={corner}
                className={`overlay-window__resize-handle overlay-window__resize-handle--${corner}`}
                data-direction={direction}
                onMouseDown={handlePress(() => resizeDrag(direction))}
              />
            ))}
            <button
              type="button"
              className="overlay-window__move-handle"
              aria-label="Move overlay"
              onMouseDown={handlePress(moveDrag)}
            >
              +
            </button>
          </>
        ) : null}
        {composition.showViewerCount ? <ViewerCount stats={stats} customText={customText} /> : null}
        {composition.showFlags || composition.showLanguageStats ? (
          <LanguageFlags stats={stats} settings={settings} />
        ) : null}
        {composition.showSessionInfo ? (
          <div className="overlay-window__info">{stats.sessionName ?? sessionId}</div>
        ) : null}
        {composition.showQr ? (
          <OverlayQr url={stats.joinUrl ?? ""} caption={customText} generateQr={generateQr} />
        ) : customText ? (
          <p className="overlay-window__custom-text">{customText}</p>
        ) : null}
        {composition.showCaptions
          ? captionLanguages.map((caption, index) => (
              <CaptionBox
                key={caption}
                store={store}
                sessionId={sessionId}
                language={caption}
                appearance={captionAppearances[index]}
              />
            ))
          : null}
      </div>
    </div>
  );
});
