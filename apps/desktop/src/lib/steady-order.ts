// The steady order's plain parts: how the blades slide, whether the native pointer
// tracker is the pointer's source, and the order that holds while the pointer is over a page.

export const reorderDuration = 200;
export const reorderEasing = "ease-out";
const reducedMotionQuery = "(prefers-reduced-motion: reduce)";

export function isMacintosh(userAgent: string): boolean {
  return userAgent.includes("Macintosh");
}

export function prefersReducedMotion(): boolean {
  return typeof matchMedia === "function" && matchMedia(reducedMotionQuery).matches;
}

/**
 * Sessions ranked by the place of their identifier in `frozen`; unknown ones
 * go after all frozen ones and keep their live order among themselves.
 */
export function sortByFrozenOrder<T extends { identifier: string }>(sessions: readonly T[], frozen: readonly string[]): T[] {
  const rank = new Map<string, number>();
  frozen.forEach((identifier, place) => {
    if (!rank.has(identifier)) rank.set(identifier, place);
  });
  const rankOf = (session: T) => rank.get(session.identifier) ?? frozen.length;
  return [...sessions].sort((a, b) => rankOf(a) - rankOf(b));
}
