import { memo } from "react";
import { SessionName, WorkingDirectory } from "../../components/working-directory";
import type { SessionState } from "../../lib/types";
import styles from "./tray.module.css";
import { TrayStateLight } from "./tray-state-light";

export interface TrayBladeProps {
  workingDirectory: string;
  sessionName: string;
  stateDuration: string;
  state: SessionState;
}

/**
 * One session row: its tile, then its name above its working directory.
 * Rendered again only when one of its properties changes.
 */
export const TrayBlade = memo(function TrayBlade({ workingDirectory, sessionName, stateDuration, state }: TrayBladeProps) {
  return (
    <article className={styles.blade}>
      <TrayStateLight state={state} stateDuration={stateDuration} />
      <div>
        <SessionName className={styles.sessionName}>{sessionName}</SessionName>
        <WorkingDirectory className={styles.workingDirectory}>{workingDirectory}</WorkingDirectory>
      </div>
    </article>
  );
});
