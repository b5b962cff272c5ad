import styles from "./blade-details.module.css";

export function BladeDetailsPage() {
  return (
    <main id="BladeDetails" className={styles.window}>
      <h1 className="sr-only">Blade details</h1>
    </main>
  );
}
