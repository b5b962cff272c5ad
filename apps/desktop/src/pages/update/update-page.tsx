import { useUpdateCheck } from "../../hooks/use-update-check";
import { useUpdateChoices } from "../../hooks/use-update-choices";
import { useUpdateOffer } from "../../hooks/use-update-offer";
import styles from "./update.module.css";
import { UpdateCheckStatus } from "./update-check-status";
import { UpdateChoices } from "./update-choices";

/**
 * The offered update with its notes and choices, or without an offer the
 * state of the last check. The page follows the events from load on, while
 * its window is hidden too; what is not shown is still held.
 */
export function UpdatePage() {
  const offer = useUpdateOffer();
  const check = useUpdateCheck();
  const choices = useUpdateChoices();

  if (offer === undefined) {
    return (
      <main id="Update" className={styles.update}>
        <h1>Software Update</h1>
        <UpdateCheckStatus status={check} />
      </main>
    );
  }
  return (
    <main id="Update" className={styles.update}>
      <h1>A new version of BladeCage is ready</h1>
      <p>Version {offer.version} is downloaded and ready to install.</p>
      <section aria-label="What changes" className={styles.notes}>
        {offer.notes ?? "This version says nothing about what changes."}
      </section>
      <UpdateChoices choices={choices} />
    </main>
  );
}
