import { memo, useCallback } from "react";
import { Button } from "../../components/button";
import { StateLight, stateLabels } from "../../components/StateLight";
import { focusSession } from "../../hooks/use-steady-sessions";
import type { SessionState } from "../../lib/types";
import styles from "./indicator.module.css";

export interface IndicatorBladeProps {
  agent: string;
  identifier: string;
  workingDirectory: string;
  state: SessionState;
}

/**
 * One session's light; a click brings its terminal to the front. It takes only
 * what it shows, not the duration, so the once-a-second refresh never renders it
 * again: only a new state or working directory does.
 */
export const IndicatorBlade = memo(function IndicatorBlade({ agent, identifier, workingDirectory, state }: IndicatorBladeProps) {
  // A failed focus changes nothing on the page.
  const onClick = useCallback(() => void focusSession(agent, identifier).catch(() => {}), [agent, identifier]);
  return (
    <span className={styles.blade} data-session={identifier}>
      <StateLight className={styles.stateLight} state={state} label={`${workingDirectory}: ${stateLabels[state]}`} />
      <Button variant="cover" size="cover" aria-label={`Show ${workingDirectory}`} onClick={onClick} />
    </span>
  );
});
