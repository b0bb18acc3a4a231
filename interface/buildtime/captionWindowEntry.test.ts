import { describe, expect, it } from "vitest";
import type { BundleItem } from "./browserSourceEntry";
import { checkCaptionWindowLoad } from "./captionWindowEntry";

const root = "/app/interface";
const item = (
  fileName: string,
  moduleIds: string[],
  { imports = [], facade = null }: { imports?: string[]; facade?: string | null } = {},
): BundleItem => ({
  type: "chunk",
  fileName,
  facadeModuleId: facade && `${root}/${facade}`,
  imports,
  moduleIds: moduleIds.map((id) => `${root}/${id}`),
  code: `/* ${fileName} */`,
});

/** The page and the application entry with the caption window, with what `appMain.js` imports besides. */
const bundle = (appMainImports: string[]): BundleItem[] => [
  item("index.js", ["src/index.ts"], { facade: "index.html" }),
  item("pageRouter.js", ["src/pageRouter.ts"], { imports: ["shared.js"], facade: "src/pageRouter.ts" }),
  item("appMain.js", ["src/app/appMain.tsx", "src/app/AppRoot.tsx"], {
    imports: ["shared.js", "engine.js", ...appMainImports],
    facade: "src/app/appMain.tsx",
  }),
  item("engine.js", ["src/overlay/engine/OverlayWindow.tsx", "src/overlay/model/overlaySettings.ts"], {
    imports: ["shared.js"],
  }),
  item("shared.js", ["node_modules/react/index.js", "src/kernel/logger.ts"]),
  item("logPlugin.js", ["src/kernel/logPlugin.ts"], { imports: ["commands.js"], facade: "src/kernel/logPlugin.ts" }),
  item("commands.js", ["src/kernel/commands.ts"], { facade: "src/kernel/commands.ts" }),
  // The control window's start-up and stores, loaded on demand by the control window alone unless imported.
  item("startup.js", [
    "src/app/bootstrapControlWindow.ts",
    "src/app/rootStore.ts",
    "src/overlay/windows/overlaysStore.ts",
    "src/overlay/orchestration/createOverlayOrchestration.ts",
    "node_modules/socket.io-client/build/index.js",
  ]),
];

describe("what a caption window loads", () => {
  it("is the entries' static closure with the log plugin and the shell's commands", () => {
    expect(checkCaptionWindowLoad(bundle([]), root).files).toEqual([
      "appMain.js",
      "commands.js",
      "engine.js",
      "index.js",
      "logPlugin.js",
      "pageRouter.js",
      "shared.js",
    ]);
  });

  it("fails naming each module of the control window it would load", () => {
    expect(() => checkCaptionWindowLoad(bundle(["startup.js"]), root)).toThrow(
      "the caption window loads modules it must not:\n" +
        "  src/app/bootstrapControlWindow.ts (in startup.js)\n" +
        "  src/app/rootStore.ts (in startup.js)\n" +
        "  src/overlay/windows/overlaysStore.ts (in startup.js)\n" +
        "  src/overlay/orchestration/createOverlayOrchestration.ts (in startup.js)\n" +
        "  node_modules/socket.io-client/build/index.js (in startup.js)",
    );
  });

  it("fails without the application entry or the log plugin", () => {
    const without = (fileName: string) => bundle([]).filter((found) => found.fileName !== fileName);
    expect(() => checkCaptionWindowLoad(without("appMain.js"), root)).toThrow(
      "caption-window check: no chunk for src/app/appMain.tsx",
    );
    expect(() => checkCaptionWindowLoad(without("logPlugin.js"), root)).toThrow(
      "caption-window check: no chunk holds src/kernel/logPlugin.ts",
    );
  });
});
