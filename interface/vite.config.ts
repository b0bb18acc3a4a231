import path from "node:path";
import { defineConfig } from "vitest/config";
import react from "@vitejs/plugin-react";
import { browserSourceEntryCheck } from "./buildtime/browserSourceEntry.ts";
import { builtInRegionTable } from "./buildtime/regionTable.ts";

const servableName = (name: string) => name.replace(/[^A-Za-z0-9_.-]/g, "-");

// The build output is embedded into the executable; every asset lands under /assets/ with a content hash.
export default defineConfig({
  plugins: [react(), browserSourceEntryCheck()],
  base: "/",
  define: {
    __BREVANT_REGION_CONFIG__: JSON.stringify(builtInRegionTable()),
  },
  build: {
    outDir: "dist",
    emptyOutDir: true,
    assetsDir: "assets",
    modulePreload: { polyfill: false },
    target: "es2022",
    rolldownOptions: {
      // What more than one entry needs (libraries, logger, translations, design tokens) is shared, one chunk per
      // set of entries that needs it: so a library that only the control window's chunks share (Amplify, the
      // audio socket) never rides along into a chunk that the browser-source page loads.
      output: {
        codeSplitting: { groups: [{ name: "tokens", minShareCount: 2, entriesAware: true }] },
        // Shared chunks are named after their entries ("tokens~appMain~obsMain"); the overlay server serves
        // asset names of letters, digits, "-", "_" and "." only.
        chunkFileNames: (chunk) => `assets/${servableName(chunk.name)}-[hash].js`,
        assetFileNames: (asset) => `assets/${servableName(path.parse(asset.names[0] ?? "asset").name)}-[hash][extname]`,
      },
    },
  },
  server: { port: 1420, strictPort: true },
  test: {
    environment: "jsdom",
    include: ["src/**/*.test.{ts,tsx}", "source/**/*.test.{ts,tsx}", "buildtime/**/*.test.ts"],
  },
});
