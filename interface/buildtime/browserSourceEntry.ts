// What a browser source loads before its first caption: the page's first script, the window router and the browser-source entry,
// the modules the page imports on demand while it starts, each with the chunks they import statically, and the
// styles of those chunks, and in a language other than English the translation bundle the page loads for it. The
// build fails when any of it reaches the service libraries or the control window's own code, or when its brotli
// size, in any language, passes the budget.
import { brotliCompressSync, constants } from "node:zlib";
import path from "node:path";
import type { Plugin } from "vite";

export const BROWSER_SOURCE_BUDGET_BYTES = 100_000;

/** Module paths (relative to the interface directory, "/" separated) a browser source must never load. */
export const FORBIDDEN_MODULES: readonly RegExp[] = [
  /(^|\/)node_modules\/aws-amplify\//,
  /(^|\/)node_modules\/@aws-amplify\//,
  /(^|\/)node_modules\/socket\.io-client\//,
  /^src\/(panel|service|live)\//,
];

/**
 * The page (whose script imports the window router by its address), the window router and the browser-source
 * entry, relative to the interface directory.
 */
export const INITIAL_ENTRIES = ["index.html", "src/pageRouter.ts", "source/overlay/obsMain.tsx"] as const;

/**
 * Modules the browser-source page imports on demand before its first caption: the logger loads its plugin with
 * the page's first log line (English, the default language, ships with the code).
 */
export const START_IMPORTS = ["src/kernel/logPlugin.ts"] as const;

export interface ChunkInfo {
  fileName: string;
  facadeModuleId: string | null;
  imports: readonly string[];
  dynamicImports: readonly string[];
  moduleIds: readonly string[];
  css: readonly string[];
}

export function relativeId(root: string, id: string): string {
  return path.relative(root, id.replace(/^\0/, "").split("?")[0]).split(path.sep).join("/");
}

/** The chunks of the entries and everything they import statically, each once. */
export function staticClosure(chunks: readonly ChunkInfo[], entryFiles: readonly string[]): ChunkInfo[] {
  const byFile = new Map(chunks.map((chunk) => [chunk.fileName, chunk]));
  const seen = new Set<string>();
  const pending = [...entryFiles];
  const closure: ChunkInfo[] = [];
  while (pending.length > 0) {
    const file = pending.pop() as string;
    const chunk = byFile.get(file);
    if (seen.has(file) || !chunk) continue;
    seen.add(file);
    closure.push(chunk);
    pending.push(...chunk.imports);
  }
  return closure;
}

/**
 * The chunks a page loads as it starts, from its entries and the modules it imports on demand then; fails when an
 * entry has no chunk of its own or a start import is in no chunk.
 */
export function pageClosure(
  page: string,
  chunks: readonly ChunkInfo[],
  root: string,
  entries: readonly string[],
  startImports: readonly string[],
): ChunkInfo[] {
  const entryFiles = entries.map((entry) => {
    const chunk = chunks.find(
      (candidate) => candidate.facadeModuleId && relativeId(root, candidate.facadeModuleId) === entry,
    );
    if (!chunk) throw new Error(`${page} check: no chunk for ${entry}`);
    return chunk.fileName;
  });
  const startFiles = startImports.map((module) => {
    const chunk = chunks.find((candidate) => candidate.moduleIds.some((id) => relativeId(root, id) === module));
    if (!chunk) throw new Error(`${page} check: no chunk holds ${module}`);
    return chunk.fileName;
  });
  return staticClosure(chunks, [...entryFiles, ...startFiles]);
}

/** The chunks a browser source loads before its first caption. */
export function browserSourceClosure(chunks: readonly ChunkInfo[], root: string): ChunkInfo[] {
  return pageClosure("browser-source", chunks, root, INITIAL_ENTRIES, START_IMPORTS);
}

/**
 * Fails when the page's first script imports a chunk: a browser source whose other requests the full overlay server
 * refuses would then never run it, and would take the server's refresh again and again.
 */
export function checkFirstScript(chunks: readonly ChunkInfo[], root: string): void {
  const first = chunks.find((chunk) => chunk.facadeModuleId && relativeId(root, chunk.facadeModuleId) === "index.html");
  if (first && first.imports.length > 0) {
    throw new Error(
      `the page's first script (${first.fileName}) imports ${first.imports.join(", ")}: it must import nothing`,
    );
  }
}

/** "module (in chunk)" for every forbidden module in the chunks. */
export function forbiddenModulesIn(
  closure: readonly ChunkInfo[],
  root: string,
  forbidden: readonly RegExp[] = FORBIDDEN_MODULES,
): string[] {
  return closure.flatMap((chunk) =>
    chunk.moduleIds
      .map((id) => relativeId(root, id))
      .filter((id) => forbidden.some((pattern) => pattern.test(id)))
      .map((id) => `${id} (in ${chunk.fileName})`),
  );
}

export function brotliSize(content: string | Uint8Array): number {
  return brotliCompressSync(content, { params: { [constants.BROTLI_PARAM_QUALITY]: 11 } }).length;
}

export type BundleItem =
  | {
      type: "chunk";
      fileName: string;
      facadeModuleId: string | null;
      imports: string[];
      dynamicImports?: string[];
      moduleIds: string[];
      code: string;
      viteMetadata?: { importedCss: Set<string> };
    }
  | { type: "asset"; fileName: string; source: string | Uint8Array };

export interface BrowserSourceLoad {
  files: string[];
  bytes: number;
  /** The largest translation bundle the page loads, in a language other than English, besides those files. */
  largestBundleBytes: number;
  /** The language of that bundle; none when the page loads none. */
  largestBundleLanguage: string | null;
}

/** A translation bundle that loads on demand, by its language: every language but English. */
const TRANSLATION_BUNDLE = /^locales\/((?!en\/)[^/]+)\/common\.json$/;

/** The chunks of the bundle, as the closures walk them. */
export function chunkInfos(items: readonly BundleItem[]): ChunkInfo[] {
  return items.flatMap((item) =>
    item.type === "chunk"
      ? [
          {
            fileName: item.fileName,
            facadeModuleId: item.facadeModuleId,
            imports: item.imports,
            dynamicImports: item.dynamicImports ?? [],
            moduleIds: item.moduleIds,
            css: [...(item.viteMetadata?.importedCss ?? [])],
          },
        ]
      : [],
  );
}

/** The files of the closure's chunks and their styles, and their brotli size (quality 11). */
export function loadOf(
  items: readonly BundleItem[],
  closure: readonly ChunkInfo[],
): { files: string[]; bytes: number } {
  const wanted = new Set(closure.flatMap((chunk) => [chunk.fileName, ...chunk.css]));
  const loaded = items.filter((item) => wanted.has(item.fileName));
  const bytes = loaded.reduce((sum, item) => sum + brotliSize(item.type === "chunk" ? item.code : item.source), 0);
  return { files: loaded.map((item) => item.fileName).sort(), bytes };
}

/**
 * The files a browser source loads before its first caption and their brotli size (quality 11); fails when they
 * hold a forbidden module or pass the budget.
 */
export function checkBrowserSourceLoad(items: readonly BundleItem[], root: string): BrowserSourceLoad {
  checkFirstScript(chunkInfos(items), root);
  const closure = browserSourceClosure(chunkInfos(items), root);
  const forbidden = forbiddenModulesIn(closure, root);
  if (forbidden.length > 0) {
    throw new Error(`the browser-source page loads modules it must not:\n  ${forbidden.join("\n  ")}`);
  }
  const { files, bytes } = loadOf(items, closure);
  if (bytes > BROWSER_SOURCE_BUDGET_BYTES) {
    throw new Error(
      `the browser-source page loads ${bytes} B brotli before its first caption, over its budget of ` +
        `${BROWSER_SOURCE_BUDGET_BYTES} B:\n  ${files.join("\n  ")}`,
    );
  }
  const largest = largestTranslationBundle(items, closure, root);
  if (largest && bytes + largest.bytes > BROWSER_SOURCE_BUDGET_BYTES) {
    throw new Error(
      `the browser-source page in "${largest.language}" loads ${bytes + largest.bytes} B brotli before its first ` +
        `caption (its translation bundle ${largest.fileName}: ${largest.bytes} B), over its budget of ` +
        `${BROWSER_SOURCE_BUDGET_BYTES} B`,
    );
  }
  return {
    files,
    bytes,
    largestBundleBytes: largest?.bytes ?? 0,
    largestBundleLanguage: largest?.language ?? null,
  };
}

/** The largest of the translation bundles the closure's chunks import on demand. */
function largestTranslationBundle(
  items: readonly BundleItem[],
  closure: readonly ChunkInfo[],
  root: string,
): { fileName: string; language: string; bytes: number } | null {
  const loadable = new Set(closure.flatMap((chunk) => chunk.dynamicImports));
  let largest: { fileName: string; language: string; bytes: number } | null = null;
  for (const item of items) {
    if (item.type !== "chunk" || !loadable.has(item.fileName)) continue;
    const language = item.moduleIds
      .map((id) => TRANSLATION_BUNDLE.exec(relativeId(root, id))?.[1])
      .find((found) => found !== undefined);
    if (language === undefined) continue;
    const bytes = brotliSize(item.code);
    if (!largest || bytes > largest.bytes) largest = { fileName: item.fileName, language, bytes };
  }
  return largest;
}

/**
 * A build plugin that runs `check` over the finished bundle: its error fails the build, its result is printed
 * through `report`.
 */
export function bundleCheckPlugin<Load>(
  name: string,
  check: (items: readonly BundleItem[], root: string) => Load,
  report: (load: Load) => string,
): Plugin {
  let root = process.cwd();
  return {
    name,
    apply: "build",
    configResolved(config) {
      root = config.root;
    },
    generateBundle(_options, bundle) {
      let load: Load;
      try {
        load = check(Object.values(bundle) as BundleItem[], root);
      } catch (error) {
        this.error(error instanceof Error ? error.message : String(error));
      }
      console.log(report(load));
    },
  };
}

export function browserSourceEntryCheck(): Plugin {
  return bundleCheckPlugin(
    "browser-source-entry-check",
    checkBrowserSourceLoad,
    (load) =>
      `browser-source page: ${load.files.length} files before the first caption, ${load.bytes} B brotli ` +
      `(quality 11); in a language other than English its translation bundle too, up to ` +
      `${load.largestBundleBytes} B ("${load.largestBundleLanguage}"): within its budget of ` +
      `${BROWSER_SOURCE_BUDGET_BYTES} B in every language`,
  );
}
