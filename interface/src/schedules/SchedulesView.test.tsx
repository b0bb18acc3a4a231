import { fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { HostStore } from "../live/host/hostStore";
import { OverlayLayoutStore } from "../overlay/layouts/overlayLayoutStore";
import { fakeHostGateway, venue } from "../../testing/fakeHostGateway";
import "../../testing/componentTestSetup";
import { ScheduleStore } from "./scheduleStore";
import { sessionDeadlineStore } from "./sessionDeadlineStore";
import { alerts } from "../service/alertsStore";
import { SchedulesView, type SchedulesViewProps } from "./SchedulesView";
import { splitTemplateTokens } from "./TemplateTextInput";
import { BERLIN, schedule, scope } from "../../testing/scheduleFixtures";

process.env.TZ = BERLIN;

const mic = { deviceId: "mic-1", kind: "audioinput", label: "USB", groupId: "g" };

async function setUp(props: Partial<SchedulesViewProps> = {}) {
  const fake = fakeHostGateway();
  fake.gateway.getMyHostVenues.mockResolvedValue([
    venue("v1", { venueName: "Main Hall", wifiPassword: "pw", wifiNetworkName: "Hall" }),
  ]);
  const host = new HostStore({ api: fake.gateway, live: { applySessionStart: () => undefined } });
  await host.fetchMyVenues();
  const schedules = new ScheduleStore({ storage: null });
  const onCreated = vi.fn();
  render(
    <SchedulesView
      host={host}
      {...scope}
      schedules={schedules}
      layouts={new OverlayLayoutStore()}
      onCreated={onCreated}
      enumerateDevices={async () => [mic]}
      {...props}
    />,
  );
  await screen.findByRole("option", { name: "English" });
  return { ...fake, host, schedules, onCreated };
}

const select = (name: string) => screen.getByRole("combobox", { name }) as HTMLSelectElement;
const save = () => fireEvent.click(screen.getByRole("button", { name: "Save schedule" }));

beforeEach(() => localStorage.clear());

// Rendering the whole form is heavy on a busy machine.
describe("SchedulesView: saving", { timeout: 30_000 }, () => {
  it("saves a schedule of the form in the web view's zone, without the Wi-Fi password", async () => {
    const { schedules } = await setUp();
    fireEvent.change(select("Source language"), { target: { value: "en" } });
    fireEvent.change(select("Weekday"), { target: { value: "TUE" } });
    fireEvent.change(screen.getByLabelText("End time"), { target: { value: "12:30" } });
    save();
    expect(schedules.records).toHaveLength(1);
    expect(schedules.records[0]).toMatchObject({
      ...scope,
      name: "{day} {date}",
      nameTemplate: "{day} {date}",
      venueId: "v1",
      weekday: "TUE",
      hour: 10,
      minute: 0,
      endHour: 12,
      endMinute: 30,
      timeZone: BERLIN,
      enabled: true,
      autoStart: true,
      draft: { inputLanguage: "en", wifiPassword: "" },
    });
    expect(select("Weekday").value).toBe("TUE");
  });

  it("shows the draft check's text and saves nothing", async () => {
    const { schedules } = await setUp();
    save();
    expect(screen.getByRole("alert").textContent).toBe("Choose a source language");
    expect(schedules.records).toEqual([]);
  });

  it("cannot save without a user id", async () => {
    await setUp({ userId: "" });
    expect((screen.getByRole("button", { name: "Save schedule" }) as HTMLButtonElement).disabled).toBe(true);
  });

  it("lists Sunday to Saturday by name in the interface language", async () => {
    await setUp();
    expect([...select("Weekday").options].map((option) => option.textContent)).toEqual([
      "Sunday",
      "Monday",
      "Tuesday",
      "Wednesday",
      "Thursday",
      "Friday",
      "Saturday",
    ]);
  });
});

describe("SchedulesView: the list", { timeout: 30_000 }, () => {
  it("'Create session now' creates the session and records a run, but marks nothing, sets no deadline and pushes no alert", async () => {
    const { schedules, creates, onCreated } = await setUp();
    schedules.upsert(schedule({ endHour: 23, endMinute: 0 }));
    fireEvent.click(await screen.findByRole("button", { name: "Create session now" }));
    await waitFor(() => expect(creates).toHaveLength(1));
    creates[0].resolve({ sessionId: "new-1", sessionName: creates[0].input.sessionName, venueId: "v1" });
    await waitFor(() => expect(onCreated).toHaveBeenCalledWith(expect.objectContaining({ sessionId: "new-1" })));
    const [record] = schedules.records;
    expect(record.lastFiredLocalDate).toBeUndefined();
    expect(record.runHistory).toEqual([expect.objectContaining({ outcome: "started", sessionId: "new-1" })]);
    expect(sessionDeadlineStore.deadlines).toEqual([]);
    expect(alerts.items).toEqual([]);
    expect(creates[0].input).toMatchObject({ wifiPassword: "pw" });
  });

  it("shows the reason of a firing that did not start, and the history newest first", async () => {
    const { schedules } = await setUp();
    schedules.upsert(
      schedule({ venueId: "", runHistory: [{ firedAt: Date.UTC(2025, 0, 1), outcome: "started", sessionId: "old" }] }),
    );
    fireEvent.click(await screen.findByRole("button", { name: "Create session now" }));
    await waitFor(() => expect(screen.getByRole("alert").textContent).toBe("Schedule has no venue"));
    fireEvent.click(screen.getByRole("button", { name: "Morning service" }));
    const items = within(screen.getByTestId("schedule-history-s1")).getAllByRole("listitem");
    expect(items.map((item) => item.textContent)).toEqual([
      expect.stringMatching(/^Error.*Schedule has no venue$/),
      expect.stringMatching(/^Created.*old$/),
    ]);
  });

  it("switches and removes a schedule", async () => {
    const { schedules } = await setUp();
    schedules.upsert(schedule());
    fireEvent.click(await screen.findByRole("switch", { name: "Enabled" }));
    expect(schedules.records[0].enabled).toBe(false);
    fireEvent.click(screen.getByRole("button", { name: "Remove" }));
    expect(schedules.records).toEqual([]);
    expect(screen.getByText("No local schedules yet.")).toBeTruthy();
  });
});

describe("splitTemplateTokens", () => {
  it.each([
    ["", [{ text: "", isToken: false }]],
    [
      "{day} at $Venue!",
      [
        { text: "{day}", isToken: true },
        { text: " at ", isToken: false },
        { text: "$Venue", isToken: true },
        { text: "!", isToken: false },
      ],
    ],
    [
      "{unknown}{1}",
      [
        { text: "{unknown}", isToken: true },
        { text: "{1}", isToken: false },
      ],
    ],
  ])("%j", (text, pieces) => {
    expect(splitTemplateTokens(text)).toEqual(pieces);
  });
});
