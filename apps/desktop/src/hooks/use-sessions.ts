import { useEffect, useState, type Dispatch, type SetStateAction } from "react";
import { flushSync } from "react-dom";
import { onSessionsChanged, readSessions } from "../lib/native";
import {
  durationsMoved,
  retimed,
  taken,
  untilDurationsMove,
  type HeldSessions,
  type SessionView,
} from "../lib/session-views";
import { onBeforeShow } from "../lib/webview";
import type { SessionSnapshot } from "../lib/types";

const emptySnapshot: SessionSnapshot = { version: 0, sessions: [] };

/** Whether the page's window is hidden (a page that cannot tell counts as shown). */
function pageHidden(): boolean {
  return typeof document !== "undefined" && document.visibilityState === "hidden";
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
