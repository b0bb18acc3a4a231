import { availableParallelism } from "node:os";
import path from "node:path";
import { defineConfig } from "vitest/config";
import { BaseSequencer, type TestSpecification } from "vitest/node";
import react from "@vitejs/plugin-react";
import { browserSourceEntryCheck } from "./buildtime/browserSourceEntry.ts";
import { captionTextsPlugin } from "./buildtime/captionTexts.ts";
import { captionWindowEntryCheck } from "./buildtime/captionWindowEntry.ts";
import { builtInRegionTable } from "./buildtime/regionTable.ts";

const servableName = (name: string) => name.replace(/[^A-Za-z0-9_.-]/g, "-");

/**
 * The stand-in files wait out real faults and reconnections, so they start first and the other files run beside
 * them; Vitest's own order would start them last, after every file of the project before them by name.
 */
class StandInFilesFirst extends BaseSequencer {
  async sort(files: TestSpecification[]) {
    const sorted = await super.sort(files);
    const standIn = (file: TestSpecification) => file.project.name === "standin";
    return [...sorted.filter(standIn), ...sorted.filter((file) => !standIn(file))];
  }
}

// The build output is embedded into the executable; every asset lands under /assets/ with a content hash.
export default defineConfig({
  plugins: [captionTextsPlugin(), react(), browserSourceEntryCheck(), captionWindowEntryCheck()],
  base: "/",
  define: {
    __BREVANT_REGION_CONFIG__: JSON.stringify(builtInRegionTable(process.env.BREVANT_REGION_STANDIN)),
    __BREVANT_TEST_HOOKS__: JSON.stringify(Boolean(process.env.BREVANT_REGION_STANDIN)),
  },
  build: {
    outDir: "dist",
    emptyOutDir: true,
    assetsDir: "assets",
    // Scripts stay assets of their own (the audio worklet is loaded by address); the rest keeps Vite's rule.
    assetsInlineLimit: (file) => (file.endsWith(".js") ? false : undefined),
    modulePreload: { polyfill: false },
    target: "es2022",
    rolldownOptions: {
      // The page's first script imports the window router by its address (src/index.ts), so the router is an entry
      // of its own whose name stays the same from build to build.
      input: { index: "index.html", pageRouter: "src/pageRouter.ts" },
      // What more than one entry needs (libraries, logger, translations, design tokens) is shared, one chunk per
      // set of entries that needs it: so a library that only the control window's chunks share (Amplify, the
      // audio socket) never rides along into a chunk that the browser-source page loads.
      output: {
        codeSplitting: { groups: [{ name: "tokens", minShareCount: 2, entriesAware: true }] },
        // Shared chunks are named after their entries ("tokens~appMain~obsMain"); the overlay server serves
        // asset names of letters, digits, "-", "_" and "." only.
        entryFileNames: (chunk) => (chunk.name === "pageRouter" ? "assets/pageRouter.js" : "assets/[name]-[hash].js"),
        chunkFileNames: (chunk) => `assets/${servableName(chunk.name)}-[hash].js`,
        assetFileNames: (asset) => `assets/${servableName(path.parse(asset.names[0] ?? "asset").name)}-[hash][extname]`,
      },
    },
  },
  server: { port: 1420, strictPort: true },
  test: {
    sequence: { sequencer: StandInFilesFirst },
    // The stand-in files spend most of their time waiting on sockets and timers, so even two cores run three
    // files at once; Vitest's own count, one fewer than the cores, would run them one by one there.
    maxWorkers: Math.max(availableParallelism() - 1, 3),
    projects: [
      {
        extends: true,
        test: {
          name: "interface",
          environment: "jsdom",
          include: ["src/**/*.test.{ts,tsx}", "source/**/*.test.{ts,tsx}", "buildtime/**/*.test.ts"],
          exclude: ["**/*.standin.test.ts", "**/node_modules/**"],
          setupFiles: ["testing/domWaits.ts"],
          // A time limit only catches a hang: on a busy machine a case that loads a module graph or renders a
          // screen may take seconds, and its waits end as soon as what they wait for is there.
          testTimeout: 30_000,
          hookTimeout: 30_000,
        },
      },
      {
        // The service modules with the real client library against the local stand-in of the service.
        extends: true,
        test: {
          name: "standin",
          environment: "node",
          include: ["src/**/*.standin.test.ts"],
          // Each file starts a stand-in of its own (testing/standIn.ts), so the files run beside the others.
          globalSetup: ["testing/standInGlobalSetup.ts"],
          setupFiles: ["testing/nodeWebSocket.ts", "testing/waits.ts"],
          testTimeout: 30_000,
          hookTimeout: 30_000,
        },
      },
    ],
  },
});
