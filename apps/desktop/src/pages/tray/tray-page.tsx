import { useMemo } from "react";
import { useSessions } from "../../hooks/use-sessions";
import { useUpdateOffer } from "../../hooks/use-update-offer";
import { openCageWindow, quitApplication, updateCheck, updateWindowOpen } from "../../lib/native";
import styles from "./tray.module.css";
import { MenuItem } from "./menu-item";
import { TrayBlade } from "./tray-blade";

/**
 * A click invokes its command and returns at once; a failure shows nothing,
 * and the native side decides what becomes of the tray window.
 */
const run = (command: () => Promise<void>) => () => void command().catch(() => {});

const openUpdate = run(updateWindowOpen);
const checkForUpdates = run(updateCheck);
const openCage = run(openCageWindow);
const quit = run(quitApplication);

export function TrayPage() {
  const sessions = useSessions();
  const offer = useUpdateOffer();
  // The list keeps its identity while no text changes, and so do these rows.
  const blades = useMemo(
    () =>
      sessions.map((session) => (
        <TrayBlade
          key={session.identifier}
          workingDirectory={session.workingDirectory}
          sessionName={session.sessionName}
          stateDuration={session.stateDuration}
          state={session.state}
        />
      )),
    [sessions],
  );
  return (
    <main id="Tray" className={styles.tray}>
      <h1 className="sr-only">Tray</h1>
      <div className={styles.blades}>{blades}</div>
      <hr />
      {offer !== undefined && <MenuItem onClick={openUpdate}>Update Available…</MenuItem>}
      <MenuItem onClick={checkForUpdates}>Check for Updates…</MenuItem>
      <MenuItem onClick={openCage}>Open BladeCage</MenuItem>
      <MenuItem onClick={quit}>Quit</MenuItem>
    </main>
  );
}
