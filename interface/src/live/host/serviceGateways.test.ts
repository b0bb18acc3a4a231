// The service's facades are what the start-up binds the live stores to: each must fit its store's gateway.
import { describe, expectTypeOf, it } from "vitest";
import type { ConnectionApi } from "../../service/connectionApi";
import type { HostApi } from "../../service/hostApi";
import type { SessionEditApi } from "../../service/sessionEditApi";
import type { ViewerApi } from "../../service/viewerApi";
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
    expectTypeOf<HostApi>().toExtend<HostGateway>();
    expectTypeOf<HostApi>().toExtend<LiveServiceCalls>();
    expectTypeOf<ConnectionApi>().toExtend<ConnectionGateway>();
    expectTypeOf<ViewerApi>().toExtend<ViewerGateway>();
    expectTypeOf<SessionEditApi & Pick<HostApi, "fetchSessionInfo">>().toExtend<EditCalls>();
  });
});
