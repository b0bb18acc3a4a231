import { describe, expect, it } from "vitest";
import { browserSourceClosure, forbiddenModulesIn, type ChunkInfo } from "./browserSourceEntry";

const root = "/app/interface";
const chunk = (fileName: string, moduleIds: string[], imports: string[] = [], facade: string | null = null): ChunkInfo => ({
  fileName,
  facadeModuleId: facade && `${root}/${facade}`,
  imports,
  moduleIds: moduleIds.map((id) => `${root}/${id}`),
  css: [],
});

describe("the browser-source entry's static closure", () => {
  const page = chunk("index.js", ["src/index.ts"], ["shared.js"], "index.html");
  const entry = chunk("obsMain.js", ["source/overlay/obsMain.tsx"], ["shared.js", "engine.js"], "source/overlay/obsMain.tsx");

  it("walks static imports only and names each forbidden module with its chunk", () => {
    const chunks = [
      page,
      entry,
      chunk("shared.js", ["node_modules/react/index.js"]),
      chunk("engine.js", ["src/overlay/OverlayWindow.tsx", "node_modules/@aws-amplify/core/dist/index.js"], ["control.js"]),
      chunk("control.js", ["src/service/regionStore.ts", "node_modules/socket.io-client/build/index.js"]),
      // Only loaded on demand by the control window: never part of a browser source's start.
      chunk("panel.js", ["src/panel/ControlPanel.tsx", "node_modules/aws-amplify/dist/index.js", "src/live/hostStore.ts"]),
    ];
    const closure = browserSourceClosure(chunks, root);
    expect(closure.map((item) => item.fileName).sort()).toEqual(["control.js", "engine.js", "index.js", "obsMain.js", "shared.js"]);
    expect(forbiddenModulesIn(closure, root)).toEqual([
      "node_modules/@aws-amplify/core/dist/index.js (in engine.js)",
      "src/service/regionStore.ts (in control.js)",
      "node_modules/socket.io-client/build/index.js (in control.js)",
    ]);
  });

  it("passes a closure without forbidden modules and fails without the entry's chunk", () => {
    const chunks = [page, entry, chunk("shared.js", ["src/shell/logger.ts", "src/liveliness.ts"]), chunk("engine.js", [])];
    expect(forbiddenModulesIn(browserSourceClosure(chunks, root), root)).toEqual([]);
    expect(() => browserSourceClosure([page], root)).toThrow("no chunk for source/overlay/obsMain.tsx");
  });
});
