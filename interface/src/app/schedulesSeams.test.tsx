// The schedules as the control panel root plugs them in.
import { act, render } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { HostStore } from "../live/host/hostStore";
import { createSessionDeadline } from "../schedules/sessionDeadline";
import { sessionDeadlineStore } from "../schedules/sessionDeadlineStore";
import { fakeHostGateway } from "../../testing/fakeHostGateway";
import "../../testing/componentTestSetup";
import { OverlayLayoutStore } from "../overlay/layouts/overlayLayoutStore";
import { OverlayOrchestrationHolder } from "../overlay/model/overlayOrchestration";
import { createSchedulesSeams } from "./schedulesSeams";

// Rendering the panels is heavy on a busy machine; a test that fails never leaves its fake clock behind.
afterEach(() => vi.useRealTimers());

const scope = { environment: "prod", region: "eu", userId: "host-1" };

describe("the root's alarm groups", { timeout: 30_000 }, () => {
  it("close a due session with the connection id the root gives, on the in-page timer outside the shell", async () => {
    const fake = fakeHostGateway();
    fake.gateway.endSession.mockResolvedValue({ sessionId: "due-1", sessionStatus: "TERMINATED" });
    const host = new HostStore({ api: fake.gateway, live: { applySessionStart: () => undefined } });
    sessionDeadlineStore.track(
      createSessionDeadline({ sessionId: "due-1", sessionName: "Late" }, scope, Date.now() - 1000),
    );
    const { AlarmGroups } = createSchedulesSeams({
      layouts: new OverlayLayoutStore(),
      orchestration: new OverlayOrchestrationHolder(),
    });
    const view = render(
      <AlarmGroups
        scope={scope}
        host={host}
        hasLocalSession={() => false}
        lifecycles={() => []}
        connectionId={() => "conn-1"}
        openSession={() => undefined}
      />,
    );
    await act(async () => undefined);
    expect(fake.gateway.endSession).toHaveBeenCalledWith("due-1", "conn-1");
    expect(sessionDeadlineStore.deadlines).toEqual([]);
    view.unmount();
  });
});
