import styles from "./tray.module.css";

export function TrayPage() {
  return (
    <main id="Tray" className={styles.tray}>
      <h1 className="sr-only">Tray</h1>
    </main>
  );
}
