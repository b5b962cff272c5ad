// Which light the pointer rests on, reported to the native side so that it can show that
// session's card beside the indicator.
import { useCallback, useEffect, useState, type RefObject } from "react";
import { pointBlade } from "../../lib/native";
import { usePointerTracking } from "../../hooks/use-steady-sessions";

/** The identifier of the session whose light is under the pointer, or undefined. */
export function usePointedBlade(containerRef: RefObject<HTMLElement | null>): string | undefined {
  const [pointed, setPointed] = useState<string | undefined>(undefined);
  const onMove = useCallback((element: Element | undefined) => {
    const blade = element?.closest("[data-session]");
    setPointed(blade?.getAttribute("data-session") ?? undefined);
  }, []);
  const onLeave = useCallback(() => setPointed(undefined), []);
  usePointerTracking(containerRef, onMove, onLeave);
  return pointed;
}

function attributeSelector(identifier: string): string {
  const escaped =
    typeof CSS !== "undefined" && typeof CSS.escape === "function"
      ? CSS.escape(identifier)
      : identifier.replace(/["\\]/g, "\\$&");
  return `[data-session="${escaped}"]`;
}

/**
 * Tells the native side about the pointed blade once at mount and whenever it changes:
 * its session and the vertical middle of its light, or nothing when no light is pointed.
 */
export function useReportPointedBlade(containerRef: RefObject<HTMLElement | null>, pointed: string | undefined): void {
  useEffect(() => {
    const blade = pointed === undefined ? null : containerRef.current?.querySelector(attributeSelector(pointed));
    // The page ignores a failed report; the next change sends a new one.
    if (!blade || pointed === undefined) {
      void pointBlade().catch(() => {});
      return;
    }
    const rect = blade.getBoundingClientRect();
    void pointBlade(pointed, rect.top + rect.height / 2).catch(() => {});
  }, [containerRef, pointed]);
}
