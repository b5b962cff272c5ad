import { useRef } from "react";
import { stateLabels } from "../../components/StateLight";
import { focusSession, useSteadySessions } from "../../hooks/use-steady-sessions";
import { stateLabelType } from "../../lib/theme";
import styles from "./cage.module.css";
import { CageBlade } from "./CageBlade";

export function CagePage() {
  const container = useRef<HTMLElement>(null);
  const sessions = useSteadySessions(container);
  return (
    <main id="Cage" className={styles.cage} ref={container}>
      <h1 className="sr-only">Cage</h1>
      <div className={styles.blades}>
        {sessions.map((session) => (
          <CageBlade
            key={session.identifier}
            identifier={session.identifier}
            workingDirectory={session.workingDirectory}
            sessionName={session.sessionName}
            stateDuration={session.stateDuration}
            state={session.state}
            stateLabel={stateLabels[session.state]}
            stateLabelType={stateLabelType}
            // A failed focus changes nothing on the page.
            onClick={() => void focusSession(session.agent, session.identifier).catch(() => {})}
          />
        ))}
        <CageBlade stateLabelType={stateLabelType} />
      </div>
    </main>
  );
}
