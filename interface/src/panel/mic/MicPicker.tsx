// The microphone choice, with a level meter and waveform from a preview capture of its own, and a live switch
// of the running session's capture. The preview captures and draws only while the host can see it: scrolled out
// of view, with the page hidden or under a dialog its capture is stopped, and it starts again when seen.
import { useCallback, useEffect, useRef, useState, type CSSProperties } from "react";
import { useTranslation } from "react-i18next";
import { logger } from "../../kernel/logger";
import { Button, Field, Select, useSeen } from "../../kit";
import type { InputSwitchResult } from "../workspace/lifecycle";
import {
  defaultCaptureDeps,
  parseWorkletMessage,
  startCaptureGraph,
  type CaptureDeps,
  type CaptureGraph,
} from "../../live/audio/captureGraph";
import {
  browserDeviceChanges,
  enumerateMediaDevices,
  findInputDevice,
  listInputDevices,
  loadSelectedMic,
  saveSelectedMic,
  type MediaDeviceRecord,
  type MicDevice,
} from "../../live/audio/micDevices";
import { DeviceOptions } from "../../sessionFields/DeviceOptions";
import { createPreviewPainter } from "./previewPainter";

export const WAVEFORM_WIDTH = 240;
export const WAVEFORM_HEIGHT = 60;
const WAVEFORM_STROKE = "#22d3ee";
const SCOPE = "control";

export type MicPermission = "granted" | "denied" | "prompt" | "unknown";

/** The preview's own capture: only started and stopped. */
export type PreviewCapture = Pick<CaptureGraph, "start" | "stop">;
export type CreateCapture = (deps: CaptureDeps, options: { deviceId: string }) => Promise<PreviewCapture>;

export interface MicPickerProps {
  enumerateDevices?: () => Promise<MediaDeviceRecord[]>;
  getUserMedia?: (constraints: MediaStreamConstraints) => Promise<MediaStream>;
  addDeviceChangeListener?: (callback: () => void) => () => void;
  queryMicPermission?: () => Promise<MicPermission>;
  persistSelected?: (scope: string, id: string) => void;
  readSelected?: (scope: string) => string | null | undefined;
  createCapture?: CreateCapture;
  captureDeps?: CaptureDeps;
  onLiveSwitch?: (deviceId: string) => Promise<InputSwitchResult>;
}

function browserGetUserMedia(constraints: MediaStreamConstraints): Promise<MediaStream> {
  const media = globalThis.navigator?.mediaDevices;
  if (!media?.getUserMedia) return Promise.reject(new Error("Microphone capture is not available"));
  return media.getUserMedia(constraints);
}

async function browserMicPermission(): Promise<MicPermission> {
  try {
    const status = await globalThis.navigator?.permissions?.query({ name: "microphone" as PermissionName });
    return (status?.state as MicPermission | undefined) ?? "unknown";
  } catch {
    return "unknown";
  }
}

const errorMessage = (failure: unknown) => (failure instanceof Error ? failure.message : String(failure));

function stopQuietly(capture: PreviewCapture): void {
  void Promise.resolve()
    .then(() => capture.stop())
    .catch(() => undefined);
}

/** One line through the waveform's points (`waveformPoints`) across the canvas. */
export function drawWaveform(
  context: CanvasRenderingContext2D,
  points: Float32Array,
  width = WAVEFORM_WIDTH,
  height = WAVEFORM_HEIGHT,
): void {
  context.clearRect(0, 0, width, height);
  context.beginPath();
  points.forEach((y, x) => (x === 0 ? context.moveTo(x, y) : context.lineTo(x, y)));
  context.strokeStyle = WAVEFORM_STROKE;
  context.lineWidth = 2;
  context.stroke();
}

const clampLevel = (level: number) => (Number.isFinite(level) ? Math.min(1, Math.max(0, level)) : 0);
// The meter's accessible value in tenths: it changes only when what a screen reader would say changes, not with
// every level message (about a dozen a second), each of which the accessibility tree would otherwise keep a change for.
const spokenLevel = (level: number) => Math.round(level * 10) / 10;

export function MicPicker({
  enumerateDevices = enumerateMediaDevices,
  getUserMedia = browserGetUserMedia,
  addDeviceChangeListener = browserDeviceChanges,
  queryMicPermission = browserMicPermission,
  persistSelected = saveSelectedMic,
  readSelected = loadSelectedMic,
  createCapture = startCaptureGraph,
  captureDeps,
  onLiveSwitch,
}: MicPickerProps) {
  const { t } = useTranslation("common");
  const [devices, setDevices] = useState<MicDevice[]>([]);
  const [selectedId, setSelectedId] = useState("");
  const [level, setLevel] = useState(0);
  const [permission, setPermission] = useState<MicPermission>("unknown");
  const [deviceChanges, setDeviceChanges] = useState(0);
  const [switchFailed, setSwitchFailed] = useState(false);
  const [booting, setBooting] = useState(true);
  const grantedByLabels = useRef(false);
  const lastGoodId = useRef("");
  const previewCapture = useRef<PreviewCapture | null>(null);
  const previewGeneration = useRef(0);
  const switchGeneration = useRef(0);
  const shown = useRef(true);
  const canvas = useRef<HTMLCanvasElement>(null);
  const [preview, setPreview] = useState<HTMLDivElement | null>(null);
  const previewSeen = useSeen(preview);

  const refreshDevices = useCallback(async () => {
    const listed = await listInputDevices(enumerateDevices);
    if (!shown.current) return;
    if (listed.length > 0 && listed.every((device) => device.label.trim() !== "")) grantedByLabels.current = true;
    const chosen = findInputDevice(listed, readSelected(SCOPE))?.deviceId ?? listed[0]?.deviceId ?? "";
    setDevices(listed);
    setSelectedId(chosen);
    lastGoodId.current = chosen;
  }, [enumerateDevices, readSelected]);

  useEffect(() => {
    shown.current = true;
    let current = true;
    void (async () => {
      const state = await queryMicPermission();
      if (!current) return;
      grantedByLabels.current = state === "granted";
      setPermission(state);
      logger.info("MicPicker: permission check resolved", { state });
      if (state !== "denied") await refreshDevices().catch(() => undefined);
      if (!current) return;
      logger.info("MicPicker: boot complete", { state, grantedByLabels: grantedByLabels.current });
      setBooting(false);
    })();
    const stopListening = addDeviceChangeListener(() => {
      setLevel(0);
      setDeviceChanges((count) => count + 1);
      if (grantedByLabels.current) void refreshDevices().catch(() => undefined);
    });
    return () => {
      current = false;
      shown.current = false;
      stopListening();
    };
    // The start runs once per picker; later changes of the collaborators do not restart it.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  const allLabelled = devices.length > 0 && devices.every((device) => device.label.trim() !== "");
  const needsPermission =
    (devices.length > 0 && devices.some((device) => device.label.trim() === "")) ||
    (permission !== "granted" && !allLabelled);

  useEffect(() => {
    if (needsPermission || !selectedId || !previewSeen) return;
    const generation = ++previewGeneration.current;
    const painter = createPreviewPainter(
      {
        showLevel: (shown) => {
          if (generation === previewGeneration.current) setLevel(shown);
        },
        drawPoints: (points) => {
          const context = canvas.current?.getContext("2d");
          if (context && generation === previewGeneration.current) drawWaveform(context, points);
        },
      },
      { width: WAVEFORM_WIDTH, height: WAVEFORM_HEIGHT },
    );
    const onMessage = (data: unknown) => {
      if (generation !== previewGeneration.current) return;
      const message = parseWorkletMessage(data);
      if (!message || !("level" in message)) return;
      painter.offer({
        level: clampLevel(message.level),
        samples: message.kind === "chunk" ? new Int16Array(message.buffer) : undefined,
      });
    };
    void (async () => {
      try {
        const capture = await createCapture(captureDeps ?? defaultCaptureDeps(), { deviceId: selectedId });
        if (generation !== previewGeneration.current) {
          stopQuietly(capture);
          return;
        }
        previewCapture.current = capture;
        await capture.start(onMessage);
        if (generation !== previewGeneration.current) {
          stopQuietly(capture);
          if (previewCapture.current === capture) previewCapture.current = null;
        }
      } catch (failure) {
        logger.warn("MicPicker: preview capture failed", { deviceId: selectedId, error: errorMessage(failure) });
      }
    })();
    return () => {
      previewGeneration.current += 1;
      painter.dispose();
      if (previewCapture.current) stopQuietly(previewCapture.current);
      previewCapture.current = null;
    };
  }, [needsPermission, selectedId, deviceChanges, captureDeps, createCapture, previewSeen]);

  const grantAccess = async () => {
    try {
      const stream = await getUserMedia({ audio: true });
      stream.getTracks().forEach((track) => track.stop());
    } catch {
      return;
    }
    if (!shown.current) return;
    setPermission("granted");
    grantedByLabels.current = true;
    await refreshDevices().catch(() => undefined);
  };

  const choose = async (choice: string) => {
    logger.info("MicPicker: device selected", { deviceId: choice });
    setSelectedId(choice);
    persistSelected(SCOPE, choice);
    if (!onLiveSwitch) {
      lastGoodId.current = choice;
      return;
    }
    const generation = ++switchGeneration.current;
    const result = await onLiveSwitch(choice);
    if (generation !== switchGeneration.current || !shown.current || result === "superseded") return;
    if (result === "failed") {
      if (lastGoodId.current) {
        setSelectedId(lastGoodId.current);
        persistSelected(SCOPE, lastGoodId.current);
      }
      setSwitchFailed(true);
      return;
    }
    lastGoodId.current = choice;
    setSwitchFailed(false);
  };

  return (
    <div className="mic-picker" aria-busy={booting || undefined}>
      {booting ? null : needsPermission ? (
        <div className="mic-picker-grant">
          <Button variant="secondary" size="md" onClick={() => void grantAccess()}>
            {t("mic.grantAccess")}
          </Button>
          <p className="field-caption">{t("mic.grantHint")}</p>
        </div>
      ) : (
        <Field label={t("mic.label")}>
          <Select value={selectedId} onChange={(event) => void choose(event.target.value)}>
            <DeviceOptions devices={devices} />
          </Select>
        </Field>
      )}
      {!booting && !needsPermission ? (
        <div ref={setPreview} className="mic-picker-preview">
          <div
            className="mic-picker-meter"
            role="meter"
            aria-label={t("mic.levelMeter")}
            aria-valuemin={0}
            aria-valuemax={1}
            aria-valuenow={spokenLevel(level)}
          >
            <span
              className="mic-picker-meter-fill"
              style={{ "--level": Math.round(level * 100) / 100 } as CSSProperties}
            />
          </div>
          <canvas
            ref={canvas}
            className="mic-picker-waveform"
            width={WAVEFORM_WIDTH}
            height={WAVEFORM_HEIGHT}
            aria-label={t("mic.waveform")}
            role="img"
          />
        </div>
      ) : null}
      {switchFailed ? (
        <p className="mic-picker-error" role="alert">
          {t("mic.switchFailed")}
        </p>
      ) : null}
    </div>
  );
}
