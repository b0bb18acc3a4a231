// The service's facades are what the start-up binds the live stores to: each must fit its store's gateway.
import { describe, expectTypeOf, it } from "vitest";
import type { connectionApi } from "../../service/connectionApi";
import type { hostApi } from "../../service/hostApi";
import type { sessionEditApi } from "../../service/sessionEditApi";
import type { viewerApi } from "../../service/viewerApi";
import type { ConnectionGateway } from "../heartbeat/connectionHeartbeatStore";
import type { HostGateway } from "./hostStore";
import type { ViewerGateway } from "../heartbeat/hostViewerSession";
import type { LiveServiceCalls } from "../session/liveSessionWiring";
import type { SessionEditDeps } from "./sessionEdits";

type EditCalls = Omit<
  SessionEditDeps,
  "getConnectionId" | "wasRecording" | "stopAudio" | "restartAudio" | "resyncViewerDemand"
>;

describe("the service facades", () => {
  it("fit the live stores' gateways", () => {
    expectTypeOf<typeof hostApi>().toExtend<HostGateway>();
    expectTypeOf<typeof hostApi>().toExtend<LiveServiceCalls>();
    expectTypeOf<typeof connectionApi>().toExtend<ConnectionGateway>();
    expectTypeOf<typeof viewerApi>().toExtend<ViewerGateway>();
    expectTypeOf<typeof sessionEditApi & Pick<typeof hostApi, "fetchSessionInfo">>().toExtend<EditCalls>();
  });
});
