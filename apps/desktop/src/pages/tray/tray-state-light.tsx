import { StateDuration } from "../../components/working-directory";
import type { SessionState } from "../../lib/types";
import styles from "./tray.module.css";

export interface TrayStateLightProps {
  state: SessionState;
  stateDuration: string;
}

/** The row's tile in the state's colours, holding the time in that state. */
export function TrayStateLight({ state, stateDuration }: TrayStateLightProps) {
  // "1h 05m" stands on two lines in the small tile: hours above minutes.
  return (
    <span className={styles.stateLight} data-state={state}>
      <StateDuration>{stateDuration.replace(" ", "\n")}</StateDuration>
    </span>
  );
}
