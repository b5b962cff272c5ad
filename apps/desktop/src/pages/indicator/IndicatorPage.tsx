import styles from "./indicator.module.css";

export function IndicatorPage() {
  return (
    <main id="Indicator" className={styles.indicator}>
      <h1 className="sr-only">Indicator</h1>
    </main>
  );
}
