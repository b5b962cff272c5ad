// The refresh of the durations: when it comes, what it renders again, and what it does
// while the page's window is hidden.
import { act, render, renderHook } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { useSessions } from "../../src/hooks/use-sessions";
import {
  keepUnchanged,
  longestRetimingWait,
  untilDurationsMove,
  type SessionView,
} from "../../src/lib/session-views";
import { installImmediate } from "../../src/lib/immediate";
import { beforeShowEvent } from "../../src/lib/webview";
import { BladeDetailsPage } from "../../src/pages/blade-details/blade-details-page";
import { CagePage } from "../../src/pages/cage/cage-page";
import { IndicatorPage } from "../../src/pages/indicator/indicator-page";
import { TrayPage } from "../../src/pages/tray/tray-page";
import { installFakeWebview } from "../support/fake-webview.js";
import { snapshot, wireSession } from "../support/sessions";

// Counts the renders of each blade (of the cage, the tray and the blade-details
// card) through the session name it shows, and of each indicator light through
// its label.
const nameRenders = vi.hoisted(() => new Map<string, number>());
const lightRenders = vi.hoisted(() => new Map<string, number>());
vi.mock("../../src/components/state-light", async (importOriginal) => {
  const real = await importOriginal<typeof import("../../src/components/state-light")>();
  return {
    ...real,
    StateLight: (props: Parameters<typeof real.StateLight>[0]) => {
      const key = props.label ?? "unlabelled";
      lightRenders.set(key, (lightRenders.get(key) ?? 0) + 1);
      return real.StateLight(props);
    },
  };
});
vi.mock("../../src/components/working-directory", async (importOriginal) => {
  const real = await importOriginal<typeof import("../../src/components/working-directory")>();
  return {
    ...real,
    SessionName: (props: Parameters<typeof real.SessionName>[0]) => {
      const key = props.children ?? "empty";
      nameRenders.set(key, (nameRenders.get(key) ?? 0) + 1);
      return real.SessionName(props);
    },
  };
});

const flush = () => act(async () => {});
const t0 = 1_800_000_000_000;
const hour = 3_600_000;

function setVisibility(state: DocumentVisibilityState) {
  Object.defineProperty(document, "visibilityState", { configurable: true, get: () => state });
  document.dispatchEvent(new Event("visibilitychange"));
}

beforeEach(() => {
  vi.useFakeTimers({ toFake: ["Date", "setInterval", "clearInterval", "setTimeout", "clearTimeout"] });
  vi.setSystemTime(t0);
  nameRenders.clear();
  lightRenders.clear();
});
afterEach(() => {
  // Back to jsdom's own answer.
  delete (document as { visibilityState?: unknown }).visibilityState;
  vi.useRealTimers();
});

describe("keepUnchanged", () => {
  const view = (identifier: string, stateDuration: string): SessionView => ({
    agent: "claude-code",
    identifier,
    workingDirectory: identifier,
    sessionName: "",
    stateDuration,
    state: "working",
  });

  it("answers the previous list when no text changed, else reuses the unchanged views", () => {
    const previous = [view("a", "2h 00m"), view("b", "5m")];
    expect(keepUnchanged(previous, [view("a", "2h 00m"), view("b", "5m")])).toBe(previous);

    const moved = keepUnchanged(previous, [view("a", "2h 00m"), view("b", "6m")]);
    expect(moved).not.toBe(previous);
    expect(moved[0]).toBe(previous[0]);
    expect(moved[1]).toEqual(view("b", "6m"));

    // A new order, a session fewer or one more is a new list of the same views.
    const swapped = keepUnchanged(previous, [view("b", "5m"), view("a", "2h 00m")]);
    expect(swapped).toEqual([previous[1], previous[0]]);
    expect(swapped[0]).toBe(previous[1]);
    expect(keepUnchanged(previous, [view("a", "2h 00m")])).toEqual([previous[0]]);
    expect(keepUnchanged(previous, [...previous.map((v) => ({ ...v })), view("c", "0s")])).toHaveLength(3);
  });
});

describe("untilDurationsMove", () => {
  const at = (...elapsed: number[]) => ({
    snapshot: snapshot(1, elapsed.map((e) => wireSession({ stateChangedAt: t0 - e }))),
  });
  it.each([
    ["nothing shown", [], longestRetimingWait],
    ["seconds", [300], 700],
    ["the last second before a minute", [59_500], 500],
    ["minutes, beyond the longest wait", [61_000], longestRetimingWait],
    ["minutes, a change within it", [2 * hour + 55_000], 5_000],
    ["on a boundary", [2 * hour], longestRetimingWait],
    ["a change time ahead of the clock", [-3_000], 4_000],
    ["the first of several", [2 * hour + 58_000, 10_250, 59_000], 750],
  ])("%s", (_, elapsed, wait) => {
    expect(untilDurationsMove(at(...elapsed), t0)).toBe(wait);
  });
});

describe("useSessions on a tick", () => {
  it("keeps no timer while nothing is shown, and one while a duration is", async () => {
    const fake = installFakeWebview(window, { answers: { read_sessions: snapshot(1, []) } });
    renderHook(() => useSessions());
    await flush();
    expect(vi.getTimerCount()).toBe(0);
    act(() => void fake.emit("sessions-changed", snapshot(2, [wireSession({ stateChangedAt: t0 - 2 * hour })])));
    expect(vi.getTimerCount()).toBe(1);
    act(() => setVisibility("hidden"));
    expect(vi.getTimerCount()).toBe(0);
  });

  it("shows a jump of the wall clock within the longest wait", async () => {
    installFakeWebview(window, {
      answers: { read_sessions: snapshot(1, [wireSession({ identifier: "a", stateChangedAt: t0 - 2 * hour })]) },
    });
    const { result } = renderHook(() => useSessions());
    await flush();
    // The wall clock moves an hour on while the timers' clock stands still (a suspend).
    vi.setSystemTime(t0 + hour);
    act(() => vi.advanceTimersByTime(longestRetimingWait));
    expect(result.current.map((v) => v.stateDuration)).toEqual(["3h 00m"]);
  });

  it("does not render its page again while no duration text changes", async () => {
    const fake = installFakeWebview(window, {
      answers: { read_sessions: snapshot(1, [wireSession({ identifier: "a", stateChangedAt: t0 - 2 * hour })]) },
    });
    let renders = 0;
    const { result } = renderHook(() => {
      renders += 1;
      return useSessions();
    });
    await flush();
    const first = result.current;
    const rendersBefore = renders;
    expect(first.map((v) => v.stateDuration)).toEqual(["2h 00m"]);
    for (let tick = 0; tick < 59; tick += 1) act(() => vi.advanceTimersByTime(1_000));
    // A tick that moves no text does not even ask React for an update (which
    // would render the component once more to settle its two copies of the state).
    expect(renders - rendersBefore).toBe(0);
    expect(result.current).toBe(first);
    const rendersAtMinute = renders;
    act(() => vi.advanceTimersByTime(1_000));
    expect(result.current.map((v) => v.stateDuration)).toEqual(["2h 01m"]);
    expect(renders).toBe(rendersAtMinute + 1);
    expect(fake.listenerCount("sessions-changed")).toBe(1);
  });

  it("after a new snapshot each view ticks with its own session", async () => {
    const a = wireSession({ identifier: "a", workingDirectory: "/x/a", stateChangedAt: t0 - 10_000 });
    const b = wireSession({ identifier: "b", workingDirectory: "/x/b", stateChangedAt: t0 - 40_000 });
    const fake = installFakeWebview(window, { answers: { read_sessions: snapshot(1, [a, b]) } });
    const { result } = renderHook(() => useSessions());
    await flush();
    const c = wireSession({ identifier: "c", workingDirectory: "/x/c", stateChangedAt: t0 - 20_000 });
    act(() => void fake.emit("sessions-changed", snapshot(2, [b, c, a])));
    act(() => vi.advanceTimersByTime(2_000));
    expect(result.current.map((v) => [v.workingDirectory, v.stateDuration])).toEqual([["b", "42s"], ["c", "22s"], ["a", "12s"]]);
  });

  it("a snapshot that arrives while the window is hidden shows the durations of that moment", async () => {
    const fake = installFakeWebview(window, { answers: { read_sessions: snapshot(0, []) } });
    const { result } = renderHook(() => useSessions());
    await flush();
    act(() => setVisibility("hidden"));
    vi.advanceTimersByTime(3 * hour);
    act(() => void fake.emit("sessions-changed", snapshot(1, [wireSession({ identifier: "a", stateChangedAt: t0 })])));
    expect(result.current.map((v) => v.stateDuration)).toEqual(["3h 00m"]);
  });
});

describe.each([
  ["CagePage", () => <CagePage />],
  ["TrayPage", () => <TrayPage />],
])("%s on a tick", (_, page) => {
  it("renders again only the blade whose duration text changed", async () => {
    installFakeWebview(window, {
      answers: {
        read_sessions: snapshot(1, [
          // Hours: the text moves once a minute. Seconds: every second.
          wireSession({ identifier: "hours", name: "hours", state: "attention", stateChangedAt: t0 - 2 * hour - 30_000 }),
          wireSession({ identifier: "seconds", name: "seconds", state: "working", stateChangedAt: t0 - 5_000 }),
        ]),
        focus_session: null,
        update_offer_read: null,
      },
    });
    const view = render(page());
    await flush();
    // The tray's tile breaks "2h 00m" into two lines.
    const durations = () => Array.from(view.container.querySelectorAll("strong"), (e) => e.textContent!.replace("\n", " "));
    expect(durations()).toEqual(["2h 00m", "5s"]);
    const before = new Map(nameRenders);

    for (let tick = 0; tick < 3; tick += 1) act(() => vi.advanceTimersByTime(1_000));
    expect(durations()[1]).toBe("8s");
    expect(nameRenders.get("hours")).toBe(before.get("hours"));
    expect(nameRenders.get("empty")).toBe(before.get("empty"));
    expect(nameRenders.get("seconds")).toBe(before.get("seconds")! + 3);

    act(() => vi.advanceTimersByTime(27_000));
    expect(durations()[0]).toBe("2h 01m");
    expect(nameRenders.get("hours")).toBe(before.get("hours")! + 1);
  });
});

describe("IndicatorPage on a tick", () => {
  it("renders no light again as time passes, also while a duration moves; a new state renders only its own light", async () => {
    const hours = wireSession({ identifier: "hours", workingDirectory: "/x/hours", state: "attention", stateChangedAt: t0 - 2 * hour });
    const seconds = wireSession({ identifier: "seconds", workingDirectory: "/x/seconds", state: "working", stateChangedAt: t0 - 5_000 });
    const fake = installFakeWebview(window, {
      label: "indicator",
      answers: { read_sessions: snapshot(1, [hours, seconds]), point_blade: null, focus_session: null },
    });
    render(<IndicatorPage />);
    await flush();
    const before = new Map(lightRenders);
    expect([...before.keys()]).toEqual(["hours: Needs attention", "seconds: Working"]);

    for (let tick = 0; tick < 3; tick += 1) act(() => vi.advanceTimersByTime(1_000));
    expect(lightRenders).toEqual(before);

    await act(async () => void fake.emit("sessions-changed", snapshot(2, [hours, { ...seconds, state: "task-running" }])));
    expect(lightRenders.get("hours: Needs attention")).toBe(before.get("hours: Needs attention"));
    expect(lightRenders.get("seconds: Task running")).toBe(1);
  });
});

describe("BladeDetailsPage on a tick", () => {
  it("renders the card again only when its own duration text changes, and then only the duration", async () => {
    const fake = installFakeWebview(window, {
      label: "blade-details",
      answers: {
        read_sessions: snapshot(1, [
          wireSession({ identifier: "hours", name: "hours", stateChangedAt: t0 - 2 * hour - 30_000 }),
          wireSession({ identifier: "seconds", name: "seconds", stateChangedAt: t0 - 5_000 }),
        ]),
        point_blade_details: null,
      },
    });
    const view = render(<BladeDetailsPage />);
    await flush();
    const duration = () => view.container.querySelector("article strong")!.textContent;
    await act(async () => void fake.emit("blade-details-session", "hours"));
    const shownHours = new Map(nameRenders);
    const lightsOfHours = lightRenders.get("unlabelled");
    // The other session's duration moves every second: the shown card stays as it is.
    for (let tick = 0; tick < 3; tick += 1) act(() => vi.advanceTimersByTime(1_000));
    expect(duration()).toBe("2h 00m");
    expect(nameRenders).toEqual(shownHours);
    expect(lightRenders.get("unlabelled")).toBe(lightsOfHours);

    await act(async () => void fake.emit("blade-details-session", "seconds"));
    const shownSeconds = new Map(nameRenders);
    const lightsOfSeconds = lightRenders.get("unlabelled");
    expect(duration()).toBe("8s");
    for (let tick = 0; tick < 3; tick += 1) act(() => vi.advanceTimersByTime(1_000));
    expect(duration()).toBe("11s");
    expect(nameRenders).toEqual(shownSeconds);
    expect(lightRenders.get("unlabelled")).toBe(lightsOfSeconds);
  });
});

describe("CagePage while the window is hidden", () => {
  it("a hidden cage shows the right durations when shown", async () => {
    installFakeWebview(window, {
      answers: { read_sessions: snapshot(1, [wireSession({ identifier: "a", stateChangedAt: t0 - 10_000 })]), focus_session: null },
    });
    const view = render(<CagePage />);
    await flush();
    act(() => setVisibility("hidden"));
    vi.advanceTimersByTime(125_000);
    act(() => setVisibility("visible"));
    expect(view.container.querySelector('[data-session="a"] strong')!.textContent).toBe("2m");
  });
});

describe("a hidden window shown again", () => {
  const showing = () => window.dispatchEvent(new Event(beforeShowEvent));

  it.each([
    ["CagePage", () => <CagePage />, '[data-session="a"] strong'],
    ["TrayPage", () => <TrayPage />, "strong"],
  ])("%s brings its durations up to date when told it is about to be shown, before it is visible", async (_, page, at) => {
    installFakeWebview(window, {
      answers: { read_sessions: snapshot(1, [wireSession({ identifier: "a", stateChangedAt: t0 - 3_000 })]), focus_session: null, update_offer_read: null },
    });
    const view = render(page());
    await flush();
    act(() => setVisibility("hidden"));
    vi.advanceTimersByTime(14_000);
    // Rendered at once, within the call: the native side maps the window after it.
    showing();
    expect(view.container.querySelector(at)!.textContent).toBe("17s");
    // Still hidden: nothing is planned until the page is visible.
    expect(vi.getTimerCount()).toBe(0);
    act(() => setVisibility("visible"));
    expect(vi.getTimerCount()).toBe(1);
  });

  it("the card renders the session it is told of at once", async () => {
    const fake = installFakeWebview(window, {
      label: "blade-details",
      answers: {
        read_sessions: snapshot(1, [
          wireSession({ identifier: "one", name: "one", stateChangedAt: t0 - 5_000 }),
          wireSession({ identifier: "two", name: "two", stateChangedAt: t0 - 9_000 }),
        ]),
        point_blade_details: null,
      },
    });
    const view = render(<BladeDetailsPage />);
    await flush();
    const shown = () => view.container.querySelector("article strong")?.textContent;
    // The native side names the session, then shows the card: its first frame is that session's.
    act(() => {
      fake.emit("blade-details-session", "one");
      expect(shown()).toBe("5s");
    });
    act(() => {
      fake.emit("blade-details-session", "two");
      expect(shown()).toBe("9s");
    });
  });

  it("keeps one timer while shown and none while hidden, however often it is shown", async () => {
    installFakeWebview(window, {
      answers: { read_sessions: snapshot(1, [wireSession({ identifier: "a", stateChangedAt: t0 - 3_000 })]), focus_session: null },
    });
    let renders = 0;
    renderHook(() => {
      renders += 1;
      return useSessions();
    });
    await flush();
    for (let round = 0; round < 3; round += 1) {
      act(() => setVisibility("hidden"));
      expect(vi.getTimerCount()).toBe(0);
      vi.advanceTimersByTime(5_000);
      // Told before it is shown, then shown: the durations moved, the refresh renders.
      act(() => showing());
      act(() => setVisibility("visible"));
      expect(vi.getTimerCount()).toBe(1);
    }
    // While hidden nothing wakes the page, not even once.
    act(() => setVisibility("hidden"));
    const hiddenAt = renders;
    act(() => vi.advanceTimersByTime(60_000));
    expect(renders).toBe(hiddenAt);
  });
});

describe("installImmediate", () => {
  it("runs the callbacks in order in tasks of their own, and leaves other messages alone", async () => {
    vi.useRealTimers();
    const target = new EventTarget() as unknown as Window & { setImmediate?: (f: () => void) => void };
    const posted: unknown[] = [];
    Object.assign(target, {
      postMessage: (data: unknown) => {
        posted.push(data);
        setTimeout(() => target.dispatchEvent(Object.assign(new Event("message"), { data, source: target })));
      },
    });
    installImmediate(target);
    const ran: string[] = [];
    let others = 0;
    target.addEventListener("message", () => (others += 1));
    target.setImmediate!(() => ran.push("first"));
    target.setImmediate!(() => ran.push("second"));
    expect(ran).toEqual([]);
    target.dispatchEvent(Object.assign(new Event("message"), { data: "someone else's", source: target }));
    await new Promise((resolve) => setTimeout(resolve, 10));
    expect(ran).toEqual(["first", "second"]);
    expect(others).toBe(1);

    // One that exists already is kept.
    const own = () => {};
    target.setImmediate = own;
    installImmediate(target);
    expect(target.setImmediate).toBe(own);
  });
});
