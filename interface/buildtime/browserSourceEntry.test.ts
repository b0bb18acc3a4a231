import { randomBytes } from "node:crypto";
import { describe, expect, it } from "vitest";
import {
  brotliSize,
  browserSourceClosure,
  checkBrowserSourceLoad,
  forbiddenModulesIn,
  type BundleItem,
  type ChunkInfo,
} from "./browserSourceEntry";

const root = "/app/interface";
const chunk = (
  fileName: string,
  moduleIds: string[],
  imports: string[] = [],
  facade: string | null = null,
): ChunkInfo => ({
  fileName,
  facadeModuleId: facade && `${root}/${facade}`,
  imports,
  dynamicImports: [],
  moduleIds: moduleIds.map((id) => `${root}/${id}`),
  css: [],
});

describe("the browser-source entry's static closure", () => {
  const page = chunk("index.js", ["src/index.ts"], [], "index.html");
  const router = chunk("pageRouter.js", ["src/pageRouter.ts"], ["shared.js"], "src/pageRouter.ts");
  const entry = chunk(
    "obsMain.js",
    ["source/overlay/obsMain.tsx"],
    ["shared.js", "engine.js"],
    "source/overlay/obsMain.tsx",
  );
  const logPlugin = chunk("logPlugin.js", ["src/kernel/logPlugin.ts"], [], "src/kernel/logPlugin.ts");

  it("walks static imports only and names each forbidden module with its chunk", () => {
    const chunks = [
      page,
      router,
      entry,
      logPlugin,
      chunk("shared.js", ["node_modules/react/index.js"]),
      chunk(
        "engine.js",
        ["src/overlay/engine/OverlayWindow.tsx", "node_modules/@aws-amplify/core/dist/index.js"],
        ["control.js"],
      ),
      chunk("control.js", ["src/service/regionStore.ts", "node_modules/socket.io-client/build/index.js"]),
      // Only loaded on demand by the control window: never part of a browser source's start.
      chunk("panel.js", [
        "src/panel/ControlPanel.tsx",
        "node_modules/aws-amplify/dist/index.js",
        "src/live/host/hostStore.ts",
      ]),
    ];
    const closure = browserSourceClosure(chunks, root);
    expect(closure.map((item) => item.fileName).sort()).toEqual([
      "control.js",
      "engine.js",
      "index.js",
      "logPlugin.js",
      "obsMain.js",
      "pageRouter.js",
      "shared.js",
    ]);
    expect(forbiddenModulesIn(closure, root)).toEqual([
      "node_modules/@aws-amplify/core/dist/index.js (in engine.js)",
      "src/service/regionStore.ts (in control.js)",
      "node_modules/socket.io-client/build/index.js (in control.js)",
    ]);
  });

  it("passes a closure without forbidden modules and fails without the entry's chunk or the log plugin", () => {
    const chunks = [
      page,
      router,
      entry,
      logPlugin,
      chunk("shared.js", ["src/kernel/logger.ts", "src/liveliness.ts"]),
      chunk("engine.js", []),
    ];
    expect(forbiddenModulesIn(browserSourceClosure(chunks, root), root)).toEqual([]);
    expect(() => browserSourceClosure([page, router], root)).toThrow("no chunk for source/overlay/obsMain.tsx");
    expect(() => browserSourceClosure([page, router, entry], root)).toThrow("no chunk holds src/kernel/logPlugin.ts");
  });
});

describe("what the browser-source page loads before its first caption", () => {
  // Base64 of random bytes: brotli brings it down to about three quarters of its length, and no further.
  const code = (brotliBytes: number) => randomBytes(brotliBytes).toString("base64");
  type ItemOptions = { imports?: string[]; dynamicImports?: string[]; facade?: string | null; css?: string[] };
  const item = (
    fileName: string,
    moduleIds: string[],
    content: string,
    { imports = [], dynamicImports = [], facade = null, css = [] }: ItemOptions = {},
  ): BundleItem => ({
    type: "chunk",
    fileName,
    facadeModuleId: facade && `${root}/${facade}`,
    imports,
    dynamicImports,
    moduleIds: moduleIds.map((id) => `${root}/${id}`),
    code: content,
    viteMetadata: { importedCss: new Set(css) },
  });
  const bundle = (startBytes: number, pluginBytes: number, frenchBytes = 1_000): BundleItem[] => [
    item("index.js", ["src/index.ts"], code(500), { facade: "index.html" }),
    item("pageRouter.js", ["src/pageRouter.ts"], code(500), { imports: ["shared.js"], facade: "src/pageRouter.ts" }),
    item("obsMain.js", ["source/overlay/obsMain.tsx"], code(startBytes), {
      imports: ["shared.js"],
      dynamicImports: ["fr.js", "logPlugin.js"],
      facade: "source/overlay/obsMain.tsx",
      css: ["obsMain.css"],
    }),
    item("shared.js", ["src/kernel/logger.ts", "locales/en/common.json"], code(500)),
    // A translation bundle: loaded on demand by a page in that language.
    item("fr.js", ["locales/fr/common.json?captions"], code(frenchBytes)),
    // The control window's bundle of the same language: never loaded by a browser source.
    item("fr-full.js", ["locales/fr/common.json"], code(20_000)),
    { type: "asset", fileName: "obsMain.css", source: code(300) },
    // Loaded on demand with the page's first log line, together with what it imports.
    item("logPlugin.js", ["src/kernel/logPlugin.ts"], code(pluginBytes), {
      imports: ["commands.js"],
      facade: "src/kernel/logPlugin.ts",
    }),
    item("commands.js", ["src/kernel/commands.ts"], code(100)),
    // Loaded on demand by the control window only.
    item("appMain.js", ["src/app/appMain.tsx", "src/panel/ControlPanel.tsx"], code(50_000), {
      facade: "src/app/appMain.tsx",
    }),
  ];
  const sizeOf = (items: BundleItem[], files: string[]) =>
    items
      .filter(({ fileName }) => files.includes(fileName))
      .reduce((sum, found) => sum + brotliSize(found.type === "chunk" ? found.code : found.source), 0);

  it("fails when the page's first script imports a chunk, which a full server could refuse it", () => {
    const items = bundle(20_000, 2_000).map((found) =>
      found.fileName === "index.js" && found.type === "chunk" ? { ...found, imports: ["shared.js"] } : found,
    );
    expect(() => checkBrowserSourceLoad(items, root)).toThrow(
      "the page's first script (index.js) imports shared.js: it must import nothing",
    );
  });

  it("counts the on-demand log plugin and its imports with the entries' static closure and styles", () => {
    const items = bundle(20_000, 2_000);
    const load = checkBrowserSourceLoad(items, root);
    expect(load.files).toEqual([
      "commands.js",
      "index.js",
      "logPlugin.js",
      "obsMain.css",
      "obsMain.js",
      "pageRouter.js",
      "shared.js",
    ]);
    expect(load.bytes).toBe(sizeOf(items, load.files));
    expect(load.largestBundleBytes).toBe(sizeOf(items, ["fr.js"]));
  });

  it("fails past 100,000 B, the log plugin included", () => {
    const items = bundle(97_000, 2_500);
    expect(sizeOf(items, ["index.js", "obsMain.js", "shared.js", "obsMain.css"])).toBeLessThan(100_000);
    expect(() => checkBrowserSourceLoad(items, root)).toThrow(
      /loads \d+ B brotli before its first caption, over its budget of 100000 B:\n {2}commands\.js\n/,
    );
  });

  it("fails in the language whose translation bundle takes it past 100,000 B, and counts only the page's bundles", () => {
    const items = bundle(90_000, 2_000, 7_000);
    const english = checkBrowserSourceLoad(bundle(90_000, 2_000), root);
    expect(english).toMatchObject({ largestBundleLanguage: "fr" });
    expect(english.bytes + english.largestBundleBytes).toBeLessThan(100_000);
    expect(() => checkBrowserSourceLoad(items, root)).toThrow(
      /^the browser-source page in "fr" loads \d+ B brotli before its first caption \(its translation bundle fr\.js: \d+ B\), over its budget of 100000 B$/,
    );
  });
});
