import { useEffect, useState } from "react";
import { onSessionsChanged, readSessions } from "../lib/native";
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

/** The short text of a duration: 0s–59s, 1m–59m, then 1h 00m with hours unbounded. */
export function formatDuration(milliseconds: number): string {
  const s = Math.max(0, Math.floor(milliseconds / 1000));
  if (s < 60) return `${s}s`;
  const m = Math.floor(s / 60);
  if (m < 60) return `${m}m`;
  const h = Math.floor(m / 60);
  return `${h}h ${String(m % 60).padStart(2, "0")}m`;
}

/** The last non-empty component of a path split at "/" and "\"; the text itself when it has none. */
export function lastPathComponent(path: string): string {
  const pieces = path.split(/[/\\]/).filter((piece) => piece !== "");
  return pieces.length > 0 ? pieces[pieces.length - 1] : path;
}

/** The current time in milliseconds since the epoch, refreshed every `period` milliseconds. */
export function useNow(period = 1000): number {
  const [now, setNow] = useState(() => Date.now());
  useEffect(() => {
    const timer = setInterval(() => setNow(Date.now()), period);
    return () => clearInterval(timer);
  }, [period]);
  return now;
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

/**
 * The sessions of the newest snapshot seen: the listener goes in first, then
 * the snapshot is read once; of the answer and the events, the greater
 * version wins whatever their order of arrival.
 */
export function useSessions(): SessionView[] {
  const [snapshot, setSnapshot] = useState<SessionSnapshot>(emptySnapshot);
  const now = useNow(1000);

  useEffect(() => {
    const take = (incoming: SessionSnapshot) =>
      setSnapshot((held) => (incoming.version > held.version ? incoming : held));
    const registration = onSessionsChanged(take);
    registration.then(
      () => readSessions().then(take, () => {}),
      () => {},
    );
    return () => {
      registration.then((unlisten) => unlisten()).catch(() => {});
    };
  }, []);

  return snapshot.sessions.map((session) => toView(session, now));
}
