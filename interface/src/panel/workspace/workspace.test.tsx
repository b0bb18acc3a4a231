import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { observable, runInAction } from "mobx";
import { afterEach, describe, expect, it, vi } from "vitest";
import { i18n } from "../../../testing/componentTestSetup";
import { MICROPHONE_LOST_MESSAGE } from "../../live/audio/microphoneFallback";
import { HostStore } from "../../live/host/hostStore";
import { fakeHostGateway } from "../../../testing/fakeHostGateway";
import { buildJoinUrl } from "../share/joinUrl";
import { ShareSessionDialog } from "../share/ShareSessionDialog";
import { takeoverText } from "../share/TakeoverDialog";
import { formatElapsed, latencyDotState } from "./elapsed";
import { START_UNREACHABLE_MESSAGE, type LifecyclePhase } from "./lifecycle";
import { startRefusedMessage } from "../../live/lifecycle/sessionLifecycle";
import { LivePanel, liveBanner, type LiveView } from "./LivePanel";
import { SessionWorkspace, type SessionWorkspaceProps } from "./SessionWorkspace";
import {
  fakeController,
  fakeWorkspaceHost,
  fakeWorkspaceServices,
  setPhase,
} from "../../../testing/fakeWorkspaceServices";

afterEach(() => {
  vi.useRealTimers();
});

describe("presentation rules", () => {
  it.each([
    [0, "00:00:00"],
    [3_599_999, "00:59:59"],
    [3_600_000, "01:00:00"],
    [360_000_000, "100:00:00"],
  ])("formatElapsed(%i) is %s", (ms, text) => {
    expect(formatElapsed(ms)).toBe(text);
  });

  it.each([
    ["excellent", "live"],
    ["good", "live"],
    ["fair", "warn"],
    ["poor", "danger"],
    [null, "idle"],
  ])("latency %s shows %s", (quality, state) => {
    expect(latencyDotState(quality)).toBe(state);
  });

  it.each([
    [{ silenceDetected: true, isEndingSoon: true, isSessionTerminated: true }, "livePanel.silenceDetected"],
    [{ silenceDetected: false, isEndingSoon: true, isSessionTerminated: true }, "livePanel.endingSoon"],
    [{ silenceDetected: false, isEndingSoon: false, isSessionTerminated: true }, "livePanel.terminated"],
    [{ silenceDetected: false, isEndingSoon: false, isSessionTerminated: false }, undefined],
  ])("banner of %j", (flags, key) => {
    expect(liveBanner(flags)?.key).toBe(key);
  });

  it.each([
    ["https://app.example/", "abc", "br", "https://app.example/join/abc?region=BR"],
    ["https://app.example//", "abc", "br", "https://app.example//join/abc?region=BR"],
    ["https://app.example", "abc", "   ", "https://app.example/join/abc"],
    [undefined, "a/b c", "us", "/join/a%2Fb%20c?region=US"],
  ])("buildJoinUrl(%s, %s, %s)", (frontend, id, country, link) => {
    expect(buildJoinUrl(frontend, id, country)).toBe(link);
  });

  it.each([
    [0, "Waiting"],
    [undefined, "Waiting"],
    [null, "Waiting"],
    [15, "Waiting (15s)"],
  ])("takeover text for %s", (seconds, text) => {
    expect(takeoverText("Waiting", seconds)).toBe(text);
  });
});

describe("LivePanel", () => {
  const viewer = {
    cognitoUsername: "u-1",
    name: "",
    selectedLanguage: "fr",
    selectedLanguageName: "French",
    selectedLanguageFlag: "🇫🇷",
    connectionStatus: "ACTIVE",
    latencyMs: 42,
  };
  const live = (over: Partial<LiveView> = {}): LiveView =>
    observable({
      elapsedMs: 61_000,
      latencyQuality: "good",
      silenceDetected: false,
      isEndingSoon: false,
      isSessionTerminated: false,
      audienceUsers: [viewer],
      ...over,
    });

  it("lists an unnamed viewer as Unknown and disconnects it by user name after confirming", () => {
    const forceDisconnectUser = vi.fn(async () => true);
    render(<LivePanel live={live()} forceDisconnectUser={forceDisconnectUser} />);
    const row = screen.getByRole("row", { name: /Unknown/ });
    expect(within(row).getByText("42ms")).toBeTruthy();
    expect(screen.getByText("00:01:01")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Disconnect u-1" }));
    const dialog = screen.getByRole("dialog");
    expect(dialog.textContent).toContain("u-1 will be removed");
    expect(document.activeElement?.textContent).toBe("Cancel");
    fireEvent.click(within(dialog).getByRole("button", { name: "Disconnect" }));
    expect(forceDisconnectUser).toHaveBeenCalledWith("u-1");
    expect(screen.queryByRole("dialog")).toBeNull();
  });

  it("shows the empty state without viewers, and only the silence banner with two flags", () => {
    render(
      <LivePanel
        live={live({ audienceUsers: [], silenceDetected: true, isEndingSoon: true })}
        forceDisconnectUser={vi.fn()}
      />,
    );
    expect(screen.getByText("No viewers yet")).toBeTruthy();
    expect(screen.getAllByRole("alert").map((alert) => alert.textContent)).toEqual(["Silence detected"]);
  });
});

describe("ShareSessionDialog", () => {
  it("downloads the QR as session-<id>-qr.png and copies the link", () => {
    const downloadFile = vi.fn();
    const copyToClipboard = vi.fn(async () => undefined);
    const { rerender } = render(
      <ShareSessionDialog
        sessionId="abc"
        joinUrl="https://x/join/abc"
        qrDataUrl={null}
        onClose={vi.fn()}
        copyToClipboard={copyToClipboard}
        downloadFile={downloadFile}
      />,
    );
    expect(screen.queryByTestId("share-session-qr")).toBeNull();
    rerender(
      <ShareSessionDialog
        sessionId="abc"
        joinUrl="https://x/join/abc"
        qrDataUrl="data:image/png;base64,AA"
        onClose={vi.fn()}
        copyToClipboard={copyToClipboard}
        downloadFile={downloadFile}
      />,
    );
    fireEvent.click(screen.getByRole("button", { name: "Download join QR code" }));
    expect(downloadFile).toHaveBeenCalledWith("data:image/png;base64,AA", "session-abc-qr.png");
    fireEvent.click(screen.getByRole("button", { name: "Copy join link" }));
    expect(copyToClipboard).toHaveBeenCalledWith("https://x/join/abc");
  });
});

describe("SessionWorkspace", () => {
  function workspace(over: Partial<SessionWorkspaceProps> = {}) {
    const props: SessionWorkspaceProps = {
      host: fakeWorkspaceHost(),
      session: observable({ connectionId: "c-1", currentConnectionId: null, heartbeatFailing: false }),
      sessionId: "s1",
      onBack: vi.fn(),
      services: fakeWorkspaceServices(),
      live: observable({
        elapsedMs: 0,
        latencyQuality: null,
        silenceDetected: false,
        isEndingSoon: false,
        isSessionTerminated: false,
        audienceUsers: [],
      }),
      generateQr: vi.fn(async () => "data:image/png;base64,QR"),
      forceDisconnectUser: vi.fn(async () => true),
      orchestrator: { addOverlay: vi.fn(), removeOverlay: vi.fn(), teardownSession: vi.fn(async () => undefined) },
      ...over,
    };
    const view = render(<SessionWorkspace {...props} />);
    return { props, ...view };
  }
  const actions = () =>
    within(screen.getByRole("toolbar", { name: "Session controls" }))
      .getAllByRole("button")
      .map((button) => `${button.textContent}${(button as HTMLButtonElement).disabled ? " (off)" : ""}`);

  it.each<[LifecyclePhase, boolean, string[]]>([
    ["idle", false, ["Start Session", "End session"]],
    ["idle", true, ["Start Session", "Exit hosting", "End session"]],
    ["starting", true, ["Exit hosting", "End session"]],
    ["live", true, ["Stop recording", "Exit hosting", "End session"]],
    ["audio-failed", false, ["Start Session", "Retry audio", "End session"]],
    ["release-unconfirmed", true, ["Try again", "Exit hosting", "End session"]],
    ["ending", true, ["Ending… (off)"]],
    ["ended", false, ["Back to sessions"]],
  ])("phase %s (owning %s) offers %j", async (phase, owning, buttons) => {
    workspace({ lifecycle: fakeController(phase, owning) });
    await act(async () => undefined);
    expect(actions()).toEqual(buttons);
    expect((screen.getByRole("button", { name: "Back" }) as HTMLButtonElement).disabled).toBe(owning);
  });

  it("without a controller shows Ready, the waiting detail and no actions; an unknown session shows its id", async () => {
    workspace({ host: fakeWorkspaceHost([]) });
    await act(async () => undefined);
    expect(screen.getByText("Ready")).toBeTruthy();
    expect(screen.getByText("Waiting for lifecycle controller")).toBeTruthy();
    expect(screen.queryByRole("toolbar", { name: "Session controls" })).toBeNull();
    expect(screen.getByRole("heading", { level: 2, name: /Session: s1/ })).toBeTruthy();
  });

  it("names a session no list holds, and shows its status, as the service has them", async () => {
    const api = {
      ...fakeHostGateway().gateway,
      fetchSessionInfo: vi.fn(async (sessionId: string) => ({
        sessionId,
        sessionName: "Harbour vespers",
        sessionStatus: "ACTIVE",
        venue: { venueId: "v1" },
      })),
    };
    const host = new HostStore({ api, live: { applySessionStart: () => undefined } });
    workspace({ host, lifecycle: fakeController("live", true) });
    expect(await screen.findByRole("heading", { level: 2, name: /Session: Harbour vespers/ })).toBeTruthy();
    expect(within(screen.getByRole("toolbar", { name: "Session workspace toolbar" })).getByText("Active")).toBeTruthy();
    expect(api.fetchSessionInfo).toHaveBeenCalledTimes(1);
  });

  it("says in the host's language that the microphone was lost, with the retry", async () => {
    const controller = fakeController("audio-failed", true);
    runInAction(() => (controller.status.detail = MICROPHONE_LOST_MESSAGE));
    await act(async () => void (await i18n.changeLanguage("de")));
    try {
      workspace({ lifecycle: controller });
      await act(async () => undefined);
      expect(
        screen.getByText(
          "Mikrofon verloren — schließen Sie ein Mikrofon an und wählen Sie dann „Audio erneut versuchen“",
        ),
      ).toBeTruthy();
      expect(screen.getByRole("button", { name: "Audio erneut versuchen" })).toBeTruthy();
    } finally {
      await act(async () => void (await i18n.changeLanguage("en")));
    }
  });

  it("says beside the lost audio that it retries by itself, and when it tries next", async () => {
    vi.useFakeTimers();
    const controller = fakeController("audio-failed", true);
    runInAction(() => {
      controller.status.detail = "Audio connection lost";
      controller.audioAutoRetry = { kind: "waiting", at: Date.now() + 20_000 };
    });
    workspace({ lifecycle: controller });
    await act(async () => undefined);
    const status = () => screen.getByText("Audio disconnected").parentElement!.textContent;
    expect(status()).toContain("Retrying by itself in 20 s");
    expect(screen.getByText("Audio connection lost")).toBeTruthy();
    await act(async () => vi.advanceTimersByTime(5_000));
    expect(status()).toContain("Retrying by itself in 15 s");
    act(() => runInAction(() => (controller.audioAutoRetry = { kind: "trying" })));
    expect(status()).toContain("Retrying by itself now…");
    act(() => setPhase(controller, "live"));
    expect(screen.queryByText(/Retrying by itself/)).toBeNull();
  });

  it("says only that a microphone brings the audio back while its retry waits for one", async () => {
    vi.useFakeTimers();
    const controller = fakeController("audio-failed", true);
    runInAction(() => {
      controller.status.detail = MICROPHONE_LOST_MESSAGE;
      controller.audioAutoRetry = { kind: "waiting", at: Date.now() + 3_000 };
    });
    workspace({ lifecycle: controller });
    await act(async () => undefined);
    const panel = screen.getByTestId("session-workspace-live").textContent;
    expect(panel).toContain("Microphone lost — connect a microphone and the audio comes back by itself");
    expect(panel).not.toMatch(/Retrying by itself|then Retry audio/);
  });

  it("names in the host's language what the service answered to a start that failed", async () => {
    const controller = fakeController("idle");
    runInAction(() => (controller.status.detail = startRefusedMessage("HTTP 500")));
    await act(async () => void (await i18n.changeLanguage("de")));
    try {
      workspace({ lifecycle: controller });
      await act(async () => undefined);
      const panel = screen.getByTestId("session-workspace-live").textContent;
      expect(panel).toContain("Start fehlgeschlagen: Der Dienst antwortete „\u2068HTTP 500\u2069“.");
    } finally {
      await act(async () => void (await i18n.changeLanguage("en")));
    }
  });

  it("shows a start that could not reach the service as a failed start with Start Session, ended by leaving", async () => {
    const controller = fakeController("idle");
    runInAction(() => (controller.status.detail = START_UNREACHABLE_MESSAGE));
    const { unmount } = workspace({ lifecycle: controller });
    await act(async () => undefined);
    expect(screen.getByText(START_UNREACHABLE_MESSAGE)).toBeTruthy();
    expect(actions()).toEqual(["Start Session", "End session"]);
    expect(controller.cancelPendingStart).not.toHaveBeenCalled();
    unmount();
    expect(controller.cancelPendingStart).toHaveBeenCalledTimes(1);
  });

  it("resumes a claimed take-over once, through the claim, and never from the list", async () => {
    const claimed = new Set<string>();
    const claimAutoResume = (id: string) => (claimed.has(id) ? false : (claimed.add(id), true));
    const controller = fakeController("idle");
    const { unmount } = workspace({ lifecycle: controller, takeoverOutcome: "claimed", claimAutoResume });
    await act(async () => undefined);
    act(() => setPhase(controller, "starting"));
    act(() => setPhase(controller, "idle"));
    await act(async () => undefined);
    unmount();
    workspace({ lifecycle: controller, takeoverOutcome: "claimed", claimAutoResume });
    await act(async () => undefined);
    expect(controller.resumeActiveSession).toHaveBeenCalledTimes(1);
    expect(controller.resumeActiveSession).toHaveBeenCalledWith("s1", "c-1");

    const fromList = fakeController("idle");
    workspace({ lifecycle: fromList });
    await act(async () => undefined);
    expect(fromList.resumeActiveSession).not.toHaveBeenCalled();
  });

  it("resumes a session taken back after this computer was displaced, whose controller had ended", async () => {
    const displaced = fakeController("ended");
    workspace({ lifecycle: displaced, takeoverOutcome: "claimed", claimAutoResume: () => true });
    await act(async () => undefined);
    expect(displaced.resumeActiveSession).toHaveBeenCalledTimes(1);
  });

  it("returns to the lists 3 s after the end, and not when the phase moves on first", async () => {
    vi.useFakeTimers();
    const controller = fakeController("ended");
    const { props } = workspace({ lifecycle: controller });
    await act(async () => vi.advanceTimersByTime(2_999));
    expect(props.onBack).not.toHaveBeenCalled();
    await act(async () => vi.advanceTimersByTime(1));
    expect(props.onBack).toHaveBeenCalledTimes(1);

    const other = fakeController("ended");
    const second = workspace({ lifecycle: other });
    await act(async () => vi.advanceTimersByTime(1_000));
    act(() => setPhase(other, "idle"));
    await act(async () => vi.advanceTimersByTime(5_000));
    expect(second.props.onBack).not.toHaveBeenCalled();
  });

  it.each([
    { name: "owned, released", owning: true, releases: true, teardown: true },
    { name: "owned, still held", owning: true, releases: false, teardown: false },
    { name: "not owned", owning: false, releases: false, teardown: false },
  ])("End session: $name", async ({ owning, releases, teardown }) => {
    const controller = fakeController("live", owning);
    vi.mocked(controller.endSession).mockImplementation(async () => {
      if (releases) runInAction(() => (controller.hasHostOwnership = false));
      return null;
    });
    const { props } = workspace({ lifecycle: controller });
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "End session" })));
    expect(controller.endSession).toHaveBeenCalled();
    expect(vi.mocked(props.orchestrator!.teardownSession).mock.calls.length > 0).toBe(teardown);
  });

  it("shares the join link with its QR image", async () => {
    workspace();
    await act(async () => undefined);
    fireEvent.click(screen.getByRole("button", { name: "Share session" }));
    const dialog = within(screen.getByRole("dialog"));
    expect(dialog.getByText("https://app.example/join/s1?region=BR")).toBeTruthy();
    expect(dialog.getByRole("img", { name: "Join QR code" }).getAttribute("src")).toBe("data:image/png;base64,QR");
  });

  it("edits through runSessionEdit with the loaded context and shows the result texts", async () => {
    const context = {
      sessionId: "s1",
      connectionId: "c-1",
      sessionStatus: "ACTIVE",
      wasRecording: true,
      inputLanguage: "de",
      endpointDelayMs: 1500,
      wifiNetworkName: "Hall",
    };
    const runSessionEdit = vi.fn();
    const services = fakeWorkspaceServices({ fetchSessionEditContext: vi.fn(async () => context), runSessionEdit });
    workspace({
      services,
      availableLanguages: [
        { code: "en", name: "English" },
        { code: "de", name: "German" },
      ],
    });
    await act(async () => undefined);
    expect((screen.getByLabelText("Wi-Fi name") as HTMLInputElement).value).toBe("Hall");
    for (const [reason, text] of [
      ["busy", "Another change is still being saved."],
      ["terminated", "This session has ended"],
      ["failed", "We couldn't save your changes."],
    ]) {
      runSessionEdit.mockResolvedValueOnce({ ok: false, reason });
      await act(async () => fireEvent.click(screen.getByRole("button", { name: "Save language" })));
      expect(screen.getByRole("alert").textContent).toContain(text);
    }
    expect(runSessionEdit).toHaveBeenLastCalledWith(context, { kind: "language", inputLanguage: "de" });
    runSessionEdit.mockRejectedValueOnce(new Error("boom"));
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Save delay" })));
    expect(screen.getByRole("alert").textContent).toContain("We couldn't save your changes.");
    runSessionEdit.mockResolvedValueOnce({ ok: true });
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Save delay" })));
    expect(screen.queryByRole("alert")).toBeNull();
  });

  it("Enter in a live-edit form while a save runs sends nothing", async () => {
    let finish: (value: { ok: true }) => void = () => undefined;
    const runSessionEdit = vi.fn(() => new Promise<{ ok: true }>((resolve) => (finish = resolve)));
    workspace({ services: fakeWorkspaceServices({ runSessionEdit }) });
    await act(async () => undefined);
    const name = screen.getByLabelText("Wi-Fi password");
    await act(async () => fireEvent.keyDown(name, { key: "Enter" }));
    expect(runSessionEdit).toHaveBeenCalledTimes(1);
    await act(async () => fireEvent.keyDown(name, { key: "Enter" }));
    expect(runSessionEdit).toHaveBeenCalledTimes(1);
    await act(async () => finish({ ok: true }));
  });
});
