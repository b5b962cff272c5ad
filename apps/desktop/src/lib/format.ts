// The short texts the pages show of a session: its duration and its folder.

/** The short text of a duration: 0s–59s, 1m–59m, then 1h 00m with hours unbounded. */
export function formatDuration(milliseconds: number): string {
  const s = Math.max(0, Math.floor(milliseconds / 1000));
  if (s < 60) return `${s}s`;
  const m = Math.floor(s / 60);
  if (m < 60) return `${m}m`;
  const h = Math.floor(m / 60);
  return `${h}h ${String(m % 60).padStart(2, "0")}m`;
}

/**
 * A number that changes exactly when the text of `formatDuration` does: the
 * seconds below a minute, then the minutes. Comparing it costs no text.
 */
export function durationStep(milliseconds: number): number {
  const s = Math.max(0, Math.floor(milliseconds / 1000));
  return s < 60 ? s : 59 + Math.floor(s / 60);
}

/** The last non-empty component of a path split at "/" and "\"; the text itself when it has none. */
export function lastPathComponent(path: string): string {
  const pieces = path.split(/[/\\]/).filter((piece) => piece !== "");
  return pieces.length > 0 ? pieces[pieces.length - 1] : path;
}
