// What the pages show of the sessions, and when those texts move: the plain part of
// useSessions, which holds the views and refreshes them.
import { durationStep, formatDuration, lastPathComponent } from "./format";
import type { SessionSnapshot, SessionState, WireSession } from "./types";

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

export interface HeldSessions {
  snapshot: SessionSnapshot;
  views: readonly SessionView[];
  /** When the views' durations were computed. */
  at: number;
}

/** The views of a newer `snapshot` at `now`, keeping those of `held` that did not change. */
export function taken(held: HeldSessions, snapshot: SessionSnapshot, now: number): HeldSessions {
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
export function durationsMoved(held: HeldSessions, now: number): boolean {
  for (const session of held.snapshot.sessions) {
    if (durationStep(now - session.stateChangedAt) !== durationStep(held.at - session.stateChangedAt)) return true;
  }
  return false;
}

/**
 * `held` at `now`. Only the durations move with time, so only they are
 * computed again; the views stand in the order of their snapshot's sessions.
 */
export function retimed(held: HeldSessions, now: number): HeldSessions {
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
