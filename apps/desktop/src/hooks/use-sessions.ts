import { useEffect, useState, type Dispatch, type SetStateAction } from "react";
import { flushSync } from "react-dom";
import { durationStep, formatDuration, lastPathComponent } from "../lib/format";
import { onSessionsChanged, readSessions } from "../lib/native";
import { onBeforeShow } from "../lib/webview";
import type { SessionSnapshot, SessionState, WireSession } from "../lib/types";

/** What the pages show of one session. */
export interface SessionView {
  agent: string;
  identifier: string;
  /** The last component of the session's working directory. */
  workingDirectory: string;
  /** The session's name, or the empty text. */
  sessionName: string;
  /** How long the session has been in its state, as short text. */
  stateDuration: string;
  state: SessionState;
}

const emptySnapshot: SessionSnapshot = { version: 0, sessions: [] };

/** Whether the page's window is hidden (a page that cannot tell counts as shown). */
function pageHidden(): boolean {
  return typeof document !== "undefined" && document.visibilityState === "hidden";
}

function toView(session: WireSession, now: number): SessionView {
  return {
    agent: session.agent,
    identifier: session.identifier,
    workingDirectory: lastPathComponent(session.workingDirectory),
    sessionName: session.name ?? "",
    stateDuration: formatDuration(now - session.stateChangedAt),
    state: session.state,
  };
}

function sameView(a: SessionView, b: SessionView): boolean {
  return (
    a.agent === b.agent &&
    a.identifier === b.identifier &&
    a.workingDirectory === b.workingDirectory &&
    a.sessionName === b.sessionName &&
    a.stateDuration === b.stateDuration &&
    a.state === b.state
  );
}

/**
 * `next`, with every view that equals the previous view of its session
 * replaced by that previous object, and the previous list itself when nothing
 * changed: what did not change keeps its identity, so the components that
 * show it are not rendered again.
 */
export function keepUnchanged(previous: readonly SessionView[], next: SessionView[]): readonly SessionView[] {
  const before = new Map(previous.map((view) => [view.identifier, view]));
  let same = previous.length === next.length;
  const kept = next.map((view, place) => {
    const old = before.get(view.identifier);
    const reused = old !== undefined && sameView(old, view) ? old : view;
    if (reused !== previous[place]) same = false;
    return reused;
  });
  return same ? previous : kept;
}

interface HeldSessions {
  snapshot: SessionSnapshot;
  views: readonly SessionView[];
  /** When the views' durations were computed. */
  at: number;
}

/** The views of a newer `snapshot` at `now`, keeping those of `held` that did not change. */
function taken(held: HeldSessions, snapshot: SessionSnapshot, now: number): HeldSessions {
  return {
    snapshot,
    views: keepUnchanged(held.views, snapshot.sessions.map((session) => toView(session, now))),
    at: now,
  };
}

/**
 * Whether some duration of `held` reads otherwise at `now`. It allocates
 * nothing, so that the tick of a page whose texts stand still leaves its
 * heap alone.
 */
function durationsMoved(held: HeldSessions, now: number): boolean {
  for (const session of held.snapshot.sessions) {
    if (durationStep(now - session.stateChangedAt) !== durationStep(held.at - session.stateChangedAt)) return true;
  }
  return false;
}

/**
 * `held` at `now`. Only the durations move with time, so only they are
 * computed again; the views stand in the order of their snapshot's sessions.
 */
function retimed(held: HeldSessions, now: number): HeldSessions {
  if (!durationsMoved(held, now)) return held;
  let moved = false;
  const views = held.views.map((view, place) => {
    const stateDuration = formatDuration(now - held.snapshot.sessions[place].stateChangedAt);
    if (stateDuration === view.stateDuration) return view;
    moved = true;
    return { ...view, stateDuration };
  });
  return moved ? { snapshot: held.snapshot, views, at: now } : held;
}

/** The longest a shown page waits between two looks at its durations' texts. */
export const longestRetimingWait = 10_000;

/**
 * Milliseconds from `now` until the first duration of `held` reads otherwise:
 * the next whole second below a minute, else the next whole minute; at most
 * `longestRetimingWait`, so that a jump of the wall clock (or a suspend, during
 * which timers stand still) shows within that time.
 */
export function untilDurationsMove(held: { snapshot: SessionSnapshot }, now: number): number {
  let wait = longestRetimingWait;
  for (const session of held.snapshot.sessions) {
    const elapsed = now - session.stateChangedAt;
    const step = elapsed < 60_000 ? 1000 : 60_000;
    // Below zero the text is "0s" until a whole second has passed.
    const next = elapsed < 0 ? 1000 : (Math.floor(elapsed / step) + 1) * step;
    wait = Math.min(wait, next - elapsed);
  }
  // A timer that lands a little early finds no text moved and waits the rest.
  return Math.max(1, wait);
}

/**
 * Refreshes the durations of `held` when their texts move, while the page's
 * window is shown: one timer for the first text to move, none while nothing
 * is shown or the window is hidden. Just before the window is shown again
 * (and once more when the page learns that it is visible) the durations are
 * refreshed at once, so that its first frame shows them current.
 */
function useRetiming(held: HeldSessions, setHeld: Dispatch<SetStateAction<HeldSessions>>): void {
  useEffect(() => {
    let timer: ReturnType<typeof setTimeout> | undefined;
    // A refresh inside `flushSync` ends this effect before `flushSync`
    // returns; an ended effect plans nothing (its timer would outlive it).
    let ended = false;
    const stop = () => {
      clearTimeout(timer);
      timer = undefined;
    };
    const retime = () => {
      const now = Date.now();
      if (durationsMoved(held, now)) setHeld((current) => retimed(current, now));
    };
    // A moved text gives a new `held`, and this effect starts over with it;
    // until then (or when the timer came early) the next look is planned here.
    const plan = () => {
      stop();
      if (ended || pageHidden() || held.snapshot.sessions.length === 0) return;
      timer = setTimeout(() => {
        retime();
        plan();
      }, untilDurationsMove(held, Date.now()));
    };
    const visibilityChanged = () => {
      if (pageHidden()) {
        stop();
      } else {
        flushSync(retime);
        plan();
      }
    };
    plan();
    document.addEventListener("visibilitychange", visibilityChanged);
    const stopHearingShow = onBeforeShow(() => flushSync(retime));
    return () => {
      ended = true;
      stop();
      document.removeEventListener("visibilitychange", visibilityChanged);
      stopHearingShow();
    };
  }, [held, setHeld]);
}

/**
 * The sessions of the newest snapshot seen: the listener goes in first, then
 * the snapshot is read once; of the answer and the events, the greater
 * version wins whatever their order of arrival.
 *
 * The durations are refreshed when their texts move (while the window is
 * shown) and whenever a newer snapshot arrives, from the time of that moment.
 * Views that did not change keep their identity, so that only the blades
 * whose text moved are rendered again.
 */
export function useSessions(): readonly SessionView[] {
  const [held, setHeld] = useState<HeldSessions>({ snapshot: emptySnapshot, views: [], at: 0 });
  useRetiming(held, setHeld);

  useEffect(() => {
    const take = (incoming: SessionSnapshot) =>
      setHeld((current) => (incoming.version > current.snapshot.version ? taken(current, incoming, Date.now()) : current));
    const registration = onSessionsChanged(take);
    registration.then(
      () => readSessions().then(take, () => {}),
      () => {},
    );
    return () => {
      registration.then((unlisten) => unlisten()).catch(() => {});
    };
  }, []);

  return held.views;
}
