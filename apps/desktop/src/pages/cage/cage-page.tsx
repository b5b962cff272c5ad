import { memo, useCallback, useMemo, useRef } from "react";
import { stateLabels } from "../../components/state-light";
import { useSteadySessions } from "../../hooks/use-steady-sessions";
import type { SessionView } from "../../lib/session-views";
import { focusSession } from "../../lib/native";
import { stateLabelType } from "../../lib/theme";
import styles from "./cage.module.css";
import { CageBlade } from "./cage-blade";

/**
 * The blade of one session. Memoised on its view, which keeps its identity
 * while its texts stay the same, so the once-a-second refresh renders only the
 * blades whose duration text changed.
 */
const SessionBlade = memo(function SessionBlade({ session }: { session: SessionView }) {
  const { agent, identifier } = session;
  // A failed focus changes nothing on the page.
  const onClick = useCallback(() => void focusSession(agent, identifier).catch(() => {}), [agent, identifier]);
  return (
    <CageBlade
      identifier={identifier}
      workingDirectory={session.workingDirectory}
      sessionName={session.sessionName}
      stateDuration={session.stateDuration}
      state={session.state}
      stateLabel={stateLabels[session.state]}
      stateLabelType={stateLabelType}
      onClick={onClick}
    />
  );
});

export function CagePage() {
  const container = useRef<HTMLElement>(null);
  const sessions = useSteadySessions(container);
  const blades = useMemo(
    () => sessions.map((session) => <SessionBlade key={session.identifier} session={session} />),
    [sessions],
  );
  return (
    <main id="Cage" className={styles.cage} ref={container}>
      <h1 className="sr-only">Cage</h1>
      <div className={styles.blades}>
        {blades}
        <CageBlade stateLabelType={stateLabelType} />
      </div>
    </main>
  );
}
