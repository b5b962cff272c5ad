import { Button } from "../../components/button";
import { StateLight, stateLabels } from "../../components/StateLight";
import { focusSession } from "../../hooks/use-steady-sessions";
import type { SessionView } from "../../hooks/use-sessions";
import styles from "./indicator.module.css";

/** One session's light; a click brings its terminal to the front. */
export function IndicatorBlade({ session }: { session: SessionView }) {
  return (
    <span className={styles.blade} data-session={session.identifier}>
      <StateLight
        className={styles.stateLight}
        state={session.state}
        label={`${session.workingDirectory}: ${stateLabels[session.state]}`}
      />
      <Button
        variant="cover"
        size="cover"
        aria-label={`Show ${session.workingDirectory}`}
        // A failed focus changes nothing on the page.
        onClick={() => void focusSession(session.agent, session.identifier).catch(() => {})}
      />
    </span>
  );
}
