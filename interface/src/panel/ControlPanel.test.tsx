import { act, fireEvent, render, screen } from "@testing-library/react";
import { observable, runInAction } from "mobx";
import { describe, expect, it, vi } from "vitest";
import { ClockFormatStore } from "../clock/clockFormatStore";
import { leftToRight } from "../kernel/bidi";
import type { TakeoverOutcome } from "../live/heartbeat/connectionHeartbeatStore";
import type { HostingRecord } from "../live/lifecycle/hostingRecord";
import { HostStore } from "../live/host/hostStore";
import { AlertsStore } from "../service/alertsStore";
import { AuthStore } from "../service/authStore";
import type { IdentityGateway } from "../service/identity";
import type { ConnectionSignListener } from "../service/connectionSigns";
import { ProfileStore } from "../service/profileStore";
import { GetMyProfile } from "../service/graphqlDocuments";
import { rootFieldRequest } from "../service/graphqlOperation";
import { NO_ANSWER, REQUEST_LIMIT_MS } from "../service/requestLimit";
import { PANEL_LOAD } from "../kernel/backoff";
import type { RegionStore } from "../service/regionStore";
import { ControlPanel } from "./ControlPanel";
import type { ControlPanelServices } from "./controlPanelServices";
import { fakeHostGateway, venue } from "../../testing/fakeHostGateway";
import { SessionSelectionStore } from "./sessions/sessionSelection";
import { SessionPresetStore } from "./sessionForm/sessionPresetStore";
import "../../testing/componentTestSetup";
import { fakeObsServer } from "../../testing/fakeOverlayStores";
import { rootFakes } from "../../testing/fakeControlPanelServices";

type Fakes = ReturnType<typeof rootFakes>;

function services({
  signedIn = true,
  profile = { canHost: true, name: "Ana" } as object | Error,
  venues = [venue("v1")] as unknown,
} = {}) {
  const identity = {
    getCurrentUser: vi.fn(async () =>
      signedIn ? { userId: "sub-ana", username: "ana" } : Promise.reject(new Error("none")),
    ),
    signOut: vi.fn(async () => undefined),
  } as unknown as IdentityGateway;
  const auth = new AuthStore({ gateway: identity });
  const host = fakeHostGateway();
  if (venues instanceof Error) host.gateway.getMyHostVenues.mockRejectedValue(venues);
  else host.gateway.getMyHostVenues.mockResolvedValue(venues as never);
  let settingsRequested: () => void = () => undefined;
  const selection = new SessionSelectionStore();
  const fakes = rootFakes();
  const built: ControlPanelServices = {
    auth,
    profile: new ProfileStore({
      api: { getMyProfile: async () => (profile instanceof Error ? Promise.reject(profile) : (profile as never)) },
    }),
    host: new HostStore({ api: host.gateway, live: { applySessionStart: () => undefined } }),
    regions: {
      environment: "prod",
      currentRegionCode: "eu",
      currentRegion: { frontendUrl: "https://app.brevant.app", country: "br" },
      capabilities: { hostMonitorOutputs: true },
      availableRegions: [{ code: "eu", config: { name: "Europe" } }],
      changeRegion: vi.fn(),
    } as unknown as RegionStore,
    alerts: new AlertsStore(),
    clock: new ClockFormatStore(),
    presets: new SessionPresetStore(null),
    selection,
    obsServer: fakeObsServer({ localUrl: "" }),
    wakeLock: { isEnabled: false, status: "disabled", errorMessage: "", toggleEnabled: vi.fn() },
    onSettingsRequested: (callback) => {
      settingsRequested = callback;
      return () => undefined;
    },
    getVersion: async () => "0.1.0",
    windowApi: async () => null,
    ...fakes,
  };
  return { built, fakes, identity, host, requestSettings: () => act(() => settingsRequested()) };
}

async function start(options: Parameters<typeof services>[0] = {}) {
  const made = services(options);
  render(<ControlPanel services={made.built} />);
  expect(screen.getByText("Checking session…")).toBeTruthy();
  await act(() => made.built.auth.checkAuthenticated());
  return made;
}

describe("ControlPanel", { timeout: 30_000 }, () => {
  it("shows the sign-in screen when nobody is signed in", async () => {
    await start({ signedIn: false });
    expect(screen.getByRole("textbox", { name: "Email Address" })).toBeTruthy();
  });

  it("opens the sessions page for a host, settings on the tray's request, and the status strip without an address", async () => {
    const { requestSettings, host } = await start();
    await screen.findByRole("heading", { name: "Welcome back, Ana" });
    expect(host.gateway.getMyHostVenues).toHaveBeenCalledTimes(1);
    expect(screen.getByText(`OBS server: ${leftToRight("http://127.0.0.1:4984")}`)).toBeTruthy();
    requestSettings();
    expect(screen.getByRole("heading", { name: "Settings" })).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Back to sessions" }));
    fireEvent.click(screen.getByRole("button", { name: "Reports" }));
    expect(screen.getByRole("heading", { name: "Reports" })).toBeTruthy();
  });

  it.each([
    ["a failed profile load", { profile: new Error("Profile service unavailable") }, "Profile service unavailable"],
    ["a failed venue load", { venues: new Error("Venues unavailable") }, "Venues unavailable"],
    ["a load that brings no profile", { profile: null as unknown as object }, "Failed to fetch profile"],
  ])("shows the text of %s, that it tries again, and sign-out, not a gate", async (_name, options, text) => {
    await start(options);
    expect((await screen.findByRole("alert")).textContent).toBe(text);
    expect(screen.getByText("Trying again by itself. Sign out to use another account.")).toBeTruthy();
    expect(screen.queryByText("This app is for venue hosts")).toBeNull();
    expect(screen.getByRole("button", { name: "Sign out" })).toBeTruthy();
  });

  it.each([
    ["when another road hears the service answer", "back"],
    ["after the back-off's first wait", "wait"],
  ] as const)("makes a failed load again by itself %s, and opens the sessions page", async (_name, trigger) => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    try {
      const back = new Set<ConnectionSignListener>();
      const made = services({ profile: new Error("A network error has occurred.") });
      made.built.signs = { onBack: (listener) => (back.add(listener), () => back.delete(listener)) };
      render(<ControlPanel services={made.built} />);
      await act(() => made.built.auth.checkAuthenticated());
      expect((await screen.findByRole("alert")).textContent).toBe("A network error has occurred.");
      made.built.profile.api = { getMyProfile: async () => ({ canHost: true, name: "Ana" }) as never };
      if (trigger === "back") await act(async () => [...back].forEach((listener) => listener("beat")));
      else await act(() => vi.advanceTimersByTimeAsync(2_500));
      await screen.findByRole("heading", { name: "Welcome back, Ana" });
      expect(back.size).toBe(0);
    } finally {
      vi.useRealTimers();
    }
  });

  it("makes a profile load the service never answers again once the request's time limit has passed", async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    try {
      const unanswered = rootFieldRequest({
        request: () => new Promise(() => undefined),
        renewTokens: async () => false,
      });
      const made = services();
      made.built.profile.api = { getMyProfile: () => unanswered(GetMyProfile) as never };
      render(<ControlPanel services={made.built} />);
      await act(() => made.built.auth.checkAuthenticated());
      expect(screen.getByText("Checking session…")).toBeTruthy();
      await act(() => vi.advanceTimersByTimeAsync(REQUEST_LIMIT_MS));
      expect((await screen.findByRole("alert")).textContent).toBe(`GetMyProfile: ${NO_ANSWER}`);
      made.built.profile.api = { getMyProfile: async () => ({ canHost: true, name: "Ana" }) as never };
      await act(() => vi.advanceTimersByTimeAsync(PANEL_LOAD.maxMs));
      await screen.findByRole("heading", { name: "Welcome back, Ana" });
    } finally {
      vi.useRealTimers();
    }
  });

  it.each([
    [
      "a user who may not host, whatever the venues",
      { profile: { canHost: false }, venues: new Error("Venues unavailable") },
      `Ask your venue admin to add you as a host, or use the viewer app at ${leftToRight("https://app.brevant.app")}.`,
    ],
    ["a host without venues", { venues: [] }, "You don't have any venues assigned yet."],
  ])("stops %s at the gate, whose sign-out resets the stores", async (_name, options, text) => {
    const { built, identity } = await start(options);
    await screen.findByText(text);
    built.selection.select({ sessionId: "s1", sessionName: "A" });
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Sign out" })));
    expect(identity.signOut).toHaveBeenCalledTimes(1);
    expect(built.profile.profile).toBeNull();
    expect(built.selection.selectedSession).toBeNull();
    expect(screen.getByRole("textbox", { name: "Email Address" })).toBeTruthy();
  });

  it("keeps the window's buttons while the sign-in is checked and on the expiry notice, whose button signs out", async () => {
    // The window has no decorations of its own: without these it could be closed only from the tray.
    const windowButtons = () =>
      ["Minimize", "Maximize", "Close to tray"].map((name) => screen.queryByRole("button", { name }));
    const made = services();
    render(<ControlPanel services={made.built} />);
    expect(screen.getByText("Checking session…")).toBeTruthy();
    expect(windowButtons().every(Boolean)).toBe(true);
    await act(() => made.built.auth.checkAuthenticated());
    const { built, identity } = made;
    act(() => built.auth.markSessionExpired());
    expect(screen.getByRole("dialog", { name: "Session Expired" })).toBeTruthy();
    expect(windowButtons().every(Boolean)).toBe(true);
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Sign in again" })));
    expect(identity.signOut).toHaveBeenCalledTimes(1);
  });

  it("says that the captions are paused while a lost sign-in holds them, on the expiry notice and the sign-in screen", async () => {
    const made = services();
    const paused = observable.box(false);
    made.built.captionsPaused = () => paused.get();
    render(<ControlPanel services={made.built} />);
    await act(() => made.built.auth.checkAuthenticated());
    await screen.findByRole("heading", { name: "Welcome back, Ana" });
    const text = "Captions are paused until you sign in again: no new captions reach the outputs until then.";
    act(() => made.built.auth.markSessionExpired());
    expect(screen.queryByText(text)).toBeNull();
    act(() => paused.set(true));
    expect(screen.getByRole("status").textContent).toBe(text);
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Sign in again" })));
    expect(screen.getByRole("textbox", { name: "Email Address" })).toBeTruthy();
    expect(screen.getByRole("status").textContent).toBe(text);
    act(() => paused.set(false));
    expect(screen.queryByText(text)).toBeNull();
  });

  describe("a session this computer hosts that the page loaded anew cannot take up", () => {
    const harbour = { sessionId: "s9", connectionId: "c-died", sessionName: "Harbour vespers" };
    const stillLive = (name: string) => `The session “${name}” that this computer hosts is still live at the service.`;
    const resumesByItself =
      "This computer takes it up again by itself as soon as the service answers. If you quit instead, it stays open at the service until it times out.";

    async function reloaded(record: HostingRecord, options: Parameters<typeof services>[0]) {
      const made = services(options);
      const recorded = observable.box<HostingRecord | null>(record);
      made.built.recordedHosting = () => recorded.get();
      render(<ControlPanel services={made.built} />);
      await act(() => made.built.auth.checkAuthenticated());
      return { ...made, recorded };
    }

    it.each([
      ["by its name", harbour, "Harbour vespers"],
      ["by its id when no list named it", { sessionId: "s9", connectionId: "c-died" }, "s9"],
    ])(
      "is named %s beside the refusal, and after the sign-out, with what to do, until it is known not to be live",
      async (_how, record, name) => {
        const { recorded } = await reloaded(record, { profile: new Error("Unauthorized") });
        expect((await screen.findByRole("alert")).textContent).toBe("Unauthorized");
        const notice = () => screen.queryByRole("status")?.textContent ?? "";
        expect(notice()).toContain(stillLive(name));
        expect(notice()).toContain(resumesByItself);
        await act(async () => fireEvent.click(screen.getByRole("button", { name: "Sign out" })));
        expect(screen.getByRole("textbox", { name: "Email Address" })).toBeTruthy();
        expect(notice()).toContain(stillLive(name));
        expect(notice()).toContain(
          "Sign in again with the same account to take it up again. If you quit instead, it stays open at the service until it times out.",
        );
        act(() => recorded.set(null));
        expect(notice()).toBe("");
      },
    );

    it("says to the host still signed in, while the network is out, that it resumes by itself, and urges no sign-out", async () => {
      await reloaded(harbour, { profile: new Error("A network error has occurred.") });
      expect((await screen.findByRole("alert")).textContent).toBe("A network error has occurred.");
      const notice = screen.getByRole("status").textContent;
      expect(notice).toContain(resumesByItself);
      expect(notice).not.toContain("Sign in again");
      expect(screen.getByRole("button", { name: "Sign out" }).dataset.variant).toBe("secondary");
    });

    it("is named on the expiry notice, with what to do", async () => {
      const { built } = await reloaded(harbour, {});
      await screen.findByRole("heading", { name: "Welcome back, Ana" });
      act(() => built.auth.markSessionExpired());
      const notice = screen.getByRole("dialog", { name: "Session Expired" }).textContent;
      expect(notice).toContain(stillLive("Harbour vespers"));
      expect(notice).toContain("Sign in again with the same account to go on hosting it.");
    });

    it("is named to another account that signs in, as the session this computer stopped hosting", async () => {
      const made = services();
      let leave: (sessionName: string) => void = () => undefined;
      made.built.recoverHosting = (_open, leftForAnotherAccount) => {
        leave = leftForAnotherAccount;
        return () => undefined;
      };
      render(<ControlPanel services={made.built} />);
      await act(() => made.built.auth.checkAuthenticated());
      await screen.findByRole("heading", { name: "Welcome back, Ana" });
      act(() => leave("Harbour vespers"));
      expect(screen.getByRole("status").textContent).toContain(
        "You signed in with another account, so this computer stopped hosting Harbour vespers",
      );
    });

    it("is named when the host quits, with quit anyway and what it leaves, and no exit is sent first", async () => {
      const { fakes } = await reloaded(harbour, { profile: new Error("Unauthorized") });
      await screen.findByRole("alert");
      await act(async () => fakes.requestQuit());
      const dialog = screen.getByRole("dialog", { name: "Quit with live sessions?" });
      expect(dialog.textContent).toContain(
        "The session “Harbour vespers” that this computer hosts is still live at the service, but the app has not taken it up again. If you quit anyway, it stays open at the service until it times out.",
      );
      expect(fakes.quit.invoke).not.toHaveBeenCalledWith("exit_app", undefined);
      expect(screen.queryByRole("button", { name: "End sessions & quit" })).toBeNull();
      await act(async () => fireEvent.click(screen.getByRole("button", { name: "Quit anyway" })));
      expect(fakes.quit.invoke).toHaveBeenCalledWith("exit_app", undefined);
    });
  });

  describe("sessions, take-overs and the protected quit", () => {
    const sessions = [
      { sessionId: "s1", sessionName: "Sunday", sessionStatus: "ACTIVE", venueId: "v1" },
      { sessionId: "s2", sessionName: "Evening", sessionStatus: "ACTIVE", venueId: "v1" },
      { sessionId: "s3", sessionName: "Morning", sessionStatus: "CREATED", venueId: "v1" },
    ];
    async function signedIn() {
      const made = await start();
      await screen.findByRole("heading", { name: "Welcome back, Ana" });
      for (const reply of made.host.sessionReplies)
        await act(async () => reply.resolve({ sessions, hasMore: false } as never));
      return made;
    }
    const takeOverButton = (name: string) => screen.findByRole("button", { name: `Take over ${name}` });

    it.each([
      { kind: "not-found", notice: "Takeover result: not found", released: true },
      { kind: "cancelled", notice: "Takeover result: cancelled", released: true },
    ] as const)(
      "a take-over answered $kind shows its notice and undoes the subscription",
      async ({ kind, notice, released }) => {
        const { fakes } = await signedIn();
        fakes.heartbeat.waitForTakeover.mockResolvedValue({ kind, sessionId: "s1" });
        await act(async () => fireEvent.click(await takeOverButton("Sunday")));
        expect(fakes.bindForceDisconnect).toHaveBeenCalledWith("s1", "c-new");
        expect(fakes.heartbeat.initConnectionId.mock.invocationCallOrder[0]).toBeLessThan(
          fakes.bindForceDisconnect.mock.invocationCallOrder[0],
        );
        expect(screen.getByRole("status").textContent).toBe(notice);
        expect(fakes.releases[0].mock.calls.length > 0).toBe(released);
        expect(screen.queryByRole("dialog")).toBeNull();
      },
    );

    it.each([
      ["at once", (fakes: Fakes, refusal: Error) => fakes.heartbeat.waitForTakeover.mockRejectedValueOnce(refusal)],
      [
        "after a second ask",
        (fakes: Fakes, refusal: Error) => {
          fakes.heartbeat.waitForTakeover.mockResolvedValueOnce({
            kind: "force-disconnect-requested",
            waitSeconds: 15,
          });
          fakes.heartbeat.awaitTakeoverConfirmation.mockRejectedValueOnce(refusal);
        },
      ],
    ])("a take-over that fails %s shows the failure, undoes the subscription and opens nothing", async (_, fail) => {
      const { fakes } = await signedIn();
      fail(fakes, new Error("The service refused to hand session s1 to this computer"));
      await act(async () => fireEvent.click(await takeOverButton("Sunday")));
      expect(screen.getByRole("status").textContent).toBe("The service refused to hand session s1 to this computer");
      expect(fakes.releases[0]).toHaveBeenCalledTimes(1);
      expect(screen.queryByRole("dialog")).toBeNull();
      expect(screen.queryByTestId("session-workspace")).toBeNull();
    });

    it("a claimed take-over opens the workspace, keeps the subscription and resumes once", async () => {
      const { fakes } = await signedIn();
      fakes.heartbeat.waitForTakeover.mockResolvedValue({ kind: "claimed", sessionId: "s1" });
      await act(async () => fireEvent.click(await takeOverButton("Sunday")));
      expect(await screen.findByText("Takeover claimed")).toBeTruthy();
      expect(fakes.releases[0]).not.toHaveBeenCalled();
      expect(fakes.controllers.get("s1")!.resumeActiveSession).toHaveBeenCalledTimes(1);
    });

    it("a wait asked again keeps the dialog with its seconds; cancelling undoes the subscription", async () => {
      const { fakes } = await signedIn();
      fakes.heartbeat.waitForTakeover.mockResolvedValue({ kind: "force-disconnect-requested", waitSeconds: 15 });
      await act(async () => fireEvent.click(await takeOverButton("Sunday")));
      const dialog = screen.getByRole("dialog", { name: "Take over session" });
      expect(dialog.textContent).toContain("Waiting for confirmation from the other host (15s)");
      expect(fakes.releases[0]).not.toHaveBeenCalled();
      expect(fakes.heartbeat.waitForTakeover).toHaveBeenCalledTimes(1);
      await act(async () => fireEvent.click(screen.getByRole("button", { name: "Cancel" })));
      expect(fakes.heartbeat.cancelTakeover).toHaveBeenCalled();
      expect(fakes.releases[0]).toHaveBeenCalledTimes(1);
      expect(screen.getByRole("status").textContent).toBe("Takeover result: cancelled");
    });

    it("the dialog shows the announced seconds while the first wait is open; a confirmation after a second ask opens the workspace", async () => {
      const { fakes } = await signedIn();
      const first = new Promise<TakeoverOutcome>(() => undefined);
      fakes.heartbeat.waitForTakeover.mockReturnValueOnce(first);
      runInAction(() => (fakes.heartbeat.takeoverWaitSeconds = 15));
      await act(async () => fireEvent.click(await takeOverButton("Sunday")));
      expect(screen.getByRole("dialog", { name: "Take over session" }).textContent).toContain("(15s)");
      await act(async () => fireEvent.click(screen.getByRole("button", { name: "Cancel" })));
      runInAction(() => (fakes.heartbeat.takeoverWaitSeconds = null));

      fakes.heartbeat.waitForTakeover.mockResolvedValueOnce({ kind: "force-disconnect-requested", waitSeconds: 15 });
      let confirm: (outcome: TakeoverOutcome) => void = () => undefined;
      fakes.heartbeat.awaitTakeoverConfirmation.mockReturnValueOnce(new Promise((resolve) => (confirm = resolve)));
      await act(async () => fireEvent.click(await takeOverButton("Sunday")));
      expect(fakes.heartbeat.awaitTakeoverConfirmation).toHaveBeenCalledWith("s1", "c-new", 15);
      await act(async () => confirm({ kind: "claimed", sessionId: "s1" }));
      expect(await screen.findByText("Takeover claimed")).toBeTruthy();
      expect(fakes.releases[1]).not.toHaveBeenCalled();
      expect(fakes.heartbeat.waitForTakeover).toHaveBeenCalledTimes(2);
    });

    it("taking over while this computer hosts another session only says so; opening clears the notice", async () => {
      const { fakes } = await signedIn();
      const other = fakes.lifecycles.get("s2");
      runInAction(() => (other.hasHostOwnership = true));
      await act(async () => fireEvent.click(await takeOverButton("Sunday")));
      expect(screen.getByRole("status").textContent).toBe("This computer is already running another session");
      expect(fakes.bindForceDisconnect).not.toHaveBeenCalled();
      fireEvent.click(screen.getByRole("button", { name: "Open Morning" }));
      expect(await screen.findByTestId("session-workspace")).toBeTruthy();
      fireEvent.click(screen.getByRole("button", { name: "Back" }));
      expect(screen.queryByText("This computer is already running another session")).toBeNull();
    });

    it("a sign-in that ends while hosting keeps the session: the host signs in again and its workspace is back", async () => {
      const { built, fakes, identity } = await signedIn();
      fireEvent.click(await screen.findByRole("button", { name: "Open Morning" }));
      expect(await screen.findByTestId("session-workspace")).toBeTruthy();
      runInAction(() => (fakes.lifecycles.get("s3").hasHostOwnership = true));
      await act(async () => built.auth.markSessionExpired());
      const notice = screen.getByRole("dialog", { name: "Session Expired" });
      expect(notice.textContent).toContain("The session you are hosting stays live.");
      await act(async () => fireEvent.click(screen.getByRole("button", { name: "Sign in again" })));
      expect(identity.signOut).not.toHaveBeenCalled();
      expect(screen.getByRole("textbox", { name: "Email Address" })).toBeTruthy();
      expect(built.selection.selectedSession?.sessionId).toBe("s3");
      await act(() => built.auth.checkAuthenticated());
      expect(await screen.findByTestId("session-workspace")).toBeTruthy();
      expect(fakes.lifecycles.get("s3").endSession).not.toHaveBeenCalled();
      expect(fakes.lifecycles.get("s3").leaveForAnotherAccount).not.toHaveBeenCalled();
    });

    it("another account signing in after the sign-in ended while hosting lets the session go and shows its own", async () => {
      const { built, fakes, identity, host } = await signedIn();
      fireEvent.click(await screen.findByRole("button", { name: "Open Morning" }));
      expect(await screen.findByTestId("session-workspace")).toBeTruthy();
      const hosted = fakes.lifecycles.get("s3");
      runInAction(() => (hosted.hasHostOwnership = true));
      await act(async () => built.auth.markSessionExpired());
      await act(async () => fireEvent.click(screen.getByRole("button", { name: "Sign in again" })));

      vi.mocked(identity.getCurrentUser).mockResolvedValue({ userId: "sub-bo", username: "bo" });
      runInAction(() => (built.profile.api = { getMyProfile: async () => ({ canHost: true, name: "Bo" }) as never }));
      const listsBefore = host.sessionReplies.length;
      await act(() => built.auth.checkAuthenticated());
      expect(await screen.findByRole("heading", { name: "Welcome back, Bo" })).toBeTruthy();
      expect(screen.queryByTestId("session-workspace")).toBeNull();
      expect(built.selection.selectedSession).toBeNull();
      expect(hosted.leaveForAnotherAccount).toHaveBeenCalledTimes(1);
      for (const serviceCall of [hosted.endSession, hosted.exitSession, hosted.stopRecording])
        expect(serviceCall).not.toHaveBeenCalled();
      expect(fakes.orchestration.teardownSession).toHaveBeenCalledWith("s3", { atService: false });
      expect(screen.getByRole("status").textContent).toBe(
        "You signed in with another account, so this computer stopped hosting Morning: its audio and captions " +
          "no longer go from here. The session stays open at the service until it times out, unless the account " +
          "that hosts it ends it sooner.",
      );

      const bosSessions = [{ sessionId: "s7", sessionName: "Vespers", sessionStatus: "CREATED", venueId: "v1" }];
      for (const reply of host.sessionReplies.slice(listsBefore))
        await act(async () => reply.resolve({ sessions: bosSessions, hasMore: false } as never));
      expect(await screen.findByRole("button", { name: "Open Vespers" })).toBeTruthy();
      expect(screen.queryByRole("button", { name: "Open Morning" })).toBeNull();
    });

    it("a hosting taken up again before any list named it shows the session's name in the chip, not its id", async () => {
      const made = services();
      let reopen: (sessionId: string) => void = () => undefined;
      made.built.recoverHosting = (openSession) => {
        reopen = openSession;
        return () => undefined;
      };
      Object.assign(made.host.gateway, {
        fetchSessionInfo: vi.fn(async (sessionId: string) => ({ sessionId, sessionName: "Harbour vespers" })),
      });
      render(<ControlPanel services={made.built} />);
      await act(() => made.built.auth.checkAuthenticated());
      await screen.findByRole("heading", { name: "Welcome back, Ana" });
      act(() => reopen("s9"));
      expect(await screen.findByRole("heading", { level: 2, name: /Session: Harbour vespers/ })).toBeTruthy();
      const chip = document.querySelector(".app-shell-session-chip");
      expect(chip?.textContent).toContain("Session Harbour vespers (loaded)");
      expect(made.built.selection.selectedSession).toMatchObject({ sessionId: "s9", sessionName: "Harbour vespers" });
    });

    it("quit with two hosted sessions asks with a count of 2; without any it exits once", async () => {
      const { fakes } = await signedIn();
      await act(async () => fakes.requestQuit());
      expect(fakes.quit.invoke).toHaveBeenCalledWith("exit_app", undefined);
      expect(screen.queryByRole("dialog")).toBeNull();
      for (const id of ["s1", "s2"]) runInAction(() => (fakes.lifecycles.get(id).hasHostOwnership = true));
      await act(async () => fakes.requestQuit());
      expect(screen.getByRole("dialog", { name: "Quit with live sessions?" }).textContent).toContain(
        "2 session(s) are live.",
      );
      expect(fakes.quit.invoke).toHaveBeenCalledTimes(1);
    });
  });
});
