import { act, fireEvent, render, screen } from "@testing-library/react";
import { makeAutoObservable, runInAction } from "mobx";
import { describe, expect, it, vi } from "vitest";
import { leftToRight } from "../../kernel/bidi";
import { i18n } from "../../../testing/componentTestSetup";
import { SettingsView, type KeepScreenOnStatus } from "./SettingsView";

function stores({ failLanMode = false, wakeStatus = "disabled" as KeepScreenOnStatus } = {}) {
  const obsServer = makeAutoObservable({
    lanMode: false,
    localUrl: "",
    lanUrl: null as string | null,
    error: "",
    async setLanMode(enabled: boolean) {
      if (failLanMode) this.error = "obs_set_lan_mode: address in use";
      else this.lanMode = enabled;
    },
  });
  const alerts = makeAutoObservable({
    items: [{ id: "a1", message: "Audio reconnecting", createdAt: 1 }],
    dismiss(id: string) {
      this.items = this.items.filter((item) => item.id !== id);
    },
  });
  const wakeLock = makeAutoObservable({
    isEnabled: false,
    status: wakeStatus,
    errorMessage: "",
    async toggleEnabled() {
      this.isEnabled = !this.isEnabled;
      this.status = "error";
      this.errorMessage = "SetThreadExecutionState failed";
    },
  });
  return { obsServer, alerts, wakeLock };
}

describe("SettingsView", () => {
  it("shows the server line as — before the server answered, and the store's error after a failed LAN change", async () => {
    const { obsServer, alerts, wakeLock } = stores({ failLanMode: true });
    render(
      <SettingsView
        obsServer={obsServer}
        alerts={alerts}
        wakeLock={wakeLock}
        getVersion={() => new Promise(() => undefined)}
      />,
    );
    expect(screen.getByText(`OBS server: ${leftToRight("—")}`)).toBeTruthy();
    fireEvent.click(screen.getByRole("switch", { name: "LAN mode" }));
    expect(await screen.findByRole("alert")).toHaveProperty("textContent", "obs_set_lan_mode: address in use");
    expect(screen.getByRole("switch", { name: "LAN mode" })).toHaveProperty("checked", false);
    act(() => runInAction(() => (obsServer.localUrl = "http://127.0.0.1:4984")));
    expect(screen.getByText(`OBS server: ${leftToRight("http://127.0.0.1:4984")}`)).toBeTruthy();
  });

  it.each([
    ["en", "Ports 4984 and 4985 are in use by another program, so OBS and vMix cannot load the captions."],
    ["de", "Die Ports 4984 und 4985 werden von einem anderen Programm belegt"],
  ])("says in %s that another program holds the server's ports, and what to do", async (language, text) => {
    const { obsServer, alerts, wakeLock } = stores();
    obsServer.error = "OBS server could not start: ports 4984 and 4985 are in use by another program";
    await act(async () => void (await i18n.changeLanguage(language)));
    try {
      render(
        <SettingsView
          obsServer={obsServer}
          alerts={alerts}
          wakeLock={wakeLock}
          getVersion={() => Promise.reject("no")}
        />,
      );
      expect(screen.getByRole("alert").textContent).toContain(text);
      expect(screen.queryByText(/could not start/)).toBeNull();
    } finally {
      await act(async () => void (await i18n.changeLanguage("en")));
    }
  });

  it("brings the empty alerts line back after the last alert is dismissed", () => {
    const { obsServer, alerts, wakeLock } = stores();
    render(
      <SettingsView
        obsServer={obsServer}
        alerts={alerts}
        wakeLock={wakeLock}
        getVersion={() => Promise.reject("no")}
      />,
    );
    expect(screen.getByText("Audio reconnecting")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Dismiss" }));
    expect(screen.getByText("Connection and session alerts appear here when something needs attention.")).toBeTruthy();
    expect(screen.queryByText("About")).toBeNull();
  });

  it("keeps the switch on with the error caption when the wake lock fails, and disables it when unsupported", async () => {
    const { obsServer, alerts, wakeLock } = stores();
    const view = render(
      <SettingsView obsServer={obsServer} alerts={alerts} wakeLock={wakeLock} getVersion={async () => "0.1.0"} />,
    );
    expect(await screen.findByText("Version 0.1.0")).toBeTruthy();
    fireEvent.click(screen.getByRole("switch", { name: "Keep this computer's screen on" }));
    await screen.findByText("Couldn't keep the screen on: SetThreadExecutionState failed");
    expect(screen.getByRole("switch", { name: "Keep this computer's screen on" })).toHaveProperty("checked", true);
    view.unmount();
    const unsupported = stores({ wakeStatus: "unsupported" });
    render(<SettingsView {...unsupported} getVersion={async () => "0.1.0"} />);
    expect(screen.getByRole("switch", { name: "Keep this computer's screen on" })).toHaveProperty("disabled", true);
    expect(screen.getByText("Not supported on this build.")).toBeTruthy();
  });

  it("offers the back action the root passes", () => {
    const onBack = vi.fn();
    render(<SettingsView {...stores()} getVersion={async () => "0.1.0"} onBack={onBack} />);
    fireEvent.click(screen.getByRole("button", { name: "Back to sessions" }));
    expect(onBack).toHaveBeenCalledTimes(1);
  });
});
