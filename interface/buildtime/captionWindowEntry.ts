// What a caption window loads: the page's first script, the window router, the application entry with the caption window, and the
// modules the page imports on demand while it starts, each with the chunks they import statically, and the
// styles of those chunks. The build fails when any of it reaches the service libraries or the control window's
// own code: its start-up and stores, its panel, the schedules, and the overlay stores of the control window.
import type { Plugin } from "vite";
import {
  bundleCheckPlugin,
  chunkInfos,
  FORBIDDEN_MODULES,
  forbiddenModulesIn,
  loadOf,
  pageClosure,
  type BundleItem,
} from "./browserSourceEntry.ts";

/** Module paths (relative to the interface directory, "/" separated) a caption window must never load. */
export const CAPTION_WINDOW_FORBIDDEN: readonly RegExp[] = [
  ...FORBIDDEN_MODULES,
  /^src\/schedules\//,
  /^src\/app\/(?!(appMain|AppRoot)\.tsx$)/,
  /^src\/overlay\/(windows|obsServer|viewerDemand|layouts|orchestration)\//,
];

/** The page, the window router and the application entry, which holds the caption window. */
export const CAPTION_WINDOW_ENTRIES = ["index.html", "src/pageRouter.ts", "src/app/appMain.tsx"] as const;

/** Modules a caption window imports on demand as it starts: the log's plugin and the shell's commands. */
export const CAPTION_WINDOW_START_IMPORTS = ["src/kernel/logPlugin.ts", "src/kernel/commands.ts"] as const;

/** The files a caption window loads and their brotli size; fails when they hold a module it must not load. */
export function checkCaptionWindowLoad(items: readonly BundleItem[], root: string): { files: string[]; bytes: number } {
  const closure = pageClosure(
    "caption-window",
    chunkInfos(items),
    root,
    CAPTION_WINDOW_ENTRIES,
    CAPTION_WINDOW_START_IMPORTS,
  );
  const forbidden = forbiddenModulesIn(closure, root, CAPTION_WINDOW_FORBIDDEN);
  if (forbidden.length > 0) {
    throw new Error(`the caption window loads modules it must not:\n  ${forbidden.join("\n  ")}`);
  }
  return loadOf(items, closure);
}

export function captionWindowEntryCheck(): Plugin {
  return bundleCheckPlugin(
    "caption-window-entry-check",
    checkCaptionWindowLoad,
    (load) => `caption window: ${load.files.length} files, ${load.bytes} B brotli (quality 11)`,
  );
}
