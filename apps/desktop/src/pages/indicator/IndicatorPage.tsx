import { useRef } from "react";
import { useSteadySessions } from "../../hooks/use-steady-sessions";
import { IndicatorBlade } from "./IndicatorBlade";
import styles from "./indicator.module.css";
import { usePointedBlade, useReportPointedBlade } from "./use-pointed-blade";

export function IndicatorPage() {
  const container = useRef<HTMLElement>(null);
  const sessions = useSteadySessions(container);
  const pointed = usePointedBlade(container);
  useReportPointedBlade(container, pointed);
  return (
    <main id="Indicator" className={styles.indicator} ref={container}>
      <h1 className="sr-only">Indicator</h1>
      {sessions.map((session) => (
        <IndicatorBlade key={session.identifier} session={session} />
      ))}
    </main>
  );
}
