import { act, renderHook } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { useSessions } from "../../src/hooks/use-sessions";
import type { SessionSnapshot } from "../../src/lib/types";
import { deferred } from "../support/deferred";
import { installFakeWebview } from "../support/fake-webview.js";
import { snapshot, wireSession } from "../support/sessions";

const flush = () => act(async () => {});

describe("useSessions", () => {
  it("listens before it reads, and maps each session to its view", async () => {
    vi.useFakeTimers({ toFake: ["Date", "setInterval", "clearInterval", "setTimeout", "clearTimeout"] });
    vi.setSystemTime(10_000_000);
    let listenersAtRead = -1;
    const fake = installFakeWebview(window, {
      handlers: {
        read_sessions: () => {
          listenersAtRead = fake.listenerCount("sessions-changed");
          return snapshot(1, [
            wireSession({ identifier: "a", workingDirectory: "/work/alpha/", name: "Fix it", state: "attention", stateChangedAt: 10_000_000 - 61_000 }),
            wireSession({ identifier: "b", workingDirectory: "/", name: undefined, state: "task-running", stateChangedAt: 10_000_000 + 5_000 }),
          ]);
        },
      },
    });
    const { result } = renderHook(() => useSessions());
    expect(result.current).toEqual([]);
    await flush();

    expect(listenersAtRead).toBe(1);
    expect(fake.callsOf("read_sessions")).toEqual([{}]);
    expect(result.current).toEqual([
      { agent: "claude-code", identifier: "a", workingDirectory: "alpha", sessionName: "Fix it", stateDuration: "1m", state: "attention" },
      // No name gives the empty text; a change time in the future reads 0s.
      { agent: "claude-code", identifier: "b", workingDirectory: "/", sessionName: "", stateDuration: "0s", state: "task-running" },
    ]);

    // The durations follow the clock without a new snapshot.
    act(() => vi.advanceTimersByTime(60_000));
    expect(result.current.map((v) => v.stateDuration)).toEqual(["2m", "55s"]);
    vi.useRealTimers();
  });

  it.each<{ name: string; steps: (["event" | "answer", number])[]; shown: number }>([
    { name: "an event newer than the late answer wins", steps: [["event", 5], ["answer", 4]], shown: 5 },
    { name: "an answer newer than an earlier event wins", steps: [["event", 2], ["answer", 3]], shown: 3 },
    { name: "an older event after the answer is ignored", steps: [["answer", 3], ["event", 2]], shown: 3 },
    { name: "a newer event after the answer is taken", steps: [["answer", 3], ["event", 4]], shown: 4 },
    { name: "version 0 changes nothing", steps: [["answer", 0], ["event", 0]], shown: -1 },
  ])("keeps the greatest version: $name", async ({ steps, shown }) => {
    const answer = deferred<SessionSnapshot>();
    const fake = installFakeWebview(window, { handlers: { read_sessions: () => answer.promise } });
    const { result } = renderHook(() => useSessions());
    await flush();
    for (const [kind, version] of steps) {
      const snap = snapshot(version, [wireSession({ identifier: `v${version}-${kind}` })]);
      if (kind === "event") act(() => void fake.emit("sessions-changed", snap));
      else answer.resolve(snap);
      await flush();
    }
    const expected = steps.filter(([, v]) => v === shown).map(([k, v]) => `v${v}-${k}`);
    expect(result.current.map((v) => v.identifier)).toEqual(expected);
  });

  it("keeps the first of two snapshots with the same version", async () => {
    const fake = installFakeWebview(window, { answers: { read_sessions: snapshot(0, []) } });
    const { result } = renderHook(() => useSessions());
    await flush();
    act(() => void fake.emit("sessions-changed", snapshot(7, [wireSession({ identifier: "first" })])));
    act(() => void fake.emit("sessions-changed", snapshot(7, [wireSession({ identifier: "second" })])));
    expect(result.current.map((v) => v.identifier)).toEqual(["first"]);
  });

  it("still takes events when the read fails", async () => {
    const fake = installFakeWebview(window, { failing: { read_sessions: "no state" } });
    const { result } = renderHook(() => useSessions());
    await flush();
    expect(result.current).toEqual([]);
    act(() => void fake.emit("sessions-changed", snapshot(1, [wireSession({ identifier: "x" })])));
    expect(result.current.map((v) => v.identifier)).toEqual(["x"]);
  });

  it("does not read when the listener cannot be registered", async () => {
    const fake = installFakeWebview(window, {
      answers: { read_sessions: snapshot(3, [wireSession()]) },
      failListen: ["sessions-changed"],
    });
    const { result } = renderHook(() => useSessions());
    await flush();
    expect(fake.callsOf("read_sessions")).toEqual([]);
    expect(result.current).toEqual([]);
  });

  it("unlistens on unmount", async () => {
    const fake = installFakeWebview(window, { answers: { read_sessions: snapshot(0, []) } });
    const { unmount } = renderHook(() => useSessions());
    await flush();
    expect(fake.listenerCount("sessions-changed")).toBe(1);
    unmount();
    await flush();
    expect(fake.listenerCount("sessions-changed")).toBe(0);
  });
});
