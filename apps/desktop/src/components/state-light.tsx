import { cn } from "../lib/cn";
import type { SessionState } from "../lib/types";
import styles from "./state-light.module.css";

/** The text of each state, as the pages show it. */
export const stateLabels: Record<SessionState, string> = {
  working: "Working",
  attention: "Needs attention",
  "task-running": "Task running",
};

export interface StateLightProps {
  state?: SessionState;
  /** With a label the light is announced as an image; without, it is hidden from assistive technology. */
  label?: string;
  className?: string;
}

export function StateLight({ state, label, className }: StateLightProps) {
  const announce = label !== undefined ? { role: "img", "aria-label": label } : { "aria-hidden": true as const };
  return <span className={cn(styles.stateLight, className)} data-state={state} {...announce} />;
}
