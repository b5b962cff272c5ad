// A session list whose order holds still while the pointer is over the page,
// and slides the blades whose place changes when the order does change.
import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState, type RefObject } from "react";
import { onPointerLeft, onPointerMoved } from "../lib/native";
import { isMacintosh, prefersReducedMotion, reorderDuration, reorderEasing, sortByFrozenOrder } from "../lib/steady-order";
import type { SessionView } from "../lib/session-views";
import { useSessions } from "./use-sessions";

type PointerTracking = (
  containerRef: RefObject<HTMLElement | null>,
  onMove: (element: Element | undefined) => void,
  onLeave: () => void,
) => void;

/** Pointer positions from the native pointer tracker, as events to this window. */
export const usePointerTrackingFromEvents: PointerTracking = (containerRef, onMove, onLeave) => {
  useEffect(() => {
    if (!containerRef.current) return;
    // A failed registration is settled here and now: it leaves the order as it is, and
    // the clean-up then has nothing to undo.
    const ignore = () => undefined;
    const moved = onPointerMoved(([x, y]) => onMove(document.elementFromPoint(x, y) ?? undefined)).catch(ignore);
    const left = onPointerLeft(() => onLeave()).catch(ignore);
    return () => {
      moved.then((unlisten) => unlisten?.()).catch(ignore);
      left.then((unlisten) => unlisten?.()).catch(ignore);
    };
  }, [containerRef, onMove, onLeave]);
};

/** Pointer positions from the DOM's pointer events on the container. */
export const usePointerTrackingFromDom: PointerTracking = (containerRef, onMove, onLeave) => {
  useEffect(() => {
    const container = containerRef.current;
    if (!container) return;
    const move = (event: PointerEvent) => onMove(event.target instanceof Element ? event.target : undefined);
    const leave = () => onLeave();
    container.addEventListener("pointermove", move);
    container.addEventListener("pointerleave", leave);
    return () => {
      container.removeEventListener("pointermove", move);
      container.removeEventListener("pointerleave", leave);
    };
  }, [containerRef, onMove, onLeave]);
};

/**
 * Calls onMove with the element under the pointer (or undefined) and onLeave
 * when the pointer leaves. The source is chosen once, when the module loads.
 * The callbacks must be stable across renders.
 */
export const usePointerTracking: PointerTracking =
  typeof navigator !== "undefined" && isMacintosh(navigator.userAgent)
    ? usePointerTrackingFromEvents
    : usePointerTrackingFromDom;

export function usePointerOver(containerRef: RefObject<HTMLElement | null>): boolean {
  const [over, setOver] = useState(false);
  const onMove = useCallback(() => setOver(true), []);
  const onLeave = useCallback(() => setOver(false), []);
  usePointerTracking(containerRef, onMove, onLeave);
  return over;
}

/**
 * While hovered, the order the sessions had when the pointer arrived. The
 * answer keeps its identity for as long as `sessions` and the frozen order do.
 */
export function useFrozenOrder<T extends { identifier: string }>(sessions: readonly T[], hovered: boolean): readonly T[] {
  const [frozen, setFrozen] = useState<readonly string[] | null>(null);
  if (hovered !== (frozen !== null)) {
    // Takes effect in an immediate re-render, before anything is painted.
    setFrozen(hovered ? sessions.map((session) => session.identifier) : null);
  }
  const ordered = hovered && frozen !== null ? frozen : null;
  return useMemo(() => (ordered !== null ? sortByFrozenOrder(sessions, ordered) : sessions), [sessions, ordered]);
}

/** Writes a number as CSS pixels in its shortest decimal form. */
function px(value: number): string {
  return `${Object.is(value, -0) ? 0 : value}px`;
}

/** An animation that can be played again with other keyframes. */
function replayable(animation: Animation | undefined): animation is Animation & { effect: KeyframeEffect } {
  const effect = animation?.effect as Partial<KeyframeEffect> | null | undefined;
  return typeof effect?.setKeyframes === "function" && typeof animation?.play === "function";
}

/**
 * When the order key changes, slides every element with `data-session` from
 * the place it had at the last change to its new one.
 *
 * Each element has one slide animation, made at its first move and played
 * again, with the new keyframes, at every later one. WebKit keeps memory for
 * every animation ever made, also after it finished or was cancelled: a new
 * animation at every reorder made the web process grow for as long as the
 * program ran.
 */
export function useReorderAnimation(containerRef: RefObject<HTMLElement | null>, orderKey: string): void {
  const places = useRef(new Map<string, DOMRect>());
  const slides = useRef(new WeakMap<Element, Animation>());
  useLayoutEffect(() => {
    const container = containerRef.current;
    if (!container) return;
    const measured = Array.from(container.querySelectorAll<HTMLElement>("[data-session]"), (element) => ({
      element,
      identifier: element.dataset.session!,
      rect: element.getBoundingClientRect(),
    }));
    const old = places.current;
    places.current = new Map(measured.map(({ identifier, rect }) => [identifier, rect]));
    if (prefersReducedMotion()) return;
    for (const { element, identifier, rect } of measured) {
      const before = old.get(identifier);
      if (!before || typeof element.animate !== "function") continue;
      const dx = before.left - rect.left;
      const dy = before.top - rect.top;
      if (dx === 0 && dy === 0) continue;
      const keyframes = [{ transform: `translate(${px(dx)}, ${px(dy)})` }, { transform: "none" }];
      const slide = slides.current.get(element);
      if (replayable(slide)) {
        slide.effect.setKeyframes(keyframes);
        slide.currentTime = 0;
        slide.play();
      } else {
        slides.current.set(element, element.animate(keyframes, { duration: reorderDuration, easing: reorderEasing }));
      }
    }
  }, [containerRef, orderKey]);
}

/** The sessions in display order for the page whose `main` is `containerRef`. */
export function useSteadySessions(containerRef: RefObject<HTMLElement | null>): readonly SessionView[] {
  const hovered = usePointerOver(containerRef);
  const list = useFrozenOrder(useSessions(), hovered);
  const orderKey = useMemo(() => list.map((session) => session.identifier).join(" "), [list]);
  useReorderAnimation(containerRef, orderKey);
  return list;
}
