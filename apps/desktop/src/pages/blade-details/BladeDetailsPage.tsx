import { useEffect, useState } from "react";
import { StateLight, stateLabels } from "../../components/StateLight";
import { SessionName, StateDuration, WorkingDirectory } from "../../components/WorkingDirectory";
import { useSessions } from "../../hooks/use-sessions";
import { onBladeDetailsSession, pointBladeDetails } from "../../lib/native";
import { stateLabelType } from "../../lib/theme";
import styles from "./blade-details.module.css";
import { StateLabel } from "./StateLabel";

/** The card of the session whose light the pointer rests on in the indicator. */
export function BladeDetailsPage() {
  const [shownIdentifier, setShownIdentifier] = useState<string | undefined>(undefined);
  const sessions = useSessions();
  useEffect(() => {
    const registration = onBladeDetailsSession((identifier) => setShownIdentifier(identifier));
    return () => {
      registration.then((unlisten) => unlisten()).catch(() => {});
    };
  }, []);
  const shown = shownIdentifier === undefined ? undefined : sessions.find((s) => s.identifier === shownIdentifier);
  return (
    <main
      id="BladeDetails"
      className={styles.window}
      // The page ignores failed reports.
      onPointerEnter={() => void pointBladeDetails(true).catch(() => {})}
      onPointerLeave={() => void pointBladeDetails(false).catch(() => {})}
    >
      <h1 className="sr-only">Blade details</h1>
      {shown && (
        <article className={styles.bladeDetails} data-state={shown.state}>
          <header>
            <StateLight state={shown.state} />
            <WorkingDirectory>{shown.workingDirectory}</WorkingDirectory>
          </header>
          <SessionName className={styles.sessionName}>{shown.sessionName}</SessionName>
          <StateDuration className={styles.stateDuration}>{shown.stateDuration}</StateDuration>
          <StateLabel state={shown.state} type={stateLabelType} placeholder="">
            {stateLabels[shown.state]}
          </StateLabel>
        </article>
      )}
    </main>
  );
}
