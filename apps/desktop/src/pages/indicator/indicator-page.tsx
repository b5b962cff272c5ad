import { useMemo, useRef } from "react";
import { useSteadySessions } from "../../hooks/use-steady-sessions";
import { IndicatorBlade } from "./indicator-blade";
import styles from "./indicator.module.css";
import { usePointedBlade, useReportPointedBlade } from "./use-pointed-blade";

export function IndicatorPage() {
  const container = useRef<HTMLElement>(null);
  const sessions = useSteadySessions(container);
  const pointed = usePointedBlade(container);
  useReportPointedBlade(container, pointed);
  // Rebuilt only when the list changes; a pointer move that changes the pointed
  // blade renders the page again but none of its lights.
  const blades = useMemo(
    () =>
      sessions.map((session) => (
        <IndicatorBlade
          key={session.identifier}
          agent={session.agent}
          identifier={session.identifier}
          workingDirectory={session.workingDirectory}
          state={session.state}
        />
      )),
    [sessions],
  );
  return (
    <main id="Indicator" className={styles.indicator} ref={container}>
      <h1 className="sr-only">Indicator</h1>
      {blades}
    </main>
  );
}
