import { defineConfig } from "vitest/config";
import react from "@vitejs/plugin-react";
import { builtInRegionTable } from "./buildtime/regionTable.ts";

// The build output is embedded into the executable; every asset lands under /assets/ with a content hash.
export default defineConfig({
  plugins: [react()],
  base: "/",
  define: {
    __BREVANT_REGION_CONFIG__: JSON.stringify(builtInRegionTable(process.env.BREVANT_REGION_STANDIN)),
  },
  build: {
    outDir: "dist",
    emptyOutDir: true,
    assetsDir: "assets",
    modulePreload: { polyfill: false },
    target: "es2022",
    rolldownOptions: {
      // What more than one entry needs (libraries, logger, translations, design tokens) is one shared chunk.
      output: { codeSplitting: { groups: [{ name: "tokens", minShareCount: 2 }] } },
    },
  },
  server: { port: 1420, strictPort: true },
  test: {
    projects: [
      {
        extends: true,
        test: {
          name: "interface",
          environment: "jsdom",
          include: ["src/**/*.test.{ts,tsx}", "source/**/*.test.{ts,tsx}", "buildtime/**/*.test.ts"],
          exclude: ["**/*.standin.test.ts", "**/node_modules/**"],
        },
      },
      {
        // The service modules with the real client library against the local stand-in of the service.
        extends: true,
        test: {
          name: "standin",
          environment: "node",
          include: ["src/**/*.standin.test.ts"],
          // One stand-in serves every file, and a file may reset it: the files take their turns.
          fileParallelism: false,
          globalSetup: ["testing/standInGlobalSetup.ts"],
          setupFiles: ["testing/nodeWebSocket.ts"],
          testTimeout: 30_000,
          hookTimeout: 30_000,
        },
      },
    ],
  },
});
