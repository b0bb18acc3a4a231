import { act, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi, type Mock } from "vitest";
import "../../../testing/componentTestSetup";
import { Dialog } from "../../kit";
import type { CaptureDeps } from "../../live/audio/captureGraph";
import type { InputSwitchResult } from "../workspace/lifecycle";
import { drawWaveform, MicPicker, type MicPermission, type MicPickerProps } from "./MicPicker";
import { PREVIEW_PAINT_INTERVAL_MS, waveformPoints } from "./previewPainter";

const device = (deviceId: string, label: string, groupId = "") => ({ kind: "audioinput", deviceId, label, groupId });
const labelled = [device("d-a", "Desk Mic", "g-a"), device("d-b", "USB Mic")];

function setup({
  permission = "granted" as MicPermission,
  lists = [labelled] as ReturnType<typeof device>[][],
  stored = null as string | null,
  onLiveSwitch,
}: {
  permission?: MicPermission;
  lists?: ReturnType<typeof device>[][];
  stored?: string | null;
  onLiveSwitch?: MicPickerProps["onLiveSwitch"];
} = {}) {
  let listing = 0;
  const enumerateDevices = vi.fn(async () => lists[Math.min(listing++, lists.length - 1)]);
  let deviceChange: () => void = () => undefined;
  const storage = new Map<string, string>(stored ? [["control", stored]] : []);
  const captures: { deviceId: string; stop: Mock<() => void>; emit: (data: unknown) => void }[] = [];
  const createCapture = vi.fn(async (_deps: CaptureDeps, { deviceId }: { deviceId: string }) => {
    const entry: (typeof captures)[number] = { deviceId, stop: vi.fn<() => void>(), emit: () => undefined };
    captures.push(entry);
    return {
      start: async (onMessage: (data: unknown) => void) => {
        entry.emit = onMessage;
        return { usedFallback: false };
      },
      stop: entry.stop,
    };
  });
  const track = { stop: vi.fn() };
  const getUserMedia = vi.fn(async () => ({ getTracks: () => [track] }) as unknown as MediaStream);
  const props: MicPickerProps = {
    enumerateDevices,
    queryMicPermission: async () => permission,
    getUserMedia,
    addDeviceChangeListener: (callback) => {
      deviceChange = callback;
      return () => undefined;
    },
    persistSelected: (scope, id) => storage.set(scope, id),
    readSelected: (scope) => storage.get(scope) ?? null,
    createCapture,
    captureDeps: {} as CaptureDeps,
    onLiveSwitch,
  };
  render(<MicPicker {...props} />);
  return {
    enumerateDevices,
    createCapture,
    captures,
    getUserMedia,
    track,
    storage,
    fireDeviceChange: () => deviceChange(),
  };
}

const select = () => screen.getByLabelText("Microphone") as HTMLSelectElement;
const settle = () => act(async () => undefined);
const shownLevel = () => screen.getByRole("meter").getAttribute("aria-valuenow");

/** The browser's view watching, told by the test whether what it watches is in view. */
function fakeViewWatching() {
  const watched = new Map<Element, IntersectionObserverCallback>();
  vi.stubGlobal(
    "IntersectionObserver",
    class {
      constructor(private readonly callback: IntersectionObserverCallback) {}
      observe(target: Element) {
        watched.set(target, this.callback);
      }
      disconnect() {
        for (const [target, callback] of watched) if (callback === this.callback) watched.delete(target);
      }
    },
  );
  return {
    tell: (isIntersecting: boolean) =>
      act(async () => {
        for (const [target, callback] of watched)
          callback([{ target, isIntersecting } as IntersectionObserverEntry], {} as IntersectionObserver);
      }),
  };
}

function setPageVisibility(state: DocumentVisibilityState) {
  Object.defineProperty(document, "visibilityState", { configurable: true, get: () => state });
  document.dispatchEvent(new Event("visibilitychange"));
}

/** The waveform's strokes, drawn on a stand-in of the canvas's context. */
function countStrokes() {
  const context = { clearRect() {}, beginPath() {}, moveTo() {}, lineTo() {}, stroke: vi.fn() };
  vi.spyOn(HTMLCanvasElement.prototype, "getContext").mockReturnValue(context as unknown as CanvasRenderingContext2D);
  return () => context.stroke.mock.calls.length;
}

const chunk = (level: number) => ({
  type: "audio-data",
  buffer: new Int16Array(480).fill(level * 32767).buffer,
  samples: 480,
  level,
});

describe("MicPicker", () => {
  it("asks for access while labels are missing, then lists the labelled devices and previews the first", async () => {
    const picker = setup({ permission: "prompt", lists: [[device("d-a", ""), device("d-b", "")], labelled] });
    await settle();
    expect(screen.queryByLabelText("Microphone")).toBeNull();
    expect(picker.createCapture).not.toHaveBeenCalled();
    await act(async () =>
      fireEvent.click(screen.getByRole("button", { name: "Grant microphone access to list devices" })),
    );
    expect(picker.getUserMedia).toHaveBeenCalledWith({ audio: true });
    expect(picker.track.stop).toHaveBeenCalled();
    expect([...select().options].map((option) => option.textContent)).toEqual(["Desk Mic", "USB Mic"]);
    expect(picker.createCapture).toHaveBeenLastCalledWith({}, { deviceId: "d-a" });
  });

  it("lists nothing when access was denied at start", async () => {
    const picker = setup({ permission: "denied" });
    await settle();
    expect(picker.enumerateDevices).not.toHaveBeenCalled();
    expect(screen.getByRole("button", { name: "Grant microphone access to list devices" })).toBeTruthy();
  });

  it.each([
    ["label:usb mic", "d-b"],
    ["group:g-a", "d-a"],
    ["gone", "d-a"],
  ])("a stored %s selects %s", async (stored, chosen) => {
    setup({ stored });
    await settle();
    expect(select().value).toBe(chosen);
  });

  it("unplugging the chosen microphone drops the meter, lists again and previews the remaining one", async () => {
    const picker = setup({ stored: "d-b", lists: [labelled, [labelled[0]]] });
    await settle();
    expect(select().value).toBe("d-b");
    await act(async () => picker.captures.at(-1)!.emit({ type: "level", level: 0.7 }));
    expect(screen.getByRole("meter").getAttribute("aria-valuenow")).toBe("0.7");
    await act(async () => picker.fireDeviceChange());
    expect(screen.getByRole("meter").getAttribute("aria-valuenow")).toBe("0");
    expect(select().value).toBe("d-a");
    expect(picker.captures.map((capture) => capture.deviceId)).toEqual(["d-b", "d-a"]);
    expect(picker.captures[0].stop).toHaveBeenCalled();
    await act(async () => picker.captures[0].emit({ type: "level", level: 0.9 }));
    expect(screen.getByRole("meter").getAttribute("aria-valuenow")).toBe("0");
  });

  it("the meter's accessible value changes only when its tenth changes, while the fill shows the newest level", async () => {
    vi.useFakeTimers();
    const picker = setup();
    await settle();
    const meter = screen.getByRole("meter");
    const fill = meter.firstElementChild as HTMLElement;
    const valueChanges: (string | null)[] = [];
    const observer = new MutationObserver((records) =>
      records.forEach(() => valueChanges.push(meter.getAttribute("aria-valuenow"))),
    );
    observer.observe(meter, { attributes: true, attributeFilter: ["aria-valuenow"] });
    for (const level of [0.31, 0.32, 0.345, 0.27, 0.33, 0.36, 0.38, 0.41]) {
      await act(async () => picker.captures[0].emit({ type: "level", level }));
    }
    expect(fill.style.getPropertyValue("--level")).toBe("0.31");
    await act(async () => vi.advanceTimersByTime(PREVIEW_PAINT_INTERVAL_MS));
    observer.disconnect();
    vi.useRealTimers();
    expect(valueChanges).toEqual(["0.3", "0.4"]);
    expect(fill.style.getPropertyValue("--level")).toBe("0.41");
  });

  it("unplugged while a level waits to be drawn, the meter stays at 0", async () => {
    vi.useFakeTimers();
    const picker = setup({ lists: [labelled, labelled] });
    await settle();
    await act(async () => picker.captures[0].emit({ type: "level", level: 0.5 }));
    await act(async () => picker.captures[0].emit({ type: "level", level: 0.8 }));
    await act(async () => picker.fireDeviceChange());
    await act(async () => vi.advanceTimersByTime(PREVIEW_PAINT_INTERVAL_MS));
    vi.useRealTimers();
    expect(screen.getByRole("meter").getAttribute("aria-valuenow")).toBe("0");
  });

  it("a failed live switch puts the previous choice back, shown and stored, until a later success", async () => {
    const onLiveSwitch = vi.fn<(id: string) => Promise<InputSwitchResult>>(async () => "failed");
    const picker = setup({ onLiveSwitch });
    await settle();
    await act(async () => fireEvent.change(select(), { target: { value: "d-b" } }));
    expect(select().value).toBe("d-a");
    expect(picker.storage.get("control")).toBe("d-a");
    expect(screen.getByRole("alert").textContent).toBe(
      "Couldn't switch to that microphone. Still using the previous one.",
    );
    onLiveSwitch.mockResolvedValueOnce("switched");
    await act(async () => fireEvent.change(select(), { target: { value: "d-b" } }));
    expect(select().value).toBe("d-b");
    expect(screen.queryByRole("alert")).toBeNull();
  });

  it("of two quick choices only the later answer counts", async () => {
    const answers: ((result: InputSwitchResult) => void)[] = [];
    const onLiveSwitch = vi.fn(() => new Promise<InputSwitchResult>((resolve) => answers.push(resolve)));
    const picker = setup({ onLiveSwitch });
    await settle();
    fireEvent.change(select(), { target: { value: "d-b" } });
    fireEvent.change(select(), { target: { value: "d-a" } });
    await act(async () => answers[1]("switched"));
    await act(async () => answers[0]("failed"));
    expect(select().value).toBe("d-a");
    expect(picker.storage.get("control")).toBe("d-a");
    expect(screen.queryByRole("alert")).toBeNull();
  });

  it("draws one 2 px #22d3ee line across 240 points", () => {
    const context = {
      clearRect: vi.fn(),
      beginPath: vi.fn(),
      moveTo: vi.fn(),
      lineTo: vi.fn(),
      stroke: vi.fn(),
      strokeStyle: "",
      lineWidth: 0,
    };
    drawWaveform(
      context as unknown as CanvasRenderingContext2D,
      waveformPoints(new Int16Array([32767, -32768]), 240, 60),
    );
    expect(context.moveTo).toHaveBeenCalledWith(0, 0);
    expect(context.lineTo).toHaveBeenCalledTimes(239);
    expect(context.lineTo).toHaveBeenCalledWith(1, 60);
    expect(context.lineTo).toHaveBeenLastCalledWith(239, 30);
    expect([context.strokeStyle, context.lineWidth]).toEqual(["#22d3ee", 2]);
  });
});

describe("MicPicker's preview where the host cannot see it", () => {
  afterEach(() => {
    vi.unstubAllGlobals();
    vi.restoreAllMocks();
    delete (document as { visibilityState?: DocumentVisibilityState }).visibilityState;
  });

  it("starts no capture before it comes into view", async () => {
    const view = fakeViewWatching();
    const picker = setup();
    await settle();
    await view.tell(false);
    expect(picker.createCapture).not.toHaveBeenCalled();
    await view.tell(true);
    expect(picker.captures.map((capture) => capture.deviceId)).toEqual(["d-a"]);
  });

  it.each<[string, (view: ReturnType<typeof fakeViewWatching>) => Promise<() => Promise<void>>]>([
    [
      "scrolled out of view",
      async (view) => {
        await view.tell(false);
        return () => view.tell(true);
      },
    ],
    [
      "with the page hidden",
      async () => {
        await act(async () => setPageVisibility("hidden"));
        return () => act(async () => setPageVisibility("visible"));
      },
    ],
    [
      "under a dialog",
      async () => {
        const dialog = render(<Dialog title="Share session" onClose={() => undefined} />);
        await settle();
        return () => act(async () => dialog.unmount());
      },
    ],
  ])("%s, it stops its capture and draws nothing; seen again, it captures and draws anew", async (_, hide) => {
    const view = fakeViewWatching();
    const strokes = countStrokes();
    const picker = setup();
    await settle();
    await view.tell(true);
    await act(async () => picker.captures[0].emit(chunk(0.5)));
    expect([shownLevel(), strokes()]).toEqual(["0.5", 1]);

    const show = await hide(view);
    expect(picker.captures[0].stop).toHaveBeenCalled();
    await act(async () => picker.captures[0].emit(chunk(0.9)));
    expect([shownLevel(), strokes(), picker.captures.length]).toEqual(["0.5", 1, 1]);

    await show();
    expect(picker.captures.map((capture) => capture.deviceId)).toEqual(["d-a", "d-a"]);
    await act(async () => picker.captures[1].emit(chunk(0.9)));
    expect([shownLevel(), strokes()]).toEqual(["0.9", 2]);
  });
});
