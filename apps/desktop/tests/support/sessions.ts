import type { SessionSnapshot, SessionState, WireSession } from "../../src/lib/types";

let counter = 0;

/** A wire session; every field can be overridden. */
export function wireSession(overrides: Partial<WireSession> = {}): WireSession {
  counter += 1;
  return {
    agent: "claude-code",
    identifier: `session-${counter}`,
    workingDirectory: `/home/dev/project-${counter}`,
    name: `Session ${counter}`,
    state: "working" as SessionState,
    stateChangedAt: Date.now(),
    startedAt: 1_700_000_000_000 + counter,
    ...overrides,
  };
}

export function snapshot(version: number, sessions: WireSession[]): SessionSnapshot {
  return { version, sessions };
}
