// Figures the benchmarks print: order statistics of a sample and plain-text tables.

const sorted = (values) => [...values].sort((a, b) => a - b);

/** The value at quantile `q` (0..1) by the nearest rank. */
export function quantile(values, q) {
  const ordered = sorted(values);
  if (ordered.length === 0) return NaN;
  return ordered[Math.min(ordered.length - 1, Math.max(0, Math.ceil(q * ordered.length) - 1))];
}

export const median = (values) => {
  const ordered = sorted(values);
  const middle = ordered.length >> 1;
  return ordered.length % 2 ? ordered[middle] : (ordered[middle - 1] + ordered[middle]) / 2;
};

/** min, median and max of a sample. */
export function spread(values) {
  const ordered = sorted(values);
  return { min: ordered[0], median: median(ordered), max: ordered.at(-1) };
}

/** A table with a header row; columns are padded to their widest cell, numbers aligned right. */
export function table(header, rows) {
  const cells = [header, ...rows].map((row) => row.map((cell) => String(cell)));
  const widths = header.map((_, column) => Math.max(...cells.map((row) => row[column].length)));
  const line = (row, rowIndex) =>
    row
      .map((cell, column) => (rowIndex > 0 && /^[-+]?[\d.,]+( ?[a-zA-Z%×]+)?$/.test(cell) ? cell.padStart(widths[column]) : cell.padEnd(widths[column])))
      .join("  ")
      .trimEnd();
  const rule = widths.map((width) => "-".repeat(width)).join("  ");
  return [line(cells[0], 0), rule, ...cells.slice(1).map((row) => line(row, 1))].join("\n");
}

/** The least-squares slope of `y` over `x` for points `[x, y]`; NaN for fewer than two distinct x. */
export function slope(points) {
  const n = points.length;
  const meanX = points.reduce((sum, [x]) => sum + x, 0) / n;
  const meanY = points.reduce((sum, [, y]) => sum + y, 0) / n;
  const covariance = points.reduce((sum, [x, y]) => sum + (x - meanX) * (y - meanY), 0);
  const variance = points.reduce((sum, [x]) => sum + (x - meanX) ** 2, 0);
  return variance === 0 ? NaN : covariance / variance;
}

export const fixed = (value, digits = 1) => (Number.isFinite(value) ? value.toFixed(digits) : "-");
