import { useEffect, useMemo, useState } from "react";
import { flushSync } from "react-dom";
import { useSessions } from "../../hooks/use-sessions";
import { onBladeDetailsSession, pointBladeDetails } from "../../lib/native";
import styles from "./blade-details.module.css";
import { BladeDetailsCard } from "./blade-details-card";

// The page ignores failed reports.
const pointerEntered = () => void pointBladeDetails(true).catch(() => {});
const pointerLeft = () => void pointBladeDetails(false).catch(() => {});

/** The card of the session whose light the pointer rests on in the indicator. */
export function BladeDetailsPage() {
  const [shownIdentifier, setShownIdentifier] = useState<string | undefined>(undefined);
  const sessions = useSessions();
  useEffect(() => {
    // The native side names the session just before it shows the card: rendered at once,
    // so that the card's first frame is that session's.
    const registration = onBladeDetailsSession((identifier) => flushSync(() => setShownIdentifier(identifier)));
    return () => {
      registration.then((unlisten) => unlisten()).catch(() => {});
    };
  }, []);
  // A session's view keeps its identity while its texts stay the same, so a
  // refresh that moves only another session's duration leaves the card alone.
  const shown = useMemo(
    () => (shownIdentifier === undefined ? undefined : sessions.find((s) => s.identifier === shownIdentifier)),
    [sessions, shownIdentifier],
  );
  return (
    <main id="BladeDetails" className={styles.window} onPointerEnter={pointerEntered} onPointerLeave={pointerLeft}>
      <h1 className="sr-only">Blade details</h1>
      {shown && (
        <BladeDetailsCard
          workingDirectory={shown.workingDirectory}
          sessionName={shown.sessionName}
          stateDuration={shown.stateDuration}
          state={shown.state}
        />
      )}
    </main>
  );
}
