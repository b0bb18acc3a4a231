// The system clock format for the page's time formatting. Until the clock-format reader lands, pages keep the
// web view's own locale and hour cycle.
export function loadClockFormat(): void {}
