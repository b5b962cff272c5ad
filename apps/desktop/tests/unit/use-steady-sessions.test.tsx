import { act, fireEvent, render, renderHook } from "@testing-library/react";
import { useRef } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { isMacintosh, sortByFrozenOrder } from "../../src/lib/steady-order";
import {
  useFrozenOrder,
  usePointerTrackingFromDom,
  usePointerTrackingFromEvents,
  useReorderAnimation,
} from "../../src/hooks/use-steady-sessions";
import { installFakeWebview } from "../support/fake-webview.js";

const ids = (list: readonly { identifier: string }[]) => list.map((s) => s.identifier);
const views = (...identifiers: string[]) => identifiers.map((identifier) => ({ identifier }));
const flush = () => act(async () => {});

describe("sortByFrozenOrder", () => {
  it.each([
    { name: "keeps frozen places whatever the live order", live: ["b", "a", "c"], frozen: ["a", "b", "c"], shown: ["a", "b", "c"] },
    { name: "puts new sessions last, in live order", live: ["n2", "a", "n1", "b"], frozen: ["a", "b"], shown: ["a", "b", "n2", "n1"] },
    { name: "drops ended sessions and closes up", live: ["c", "a"], frozen: ["a", "b", "c"], shown: ["a", "c"] },
    { name: "an empty frozen order keeps the live order", live: ["y", "x", "z"], frozen: [], shown: ["y", "x", "z"] },
  ])("$name", ({ live, frozen, shown }) => {
    const sessions = views(...live);
    expect(ids(sortByFrozenOrder(sessions, frozen))).toEqual(shown);
    expect(ids(sessions)).toEqual(live);
  });
});

describe("useFrozenOrder", () => {
  const setup = () =>
    renderHook(({ sessions, hovered }) => useFrozenOrder(sessions, hovered), {
      initialProps: { sessions: views("a", "b", "c"), hovered: false },
    });

  it("freezes on arrival, holds while hovered, and returns to live order on leave", () => {
    const { result, rerender } = setup();
    expect(ids(result.current)).toEqual(["a", "b", "c"]);

    rerender({ sessions: views("a", "b", "c"), hovered: true });
    expect(ids(result.current)).toEqual(["a", "b", "c"]);
    // c turns to attention and moves first in the live list; b ends; d appears.
    rerender({ sessions: views("c", "d", "a"), hovered: true });
    expect(ids(result.current)).toEqual(["a", "c", "d"]);

    rerender({ sessions: views("c", "d", "a"), hovered: false });
    expect(ids(result.current)).toEqual(["c", "d", "a"]);

    // A new arrival freezes the order of that moment, not the old one.
    rerender({ sessions: views("c", "d", "a"), hovered: true });
    rerender({ sessions: views("a", "c", "d"), hovered: true });
    expect(ids(result.current)).toEqual(["c", "d", "a"]);
  });

  it("arriving before the first snapshot freezes nothing until the pointer comes back", () => {
    const { result, rerender } = renderHook(({ sessions, hovered }) => useFrozenOrder(sessions, hovered), {
      initialProps: { sessions: views(), hovered: true },
    });
    rerender({ sessions: views("x", "y"), hovered: true });
    expect(ids(result.current)).toEqual(["x", "y"]);
    rerender({ sessions: views("y", "x"), hovered: true });
    expect(ids(result.current)).toEqual(["y", "x"]);
    rerender({ sessions: views("y", "x"), hovered: false });
    rerender({ sessions: views("y", "x"), hovered: true });
    rerender({ sessions: views("x", "y"), hovered: true });
    expect(ids(result.current)).toEqual(["y", "x"]);
  });
});

describe("isMacintosh", () => {
  it.each([
    ["Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15", true],
    ["Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15", false],
    ["", false],
  ])("%j → %s", (agent, mac) => expect(isMacintosh(agent)).toBe(mac));
});

function Tracked({ form, onMove, onLeave, withContainer = true }: {
  form: typeof usePointerTrackingFromDom;
  onMove: (element: Element | undefined) => void;
  onLeave: () => void;
  withContainer?: boolean;
}) {
  const ref = useRef<HTMLElement>(null);
  form(ref, onMove, onLeave);
  return withContainer ? (
    <main ref={ref}>
      <span data-testid="inner">x</span>
    </main>
  ) : null;
}

describe("pointer tracking, event form", () => {
  it("listens on its own window, finds the element at the point, and unlistens", async () => {
    const fake = installFakeWebview(window, { label: "cage" });
    const onMove = vi.fn();
    const onLeave = vi.fn();
    const { getByTestId, unmount } = render(
      <Tracked form={usePointerTrackingFromEvents} onMove={onMove} onLeave={onLeave} />,
    );
    await flush();
    expect(fake.targetsOf("pointer-moved")).toEqual(["cage"]);
    expect(fake.targetsOf("pointer-left")).toEqual(["cage"]);

    const inner = getByTestId("inner");
    const elementFromPoint = vi.fn((x: number, y: number) => (x === 5 && y === 7 ? inner : null));
    document.elementFromPoint = elementFromPoint;
    act(() => void fake.emit("pointer-moved", [5, 7], "cage"));
    act(() => void fake.emit("pointer-moved", [500, 700], "cage"));
    expect(onMove.mock.calls).toEqual([[inner], [undefined]]);
    // Addressed to another window: not heard.
    act(() => void fake.emit("pointer-moved", [5, 7], "indicator"));
    expect(onMove).toHaveBeenCalledTimes(2);

    act(() => void fake.emit("pointer-left", null, "cage"));
    expect(onLeave).toHaveBeenCalledTimes(1);

    unmount();
    await flush();
    expect(fake.listenerCount("pointer-moved") + fake.listenerCount("pointer-left")).toBe(0);
  });

  it("a failed registration leaves no unhandled rejection, also after unmount", async () => {
    installFakeWebview(window, { label: "cage", failListen: ["pointer-moved", "pointer-left"] });
    const unhandled: unknown[] = [];
    const record = (reason: unknown) => unhandled.push(reason);
    process.on("unhandledRejection", record);
    try {
      const { unmount } = render(<Tracked form={usePointerTrackingFromEvents} onMove={vi.fn()} onLeave={vi.fn()} />);
      await flush();
      // Node reports an unhandled rejection after the microtasks of the turn that made it.
      await new Promise((resolve) => setTimeout(resolve, 10));
      unmount();
      await new Promise((resolve) => setTimeout(resolve, 10));
    } finally {
      process.off("unhandledRejection", record);
    }
    expect(unhandled).toEqual([]);
  });

  it("installs nothing without a container", async () => {
    const fake = installFakeWebview(window, { label: "cage" });
    render(<Tracked form={usePointerTrackingFromEvents} onMove={vi.fn()} onLeave={vi.fn()} withContainer={false} />);
    await flush();
    expect(fake.listenerCount("pointer-moved")).toBe(0);
  });
});

describe("pointer tracking, DOM form", () => {
  it("reports the event's target on moves, the leave, and stops after unmount", () => {
    const onMove = vi.fn();
    const onLeave = vi.fn();
    const { getByTestId, container, unmount } = render(
      <Tracked form={usePointerTrackingFromDom} onMove={onMove} onLeave={onLeave} />,
    );
    const main = container.querySelector("main")!;
    const inner = getByTestId("inner");
    fireEvent.pointerMove(inner);
    fireEvent.pointerLeave(main);
    expect(onMove.mock.calls).toEqual([[inner]]);
    expect(onLeave).toHaveBeenCalledTimes(1);
    unmount();
    fireEvent.pointerMove(main);
    expect(onMove).toHaveBeenCalledTimes(1);
  });
});

describe("useReorderAnimation", () => {
  // Lays the [data-session] children out in one row of 196px steps, by their place.
  let animate: ReturnType<typeof vi.fn>;
  let reduced = false;
  beforeEach(() => {
    reduced = false;
    animate = vi.fn(function (this: HTMLElement) {
      return { element: this };
    });
    Object.defineProperty(HTMLElement.prototype, "animate", { value: animate, configurable: true, writable: true });
    vi.spyOn(HTMLElement.prototype, "getBoundingClientRect").mockImplementation(function (this: HTMLElement) {
      const place = Array.from(this.parentElement!.children).indexOf(this);
      return DOMRect.fromRect({ x: 32 + place * 196, y: 32, width: 172, height: 172 });
    });
    window.matchMedia = vi.fn((query: string) => ({ matches: reduced && query === "(prefers-reduced-motion: reduce)" })) as never;
  });
  afterEach(() => {
    delete (HTMLElement.prototype as { animate?: unknown }).animate;
  });

  function Row({ order }: { order: string[] }) {
    const ref = useRef<HTMLElement>(null);
    useReorderAnimation(ref, order.join(" "));
    return (
      <main ref={ref}>
        {order.map((id) => (
          <article key={id} data-session={id} />
        ))}
        <article />
      </main>
    );
  }
  const animated = () =>
    animate.mock.calls.map((call, i) => ({
      id: (animate.mock.results[i].value as { element: HTMLElement }).element.dataset.session,
      keyframes: call[0],
      options: call[1],
    }));

  it("plays nothing on the first render or for the same order, one slide per moved blade otherwise", () => {
    const { rerender } = render(<Row order={["a", "b", "c"]} />);
    expect(animate).not.toHaveBeenCalled();
    rerender(<Row order={["a", "b", "c"]} />);
    expect(animate).not.toHaveBeenCalled();

    rerender(<Row order={["c", "a", "b", "new"]} />);
    expect(animated()).toEqual([
      { id: "c", keyframes: [{ transform: "translate(392px, 0px)" }, { transform: "none" }], options: { duration: 200, easing: "ease-out" } },
      { id: "a", keyframes: [{ transform: "translate(-196px, 0px)" }, { transform: "none" }], options: { duration: 200, easing: "ease-out" } },
      { id: "b", keyframes: [{ transform: "translate(-196px, 0px)" }, { transform: "none" }], options: { duration: 200, easing: "ease-out" } },
    ]);
  });

  it("under reduced motion moves at once but still remembers the places", () => {
    reduced = true;
    const { rerender } = render(<Row order={["a", "b"]} />);
    rerender(<Row order={["b", "a"]} />);
    expect(animate).not.toHaveBeenCalled();
    reduced = false;
    rerender(<Row order={["a", "b"]} />);
    expect(animated().map((a) => [a.id, a.keyframes[0].transform])).toEqual([
      ["a", "translate(196px, 0px)"],
      ["b", "translate(-196px, 0px)"],
    ]);
  });

  it("a blade that moves again plays its one slide again, with the new keyframes, from the start", () => {
    const replayed: { id: string | undefined; keyframes: unknown; currentTime: number | null }[] = [];
    animate.mockImplementation(function (this: HTMLElement) {
      const slide = {
        element: this,
        currentTime: 0 as number | null,
        play: vi.fn(() => replayed.push({ id: this.dataset.session, keyframes, currentTime: slide.currentTime })),
        effect: { setKeyframes: vi.fn((next: unknown) => void (keyframes = next)) },
      };
      let keyframes: unknown;
      return slide;
    });
    const { rerender } = render(<Row order={["a", "b"]} />);
    rerender(<Row order={["b", "a"]} />);
    rerender(<Row order={["a", "b"]} />);
    rerender(<Row order={["b", "a", "c"]} />);
    expect(animated().map((a) => a.id)).toEqual(["b", "a"]);
    expect(replayed).toEqual([
      { id: "a", keyframes: [{ transform: "translate(196px, 0px)" }, { transform: "none" }], currentTime: 0 },
      { id: "b", keyframes: [{ transform: "translate(-196px, 0px)" }, { transform: "none" }], currentTime: 0 },
      { id: "b", keyframes: [{ transform: "translate(196px, 0px)" }, { transform: "none" }], currentTime: 0 },
      { id: "a", keyframes: [{ transform: "translate(-196px, 0px)" }, { transform: "none" }], currentTime: 0 },
    ]);
  });

  it("skips elements without Web Animations", () => {
    delete (HTMLElement.prototype as { animate?: unknown }).animate;
    const { rerender } = render(<Row order={["a", "b"]} />);
    expect(() => rerender(<Row order={["b", "a"]} />)).not.toThrow();
  });
});
