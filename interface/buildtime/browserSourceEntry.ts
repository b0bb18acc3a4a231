// What a browser source loads before its first caption: the page's entry script and the browser-source entry,
// each with the chunks they import statically, and the styles of those chunks. The build fails when any of it
// reaches the service libraries or the control window's own code, and prints its brotli size beside the budget.
import { brotliCompressSync, constants } from "node:zlib";
import path from "node:path";
import type { Plugin } from "vite";

export const BROWSER_SOURCE_BUDGET_BYTES = 100 * 1024;

/** Module paths (relative to the interface directory, "/" separated) a browser source must never load. */
export const FORBIDDEN_MODULES: readonly RegExp[] = [
  /(^|\/)node_modules\/aws-amplify\//,
  /(^|\/)node_modules\/@aws-amplify\//,
  /(^|\/)node_modules\/socket\.io-client\//,
  /^src\/(panel|service|live)\//,
];

/** The page (whose script is the window router) and the browser-source entry, relative to the interface directory. */
export const INITIAL_ENTRIES = ["index.html", "source/overlay/obsMain.tsx"] as const;

export interface ChunkInfo {
  fileName: string;
  facadeModuleId: string | null;
  imports: readonly string[];
  moduleIds: readonly string[];
  css: readonly string[];
}

function relativeId(root: string, id: string): string {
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

/** The initial chunks of a browser source; fails when an entry has no chunk of its own. */
export function browserSourceClosure(chunks: readonly ChunkInfo[], root: string): ChunkInfo[] {
  const entryFiles = INITIAL_ENTRIES.map((entry) => {
    const chunk = chunks.find((candidate) => candidate.facadeModuleId && relativeId(root, candidate.facadeModuleId) === entry);
    if (!chunk) throw new Error(`browser-source check: no chunk for ${entry}`);
    return chunk.fileName;
  });
  return staticClosure(chunks, entryFiles);
}

/** "module (in chunk)" for every forbidden module in the chunks. */
export function forbiddenModulesIn(closure: readonly ChunkInfo[], root: string): string[] {
  return closure.flatMap((chunk) =>
    chunk.moduleIds
      .map((id) => relativeId(root, id))
      .filter((id) => FORBIDDEN_MODULES.some((pattern) => pattern.test(id)))
      .map((id) => `${id} (in ${chunk.fileName})`),
  );
}

export function brotliSize(content: string | Uint8Array): number {
  return brotliCompressSync(content, { params: { [constants.BROTLI_PARAM_QUALITY]: 11 } }).length;
}

type BundleItem =
  | {
      type: "chunk";
      fileName: string;
      facadeModuleId: string | null;
      imports: string[];
      moduleIds: string[];
      code: string;
      viteMetadata?: { importedCss: Set<string> };
    }
  | { type: "asset"; fileName: string; source: string | Uint8Array };

export function browserSourceEntryCheck(): Plugin {
  let root = process.cwd();
  return {
    name: "browser-source-entry-check",
    apply: "build",
    configResolved(config) {
      root = config.root;
    },
    generateBundle(_options, bundle) {
      const items = Object.values(bundle) as BundleItem[];
      const chunks: ChunkInfo[] = items.flatMap((item) =>
        item.type === "chunk"
          ? [
              {
                fileName: item.fileName,
                facadeModuleId: item.facadeModuleId,
                imports: item.imports,
                moduleIds: item.moduleIds,
                css: [...(item.viteMetadata?.importedCss ?? [])],
              },
            ]
          : [],
      );
      const closure = browserSourceClosure(chunks, root);
      const forbidden = forbiddenModulesIn(closure, root);
      if (forbidden.length > 0) {
        this.error(`the browser-source entry loads modules it must not:\n  ${forbidden.join("\n  ")}`);
      }
      const files = new Set(closure.flatMap((chunk) => [chunk.fileName, ...chunk.css]));
      let bytes = 0;
      for (const item of items) {
        if (files.has(item.fileName)) bytes += brotliSize(item.type === "chunk" ? item.code : item.source);
      }
      const kb = (value: number) => `${(value / 1024).toFixed(1)} KB`;
      const verdict = bytes <= BROWSER_SOURCE_BUDGET_BYTES ? "within" : "OVER";
      console.log(
        `browser-source entry: ${files.size} initial files, ${kb(bytes)} brotli (quality 11), ` +
          `${verdict} its budget of ${kb(BROWSER_SOURCE_BUDGET_BYTES)}`,
      );
    },
  };
}
