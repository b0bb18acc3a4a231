// Splits the end-to-end files in two: those that start the application (they import support/app.mjs,
// directly or through another module) bind its fixed ports, the overlay server's and the test build's
// stand-in's, and run one after another; the rest bind no fixed port and may run side by side.
//   node support/testGroups.mjs fixed-ports|free <file>...   prints that group's files, one a line
import { readFileSync } from "node:fs";
import path from "node:path";

const APP = path.resolve(import.meta.dirname, "app.mjs");
// Static imports and re-exports, bare imports and dynamic imports of relative modules.
const IMPORT = /(?:^|\n)\s*(?:import|export)\s[^;]*?from\s*["'](\.[^"']+)["']|(?:^|\n)\s*import\s*["'](\.[^"']+)["']|\bimport\(\s*["'](\.[^"']+)["']\s*\)/g;

function startsTheApp(file, seen = new Set()) {
  if (file === APP) return true;
  if (seen.has(file)) return false;
  seen.add(file);
  const text = readFileSync(file, "utf8");
  for (const match of text.matchAll(IMPORT)) {
    const target = path.resolve(path.dirname(file), match[1] ?? match[2] ?? match[3]);
    if (startsTheApp(target, seen)) return true;
  }
  return false;
}

const [group, ...files] = process.argv.slice(2);
if (group !== "fixed-ports" && group !== "free") {
  console.error("usage: node support/testGroups.mjs fixed-ports|free <file>...");
  process.exit(2);
}
for (const file of files) {
  if (startsTheApp(path.resolve(file)) === (group === "fixed-ports")) console.log(file);
}
