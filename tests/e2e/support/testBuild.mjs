// The test build in build/standin/ (scripts/build-standin): its executable, the stand-in origin it was built
// against, and its interface's pages, which the browser tests serve too.
import { existsSync } from "node:fs";
import { readFile } from "node:fs/promises";
import { join } from "node:path";
import { fileURLToPath } from "node:url";

export const testBuildDir = fileURLToPath(new URL("../../../build/standin/", import.meta.url));
export const testBuildBinary = join(testBuildDir, "brevant-overlay");
export const testBuildPages = join(testBuildDir, "interface-dist");

/** The stand-in origin every region of the test build points at, https://localhost:<port>. */
export async function testBuildOrigin() {
  const file = join(testBuildDir, "interface-region-standin.txt");
  if (!existsSync(file)) throw new Error(`${file} is missing: build the test build first (scripts/build-standin)`);
  return (await readFile(file, "utf8")).trim();
}
