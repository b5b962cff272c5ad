import styles from "./cage.module.css";

export function CagePage() {
  return (
    <main id="Cage" className={styles.cage}>
      <h1 className="sr-only">Cage</h1>
    </main>
  );
}
