// The texts a browser source shows: the caption pages draw a handful of the interface's texts, so the
// browser-source page loads those alone, not the whole bundle of its language. An import of a bundle with the
// query "?captions" ("locales/ja/common.json?captions") yields that bundle cut down to these keys, in the same
// namespace and shape.
import { readFile } from "node:fs/promises";
import type { Plugin } from "vite";

/** The keys the caption engine's components translate. */
export const CAPTION_TEXT_KEYS = [
  "overlay.demoWatermark",
  "overlay.joinUrl",
  "overlay.viewerCountCustomLabel",
  "overlay.viewerCountLabel",
] as const;

type Tree = { [key: string]: string | Tree };

/** The texts of a bundle under the given keys, plural forms ("key_other"...) included; missing keys are left out. */
export function pickTexts(bundle: Tree, keys: readonly string[]): Tree {
  const picked: Tree = {};
  for (const key of keys) {
    const path = key.split(".");
    const name = path.pop() as string;
    let from: Tree | string | undefined = bundle;
    for (const step of path) from = typeof from === "object" ? from[step] : undefined;
    if (typeof from !== "object") continue;
    for (const [candidate, text] of Object.entries(from)) {
      if (typeof text !== "string" || (candidate !== name && !candidate.startsWith(`${name}_`))) continue;
      let into = picked;
      for (const step of path) into = (into[step] ??= {}) as Tree;
      into[candidate] = text;
    }
  }
  return picked;
}

const CAPTIONS_QUERY = /\.json\?captions$/;

export function captionTextsPlugin(): Plugin {
  return {
    name: "caption-texts",
    enforce: "pre",
    async load(id) {
      if (!CAPTIONS_QUERY.test(id)) return null;
      const file = id.replace(/\?captions$/, "");
      this.addWatchFile(file);
      const bundle = JSON.parse(await readFile(file, "utf8")) as Tree;
      return `export default ${JSON.stringify(pickTexts(bundle, CAPTION_TEXT_KEYS))};`;
    },
  };
}
