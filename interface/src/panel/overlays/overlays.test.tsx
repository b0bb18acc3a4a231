import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import type { ObsBackgroundMode } from "../../overlay/obsServer/obsFrames";
import { DEFAULT_APPEARANCE, positionForPreset } from "../../overlay/model/overlayModel";
import "../../../testing/componentTestSetup";
import { AddOverlayForm } from "./AddOverlayForm";
import { ObsPanel, backgroundForColour, backgroundForKind, type ObsPanelProps } from "./ObsPanel";
import { FakeLayouts, FakeOverlays, fakeObsServer } from "../../../testing/fakeOverlayStores";
import { OverlayListControls, addLayoutItemThrough } from "./OverlayListControls";
import { ObsBlock } from "../workspace/OverlayBlocks";
import { fakeWorkspaceServices } from "../../../testing/fakeWorkspaceServices";

function obsPanel(over: Partial<ObsPanelProps> = {}) {
  const props: ObsPanelProps = {
    running: true,
    port: 4984,
    lanMode: false,
    lanUrl: null,
    compositeUrl: "http://127.0.0.1:4984/tab/t1",
    overlayUrls: [],
    backgroundMode: { kind: "transparent" },
    onSetLanMode: vi.fn(),
    onSetBackgroundMode: vi.fn(),
    copyToClipboard: vi.fn(),
    ...over,
  };
  render(<ObsPanel {...props} />);
  return props;
}

describe("ObsPanel", () => {
  it.each([
    { name: "stopped", over: { running: false }, status: "Stopped", composite: false, lanWarning: false },
    { name: "running", over: {}, status: "Running on port 4984", composite: true, lanWarning: false },
    {
      name: "LAN without address",
      over: { lanMode: true },
      status: "Running on port 4984",
      composite: true,
      lanWarning: true,
    },
  ])("$name", ({ over, status, composite, lanWarning }) => {
    obsPanel(over);
    expect(screen.getByText(status)).toBeTruthy();
    expect(!!screen.queryByText("Composite URL")).toBe(composite);
    expect(!!screen.queryByRole("combobox")).toBe(composite);
    expect(!!screen.queryByText(/LAN mode allows anyone/)).toBe(lanWarning);
  });

  it("shows the error as it came, also while stopped, and each overlay's size", () => {
    obsPanel({ running: false, error: "OBS server is not started yet" });
    expect(screen.getByRole("alert").textContent).toBe("OBS server is not started yet");
    render(
      <ObsPanel
        {...obsPanel.defaults}
        overlayUrls={[
          {
            overlayId: "o1",
            overlayName: "fr",
            url: "http://x/tab/t1/overlay/o1",
            width: 1920,
            height: 393,
            lowerThird: true,
          },
        ]}
      />,
    );
    expect(screen.getByText("Browser Source size: \u20661920 x 393\u2069 (lower-third)")).toBeTruthy();
  });

  it.each<[ObsBackgroundMode["kind"], ObsBackgroundMode, ObsBackgroundMode]>([
    ["solid", { kind: "transparent" }, { kind: "solid", hex: "00FF00" }],
    ["chroma", { kind: "transparent" }, { kind: "chroma", hex: "00FF00" }],
    ["chroma", { kind: "solid", hex: "123ABC" }, { kind: "chroma", hex: "123ABC" }],
    ["transparent", { kind: "solid", hex: "123ABC" }, { kind: "transparent" }],
  ])("choosing %s from %j sends %j", (kind, current, sent) => {
    expect(backgroundForKind(kind, current)).toEqual(sent);
  });

  it("sends a picked colour in upper case without #", () => {
    expect(backgroundForColour({ kind: "solid", hex: "00FF00" }, "#a1b2c3")).toEqual({ kind: "solid", hex: "A1B2C3" });
    const props = obsPanel({ backgroundMode: { kind: "chroma", hex: "00FF00" } });
    fireEvent.change(screen.getByLabelText("Background color"), { target: { value: "#abcdef" } });
    expect(props.onSetBackgroundMode).toHaveBeenCalledWith({ kind: "chroma", hex: "ABCDEF" });
  });

  it("a refused copy is logged, not thrown", async () => {
    const props = obsPanel({ copyToClipboard: vi.fn(async () => Promise.reject(new Error("denied"))) });
    fireEvent.click(screen.getByRole("button", { name: "Copy URL" }));
    await act(async () => undefined);
    expect(props.copyToClipboard).toHaveBeenCalledWith("http://127.0.0.1:4984/tab/t1");
  });
});
describe("OBS panel rows", () => {
  const withoutIsolates = (text: string | null) => (text ?? "").replace(/[\u2066\u2069]/g, "");

  it("names every overlay of a session apart, and calls only a caption bar at the bottom a lower third", () => {
    const overlays = new FakeOverlays();
    overlays.add({ sessionId: "s1", overlayId: "qr", type: "qr", language: "en" });
    overlays.add({ sessionId: "s1", overlayId: "flags", type: "flags", language: "en" });
    overlays.add({ sessionId: "s1", overlayId: "count", type: "viewer-count", language: "en" });
    overlays.add({ sessionId: "s1", overlayId: "en1", type: "translation", language: "en" });
    overlays.add({ sessionId: "s1", overlayId: "fr", type: "translation", language: "fr" });
    overlays.add({ sessionId: "s1", overlayId: "en2", type: "translation", language: "en" });
    overlays.add({ sessionId: "s2", overlayId: "other", type: "translation", language: "en" });
    render(<ObsBlock sessionId="s1" services={fakeWorkspaceServices({ overlays })} />);

    const rows = [...document.querySelectorAll(".obs-panel-overlay")].map((row) => [
      withoutIsolates(row.querySelector(".obs-panel-overlay-name")!.textContent),
      withoutIsolates(row.querySelector(".field-caption")!.textContent),
    ]);
    expect(rows).toEqual([
      ["QR code", "Browser Source size: 720 x 720"],
      ["Languages", "Browser Source size: 1920 x 1080"],
      ["People watching", "Browser Source size: 1920 x 280"],
      ["en · Captions 1", "Browser Source size: 1920 x 280 (lower-third)"],
      ["fr · Captions", "Browser Source size: 1920 x 280 (lower-third)"],
      ["en · Captions 2", "Browser Source size: 1920 x 280 (lower-third)"],
    ]);
  });
});

obsPanel.defaults = {
  running: true,
  port: 4984,
  lanMode: false,
  lanUrl: null,
  compositeUrl: "c",
  overlayUrls: [],
  backgroundMode: { kind: "transparent" },
  onSetLanMode: () => undefined,
  onSetBackgroundMode: () => undefined,
  copyToClipboard: () => undefined,
} as ObsPanelProps;

describe("AddOverlayForm", () => {
  const languages = [
    { code: "fr", name: "French" },
    { code: "de", name: "German" },
  ];
  const setup = (availableLanguages = languages) => {
    const onAdd = vi.fn();
    render(<AddOverlayForm availableLanguages={availableLanguages} onAdd={onAdd} />);
    return onAdd;
  };
  const pick = (label: string, value: string) => fireEvent.change(screen.getByLabelText(label), { target: { value } });
  const type = (label: string, value: string) => fireEvent.change(screen.getByLabelText(label), { target: { value } });
  const add = () => fireEvent.click(screen.getByRole("button", { name: "Add overlay" }));

  it("a type change resets the window size and key but not the custom OBS size", () => {
    const onAdd = setup();
    pick("OBS source size", "custom");
    type("OBS width", "1000");
    type("Width", "900");
    pick("Overlay type", "qr");
    expect((screen.getByLabelText("OBS source size") as HTMLSelectElement).value).toBe("square");
    pick("OBS source size", "custom");
    expect((screen.getByLabelText("Width") as HTMLInputElement).value).toBe("480");
    expect((screen.getByLabelText("OBS width") as HTMLInputElement).value).toBe("1000");
    pick("Overlay type", "translation");
    expect((screen.getByLabelText("OBS source size") as HTMLSelectElement).value).toBe("caption");
    add();
    expect(onAdd.mock.calls[0][2].geometry).toEqual({ width: 1280, height: 360 });
  });

  it.each([
    {
      width: "",
      height: "0",
      obsWidth: "5000",
      obsHeight: "",
      geometry: { width: 1280, height: 360 },
      obs: { width: 3840, height: 160 },
    },
    {
      width: "abc",
      height: "400",
      obsWidth: "640.6",
      obsHeight: "100",
      geometry: { width: 1280, height: 400 },
      obs: { width: 641, height: 160 },
    },
  ])(
    "custom sizes $width/$height, OBS $obsWidth/$obsHeight",
    ({ width, height, obsWidth, obsHeight, geometry, obs }) => {
      const onAdd = setup();
      pick("OBS source size", "custom");
      type("Width", width);
      type("Height", height);
      type("OBS width", obsWidth);
      type("OBS height", obsHeight);
      add();
      expect(onAdd.mock.calls[0][2].geometry).toEqual(geometry);
      expect(onAdd.mock.calls[0][2].obsSize).toEqual({ preset: "custom", ...obs });
    },
  );

  it("adds captions in the chosen language, and in en without languages", () => {
    const onAdd = setup();
    pick("Caption language", "de");
    add();
    expect(onAdd.mock.calls[0].slice(0, 2)).toEqual(["de", "translation"]);
    expect(onAdd.mock.calls[0][2].composition.languages).toEqual(["de"]);
    expect(onAdd.mock.calls[0][2].obsSize).toEqual({ preset: "caption", width: 1920, height: 280 });
    expect(screen.getByRole("button", { name: "Add overlay" })).not.toHaveProperty("disabled", true);
  });

  it("with no languages, a caption overlay is added for en; a QR text is kept", () => {
    const onAdd = setup([]);
    add();
    expect(onAdd.mock.calls[0].slice(0, 2)).toEqual(["en", "translation"]);
    pick("Overlay type", "qr");
    type("Custom text", "  Scan me\u0007 ");
    add();
    expect(onAdd.mock.calls[1][2].composition).toMatchObject({ showQr: true, customText: "Scan me" });
    expect(onAdd.mock.calls[1][2].geometry).toEqual({ width: 480, height: 480 });
  });
});

describe("OverlayListControls", () => {
  function setup({ venueId = "v1" as string | undefined, overlayCount = 1, running = true } = {}) {
    const overlays = new FakeOverlays();
    for (let index = 0; index < overlayCount; index += 1)
      overlays.add({ sessionId: "s1", overlayId: `o${index + 1}`, language: "fr" });
    const layouts = new FakeLayouts();
    const bridge = { startDemo: vi.fn(), stopDemo: vi.fn() };
    const removeOverlay = vi.fn(async () => undefined);
    const copyToClipboard = vi.fn(async () => undefined);
    const obsServer = fakeObsServer({ running });
    const addLayoutItem = vi.fn(async () => undefined);
    render(
      <OverlayListControls
        sessionId="s1"
        venueId={venueId}
        overlays={overlays}
        layouts={layouts}
        bridge={bridge}
        obsServer={obsServer}
        copyToClipboard={copyToClipboard}
        removeOverlay={removeOverlay}
        addLayoutItem={addLayoutItem}
        availableLanguages={[
          { code: "fr", name: "French" },
          { code: "de", name: "German" },
        ]}
      />,
    );
    return { overlays, layouts, bridge, removeOverlay, copyToClipboard, addLayoutItem };
  }
  const button = (name: string) => screen.getByRole("button", { name }) as HTMLButtonElement;

  it("numbers overlays of the same languages and kind, as the OBS panel does", () => {
    setup({ overlayCount: 2 });
    const names = [...document.querySelectorAll(".overlay-list-controls__row")].map((row) =>
      [...row.querySelectorAll(".overlay-list-controls__language, .overlay-list-controls__type")].map(
        (part) => part.textContent,
      ),
    );
    expect(names).toEqual([
      ["fr", "Captions 1"],
      ["fr", "Captions 2"],
    ]);
  });

  it("without a venue only says so", () => {
    setup({ venueId: "" });
    expect(screen.getByText("Choose a venue to save and reuse overlay layouts.")).toBeTruthy();
    expect(screen.queryByRole("button", { name: "Save layout" })).toBeNull();
  });

  it.each([
    { overlays: 0, name: "Evening", selected: true, save: false, apply: true, update: false, remove: true },
    { overlays: 1, name: "   ", selected: true, save: false, apply: true, update: false, remove: true },
    { overlays: 1, name: " Evening ", selected: false, save: true, apply: false, update: false, remove: false },
    { overlays: 1, name: "Evening", selected: true, save: true, apply: true, update: true, remove: true },
  ])(
    "layout buttons: $overlays overlays, name '$name', selected $selected",
    async ({ overlays, name, selected, ...enabled }) => {
      const { layouts } = setup({ overlayCount: overlays });
      if (selected) {
        await act(async () => {
          layouts.layouts.push({ id: "l1", name: "Saved", venueId: "v1", items: [] } as never);
        });
        fireEvent.change(screen.getByLabelText("Saved layout"), { target: { value: "l1" } });
      }
      fireEvent.change(screen.getByLabelText("Layout name"), { target: { value: name } });
      expect({
        save: !button("Save layout").disabled,
        apply: !button("Apply layout").disabled,
        update: !button("Update layout").disabled,
        remove: !button("Remove layout").disabled,
      }).toEqual(enabled);
    },
  );

  it("saves trimmed and clears the name; removing the selected layout empties the selection", async () => {
    const { layouts } = setup();
    fireEvent.change(screen.getByLabelText("Layout name"), { target: { value: "  Sunday " } });
    await act(async () => fireEvent.click(button("Save layout")));
    expect(layouts.layouts[0].name).toBe("Sunday");
    expect((screen.getByLabelText("Layout name") as HTMLInputElement).value).toBe("");
    fireEvent.change(screen.getByLabelText("Saved layout"), { target: { value: "layout-1" } });
    await act(async () => fireEvent.click(button("Remove layout")));
    expect((screen.getByLabelText("Saved layout") as HTMLSelectElement).value).toBe("");
    expect(button("Apply layout").disabled).toBe(true);
  });

  it("applying a layout twice updates the overlays in place through their output ids", async () => {
    const overlays = new FakeOverlays();
    const addOverlay = vi.fn(
      async (sessionId: string, language: string, type?: string, options?: { overlayId?: string }) => {
        const existing = overlays.overlays.find((overlay) => overlay.overlayId === options?.overlayId);
        if (!existing) overlays.add({ sessionId, language, type, overlayId: options?.overlayId });
        return { overlayId: options?.overlayId ?? "x", sessionId, language };
      },
    );
    const orchestration = () => ({ addOverlay, removeOverlay: vi.fn(), teardownSession: vi.fn() });
    const add = addLayoutItemThrough(overlays, orchestration);
    const item = {
      outputId: "out-1",
      type: "translation",
      language: "",
      appearance: { ...DEFAULT_APPEARANCE, fontSizePx: 40 },
      position: positionForPreset("top-right"),
      composition: overlays.add({ sessionId: "other", language: "en" }).composition,
      geometry: { width: 1280, height: 360 },
      obsSize: { preset: "caption" as const, width: 1920, height: 280 },
      windowPosition: null,
    };
    await add("s1", item);
    await add("s1", item);
    expect(addOverlay.mock.calls.map((call) => [call[1], call[3]?.overlayId])).toEqual([
      ["en", "out-1"],
      ["en", "out-1"],
    ]);
    expect(
      overlays
        .listForSession("s1")
        .map((overlay) => [overlay.overlayId, overlay.appearance.fontSizePx, overlay.position.preset]),
    ).toEqual([["out-1", 40, "top-right"]]);
  });

  it("an unconfigured orchestration adds nothing to update", async () => {
    const overlays = new FakeOverlays();
    const update = vi.spyOn(overlays, "update");
    const orchestration = () => ({
      addOverlay: async (sessionId: string, language: string) => ({ overlayId: "unconfigured", sessionId, language }),
      removeOverlay: vi.fn(),
      teardownSession: vi.fn(),
    });
    await addLayoutItemThrough(overlays, orchestration)("s1", { outputId: "o", type: "qr", language: "en" } as never);
    expect(update).not.toHaveBeenCalled();
  });

  it("starts demo lines only after the store applied the update; remove stops the demo first", async () => {
    const { overlays, bridge, removeOverlay } = setup();
    let release: () => void = () => undefined;
    const original = overlays.update.bind(overlays);
    vi.spyOn(overlays, "update").mockImplementation(async (id, patch) => {
      await new Promise<void>((resolve) => (release = resolve));
      return original(id, patch);
    });
    fireEvent.click(screen.getByLabelText("Demo"));
    await act(async () => undefined);
    expect(bridge.startDemo).not.toHaveBeenCalled();
    await act(async () => release());
    expect(bridge.startDemo).toHaveBeenCalledWith("o1");
    fireEvent.click(button("Remove"));
    expect(bridge.stopDemo.mock.invocationCallOrder[0]).toBeLessThan(removeOverlay.mock.invocationCallOrder[0]);
    expect(removeOverlay).toHaveBeenCalledWith("o1", { sessionId: "s1" });
  });

  it("a failed removal is logged, not left unhandled", async () => {
    const { removeOverlay } = setup();
    removeOverlay.mockRejectedValueOnce(new Error("window stuck"));
    fireEvent.click(button("Remove"));
    await act(async () => undefined);
    expect(removeOverlay).toHaveBeenCalled();
  });

  it("copies the overlay's address, and cannot while the server is stopped", () => {
    const { copyToClipboard } = setup();
    fireEvent.click(button("Copy OBS/vMix URL"));
    expect(copyToClipboard).toHaveBeenCalledWith("http://127.0.0.1:4984/tab/t1/overlay/o1");
    render(
      <OverlayListControls
        sessionId="s1"
        overlays={(() => {
          const overlays = new FakeOverlays();
          overlays.add({ sessionId: "s1", overlayId: "z", language: "fr" });
          return overlays;
        })()}
        layouts={new FakeLayouts()}
        bridge={{ startDemo: vi.fn(), stopDemo: vi.fn() }}
        obsServer={fakeObsServer({ running: false })}
        addLayoutItem={vi.fn()}
        removeOverlay={vi.fn()}
      />,
    );
    const buttons = screen.getAllByRole("button", { name: "Copy OBS/vMix URL" }) as HTMLButtonElement[];
    expect(buttons.map((entry) => entry.disabled)).toEqual([false, true]);
  });

  it("move around highlights and unlocks a locked overlay", async () => {
    const { overlays } = setup();
    await act(async () => fireEvent.click(button("Move around")));
    expect(overlays.highlight).toHaveBeenCalledWith("o1", 2500);
    expect(overlays.overlays[0].locked).toBe(false);
  });

  describe("configure dialog", () => {
    const open = () => fireEvent.click(button("Configure"));
    const dialog = () => within(screen.getByRole("dialog"));

    it.each([
      {
        label: "Font size",
        decrease: "Decrease font size",
        increase: "Increase font size",
        field: "fontSizePx",
        min: 14,
        max: 96,
      },
      {
        label: "Lines shown",
        decrease: "Show one fewer line",
        increase: "Show one more line",
        field: "maxLines",
        min: 1,
        max: 5,
      },
      {
        label: "Sub-label size",
        decrease: "Decrease sub-label size",
        increase: "Increase sub-label size",
        field: "subLabelFontSizePx",
        min: 10,
        max: 48,
      },
    ] as const)("$label stops at $min and $max", async ({ label, decrease, increase, field, min, max }) => {
      const { overlays } = setup();
      open();
      const shown = () =>
        Number(
          dialog().getByRole("group", { name: label }).querySelector(".overlay-list-controls__value")?.textContent,
        );
      const stored = () => overlays.overlays[0].appearance[field];
      const click = (name: string) => act(async () => fireEvent.click(dialog().getByRole("button", { name })));
      await act(async () => {
        await overlays.update("o1", { appearance: { [field]: max } });
      });
      await click(increase);
      await click(increase);
      expect([shown(), stored()]).toEqual([max, max]);
      await click(decrease);
      expect(stored()).toBeLessThan(max);
      await act(async () => {
        await overlays.update("o1", { appearance: { [field]: min } });
      });
      await click(decrease);
      expect([shown(), stored()]).toEqual([min, min]);
    });

    it('"1000" typed into Width key by key stores 1000, applied on blur', async () => {
      const { overlays } = setup();
      open();
      const width = dialog().getByLabelText("Width");
      fireEvent.focus(width);
      for (const text of ["", "1", "10", "100", "1000"])
        await act(async () => fireEvent.change(width, { target: { value: text } }));
      expect((width as HTMLInputElement).value).toBe("1000");
      expect(overlays.overlays[0].geometry.width).toBe(1280);
      await act(async () => fireEvent.blur(width));
      expect(overlays.overlays[0].geometry.width).toBe(1000);
      fireEvent.focus(width);
      fireEvent.change(width, { target: { value: "5" } });
      await act(async () => fireEvent.keyDown(width, { key: "Enter" }));
      expect(overlays.overlays[0].geometry.width).toBe(320);
    });

    it("custom text keeps typed blanks and the store gets it sanitised", async () => {
      const overlays = new FakeOverlays();
      overlays.add({ sessionId: "s1", overlayId: "t", type: "custom-text", language: "en" });
      render(
        <OverlayListControls
          sessionId="s1"
          overlays={overlays}
          layouts={new FakeLayouts()}
          bridge={{ startDemo: vi.fn(), stopDemo: vi.fn() }}
          obsServer={fakeObsServer()}
          addLayoutItem={vi.fn()}
          removeOverlay={vi.fn()}
        />,
      );
      open();
      const text = dialog().getByLabelText("Custom text");
      fireEvent.focus(text);
      for (const typed of ["H", "Hello", "Hello "])
        await act(async () => fireEvent.change(text, { target: { value: typed } }));
      expect((text as HTMLInputElement).value).toBe("Hello ");
      await act(async () => undefined);
      expect(overlays.overlays[0].composition.customText).toBe("Hello");
    });

    it("a custom position shows no preset, and picking one resets the offsets", async () => {
      const { overlays } = setup();
      await act(async () => {
        await overlays.update("o1", { position: { preset: "custom", x: 300, y: 40 } });
      });
      open();
      const select = dialog().getByLabelText("Position") as HTMLSelectElement;
      expect(select.value).toBe("");
      await act(async () => fireEvent.change(select, { target: { value: "bottom-left" } }));
      expect(overlays.overlays[0].position).toMatchObject({ preset: "bottom-left", x: 80, y: 80 });
    });

    it("the caption language changes language and composition", async () => {
      const { overlays } = setup();
      open();
      await act(async () => fireEvent.change(dialog().getByLabelText("Caption language"), { target: { value: "de" } }));
      expect(overlays.overlays[0]).toMatchObject({ language: "de", composition: { languages: ["de"] } });
    });
  });
});
