import styles from "./update.module.css";

export function UpdatePage() {
  return (
    <main id="Update" className={styles.update}>
      <h1>Software Update</h1>
    </main>
  );
}
