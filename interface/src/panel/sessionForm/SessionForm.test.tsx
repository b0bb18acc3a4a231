import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { HostStore } from "../../live/host/hostStore";
import { saveLastDraft } from "../../live/host/lastSessionDraft";
import { createDefaultDraft, type SessionDraft } from "../../live/host/sessionDraft";
import { fakeHostGateway, venue } from "../../../testing/fakeHostGateway";
import "../../../testing/componentTestSetup";
import { InputDevicePicker } from "../../sessionFields/InputDevicePicker";
import { SessionForm } from "./SessionForm";
import { SessionPresetStore } from "./sessionPresetStore";
import { ClockFormatStore } from "../../clock/clockFormatStore";

const MARCH_5 = () => new Date(2026, 2, 5, 9, 0);

async function setup({ activeSessionsCount = 0, hostsAnother = false } = {}) {
  const fake = fakeHostGateway();
  fake.gateway.getMyHostVenues.mockResolvedValue([venue("v1", { venueName: "Main Hall", activeSessionsCount })]);
  const host = new HostStore({ api: fake.gateway, live: { applySessionStart: () => undefined } });
  await host.fetchMyVenues();
  const presets = new SessionPresetStore<SessionDraft>(null);
  const onCreated = vi.fn();
  const view = render(
    <SessionForm
      host={host}
      onCreated={onCreated}
      presets={presets}
      clock={new ClockFormatStore()}
      now={MARCH_5}
      hostsAnotherSession={() => hostsAnother}
      loadDevices={async () => [{ deviceId: "mic-2", label: "USB microphone" }]}
    />,
  );
  await screen.findByRole("option", { name: "English" });
  return { ...fake, host, presets, onCreated, view };
}

const box = (name: string) => screen.getByRole("textbox", { name }) as HTMLInputElement;
const select = (name: string) => screen.getByRole("combobox", { name }) as HTMLSelectElement;
const type = (name: string, value: string) => fireEvent.change(box(name), { target: { value } });

beforeEach(() => {
  localStorage.clear();
});

// Rendering the whole form takes a while on a busy machine.
describe("SessionForm", { timeout: 30_000 }, () => {
  it("creates one session with the expanded name, however often the button is pressed", async () => {
    const { creates, onCreated } = await setup();
    type("Session name", "Service {DATE} at {venue}");
    fireEvent.change(select("Source language"), { target: { value: "en" } });
    await screen.findByRole("option", { name: "USB microphone" });
    fireEvent.change(select("Input device"), { target: { value: "mic-2" } });
    const submit = screen.getByRole("button", { name: "Create session" });
    fireEvent.click(submit);
    fireEvent.click(submit);
    expect(creates).toHaveLength(1);
    expect(creates[0].input).toMatchObject({
      venueId: "v1",
      sessionName: "Service 2026-03-05 at Main Hall",
      inputLanguage: "en",
    });
    await act(async () =>
      creates[0].resolve({
        sessionId: "s9",
        sessionName: "Service 2026-03-05 at Main Hall",
        venueId: "v1",
        inputLanguage: "en",
        sessionStatus: "CREATED",
      }),
    );
    expect(onCreated).toHaveBeenCalledWith({
      sessionId: "s9",
      sessionName: "Service 2026-03-05 at Main Hall",
      venueId: "v1",
    });
    expect(JSON.parse(localStorage.getItem("linquora.lastSessionDraft.v1") ?? "{}").sessionName).toBe(
      "Service 2026-03-05 at Main Hall",
    );
    // The session's capture starts on the device chosen here.
    expect(localStorage.getItem("linquora.hostMic.control")).toBe("mic-2");
  });

  it("walks Enter down the fields to the preset name, whose Enter saves a preset and creates nothing", async () => {
    const { creates, presets } = await setup();
    type("Session name", "Morning");
    fireEvent.change(select("Source language"), { target: { value: "en" } });
    fireEvent.keyDown(box("Reports email"), { key: "Enter" });
    expect(document.activeElement).toBe(box("Preset name"));
    type("Preset name", "Mornings");
    fireEvent.keyDown(box("Preset name"), { key: "Enter" });
    expect(presets.list("v1").map((preset) => preset.name)).toEqual(["Mornings"]);
    expect(creates).toHaveLength(0);
  });

  it("takes one submission while a create runs", async () => {
    const { creates } = await setup();
    type("Session name", "Morning");
    fireEvent.change(select("Source language"), { target: { value: "en" } });
    const form = box("Session name").closest("form") as HTMLFormElement;
    form.requestSubmit();
    form.requestSubmit();
    expect(creates).toHaveLength(1);
  });

  it("saves a preset on Enter in its name box and restores it without times or Wi-Fi", async () => {
    const { presets, creates } = await setup();
    type("Session name", "Youth night");
    type("Wi-Fi name", "Hall");
    type("Description", "Fridays");
    type("Preset name", "Youth Night setup");
    fireEvent.keyDown(box("Preset name"), { key: "Enter" });
    expect(creates).toHaveLength(0);
    expect(box("Preset name").value).toBe("");
    const [saved] = presets.list("v1");
    expect(saved).toMatchObject({
      name: "Youth Night setup",
      draft: { sessionName: "Youth night", wifiNetworkName: "" },
    });
    fireEvent.change(select("Preset"), { target: { value: "" } });
    expect(box("Session name").value).toBe("");
    fireEvent.change(select("Preset"), { target: { value: saved.id } });
    expect(box("Session name").value).toBe("Youth night");
    expect(box("Description").value).toBe("Fridays");
    expect(box("Wi-Fi name").value).toBe("");
    fireEvent.click(screen.getByRole("button", { name: "Delete preset" }));
    expect(presets.list("v1")).toEqual([]);
  });

  it.each([
    ["   ", "", "Session name is required"],
    ["x".repeat(110) + " at {venue}", "en", "Session name must be 120 characters or fewer"],
    ["Morning", "", "Choose a source language"],
  ])("refuses %j (language %j) with %j", async (name, language, message) => {
    const { creates } = await setup();
    type("Session name", name);
    fireEvent.change(select("Source language"), { target: { value: language } });
    fireEvent.click(screen.getByRole("button", { name: "Create session" }));
    expect(screen.getByRole("alert").textContent).toBe(message);
    expect(creates).toHaveLength(0);
  });

  it("asks for the stats email even when the reports email is filled", async () => {
    await setup();
    type("Session name", "Morning");
    fireEvent.change(select("Source language"), { target: { value: "en" } });
    type("Stats email", " ");
    fireEvent.click(screen.getByRole("button", { name: "Create session" }));
    expect(screen.getByRole("alert").textContent).toBe("Email is required");
  });

  it("says when this computer already hosts another session", async () => {
    const { creates } = await setup({ hostsAnother: true });
    fireEvent.click(screen.getByRole("button", { name: "Create session" }));
    expect(screen.getByRole("alert").textContent).toBe("This computer is already running another session");
    expect(creates).toHaveLength(0);
  });

  it("shows the service's failure text", async () => {
    const { creates } = await setup();
    type("Session name", "Morning");
    fireEvent.change(select("Source language"), { target: { value: "en" } });
    fireEvent.click(screen.getByRole("button", { name: "Create session" }));
    await act(async () => creates[0].reject(new Error("Venue is closed")));
    expect(screen.getByRole("alert").textContent).toBe("Venue is closed");
    expect(box("Session name").value).toBe("Morning");
    expect(localStorage.getItem("linquora.hostMic.control")).toBeNull();
  });

  it("holds creation behind the active-session warning until the host confirms", async () => {
    await setup({ activeSessionsCount: 1 });
    expect(screen.getByRole("alert").textContent).toContain("1 session is already active at this venue.");
    expect(screen.getByRole("button", { name: "Create session" })).toHaveProperty("disabled", true);
    fireEvent.click(screen.getByRole("button", { name: "Create anyway" }));
    expect(screen.queryByRole("alert")).toBeNull();
    expect(screen.getByRole("button", { name: "Create session" })).toHaveProperty("disabled", false);
  });

  it("duplicates the last session's draft, keeping a name that already ends in (copy)", async () => {
    saveLastDraft("v1", {
      ...createDefaultDraft(),
      sessionName: "Morning (copy)",
      wifiNetworkName: "Hall",
      expectedStartAt: "x",
    });
    await setup();
    fireEvent.click(screen.getByRole("button", { name: "Duplicate last session" }));
    expect(box("Session name").value).toBe("Morning (copy)");
    expect(box("Wi-Fi name").value).toBe("");
  });

  it("lists the microphones after the system default", async () => {
    await setup();
    await screen.findByRole("option", { name: "USB microphone" });
    expect([...select("Input device").options].map((option) => option.textContent)).toEqual([
      "System default microphone",
      "USB microphone",
    ]);
  });

  it("refuses a document over 750 KB without reading it", async () => {
    await setup();
    fireEvent.change(select("Transcription context"), { target: { value: "custom" } });
    const file = new File(["x"], "notes.pdf", { type: "application/pdf" });
    Object.defineProperty(file, "size", { value: 768_001 });
    const read = vi.spyOn(file, "arrayBuffer");
    const input = screen.getByLabelText("Upload context document") as HTMLInputElement;
    fireEvent.change(input, { target: { files: [file] } });
    await waitFor(() => expect(screen.getByRole("alert").textContent).toBe("File is larger than 750 KB."));
    expect(read).not.toHaveBeenCalled();
  });
});

describe("InputDevicePicker", () => {
  it("asks for microphone access once when the inputs come without labels, then lists them by name", async () => {
    let granted = false;
    const stop = vi.fn();
    const getUserMedia = vi.fn(async () => {
      granted = true;
      return { getTracks: () => [{ stop }] };
    });
    const enumerateDevices = vi.fn(async () => [
      { deviceId: "", kind: "audioinput", label: "", groupId: "" },
      { deviceId: "mic-1", kind: "audioinput", label: granted ? "Desk microphone" : "", groupId: "g1" },
      { deviceId: "cam-1", kind: "videoinput", label: "", groupId: "g2" },
    ]);
    vi.stubGlobal("navigator", { ...navigator, mediaDevices: { enumerateDevices, getUserMedia } });
    try {
      render(<InputDevicePicker value="" onChange={() => undefined} />);
      await screen.findByRole("option", { name: "Desk microphone" });
      expect([...select("Input device").options].map((option) => option.value)).toEqual(["", "mic-1"]);
      expect(getUserMedia).toHaveBeenCalledTimes(1);
      expect(stop).toHaveBeenCalled();
    } finally {
      vi.unstubAllGlobals();
    }
  });
});
