import { memo, useCallback } from "react";
import { Button } from "../../components/button";
import { StateLight, stateLabels } from "../../components/state-light";
import { focusSession } from "../../lib/native";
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
 * what it shows, so it is rendered again only when its state or working
 * directory changes: not for another session's change, a new duration or a
 * move of the pointer.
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
