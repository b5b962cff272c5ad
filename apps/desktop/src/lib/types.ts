// Wire records shared with the native side.

export type SessionState = "working" | "task-running" | "attention";

export interface WireSession {
  agent: string;
  identifier: string;
  workingDirectory: string;
  name?: string;
  state: SessionState;
  stateChangedAt: number;
  startedAt: number;
}

export interface SessionSnapshot {
  version: number;
  sessions: WireSession[];
}

export interface UpdateOffer {
  version: string;
  notes?: string;
}

export interface UpdateCheckResult {
  currentVersion: string;
  failure?: string;
}
