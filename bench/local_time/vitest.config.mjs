// Runs the schedules' benchmarks with the interface's dependencies, from interface/:
//   npx vitest bench --run --config ../bench/local_time/vitest.config.mjs
// No imports here: the config is read from outside the interface's package.
const here = new URL(".", import.meta.url).pathname;

export default {
  root: new URL("../../interface", import.meta.url).pathname,
  test: { environment: "node", benchmark: { include: [`${here}*.bench.ts`] } },
};
