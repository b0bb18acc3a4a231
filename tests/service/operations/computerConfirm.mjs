// Another computer played by the stand-in letting go when a test says so: it confirms each request to
// disconnect it was asked and has not answered, as its own host would through ConfirmHostDisconnect.
import { BadControlRequest } from "../src/state.mjs";
import { confirmFor } from "./hosting.mjs";
import { liveStateOf } from "./liveState.mjs";

function controlRoutes(service) {
  return [
    {
      method: "POST",
      path: "/live/computer/confirm",
      run: async (body) => {
        const live = liveStateOf(service);
        const connectionId = body.connectionId;
        const computer = typeof connectionId === "string" ? live.computers.get(connectionId) : undefined;
        if (!computer) throw new BadControlRequest(`no computer with connection ${JSON.stringify(connectionId)} holds a session`);
        const session = live.liveSession(computer.sessionId);
        const confirmed = [...computer.unanswered];
        computer.unanswered.clear();
        for (const requesting of confirmed) await confirmFor(service, session, requesting);
        return { confirmed };
      },
    },
  ];
}

export default { controlRoutes };
