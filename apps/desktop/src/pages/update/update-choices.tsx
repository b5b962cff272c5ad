import { Button } from "../../components/button";
import type { UpdateChoices as Choices } from "../../hooks/use-update-choices";
import styles from "./update.module.css";

export interface UpdateChoicesProps {
  choices: Choices;
}

/** The failure line of the last choice, if it failed, above the three buttons. */
export function UpdateChoices({ choices }: UpdateChoicesProps) {
  return (
    <div className={styles.updateChoices}>
      {choices.failure !== undefined && <p role="alert">{choices.failure}</p>}
      <footer>
        <Button variant="outline" onClick={choices.skip}>
          Skip This Version
        </Button>
        <Button variant="outline" onClick={choices.putOff}>
          Remind Me Later
        </Button>
        <Button variant="default" onClick={choices.install}>
          Install and Restart
        </Button>
      </footer>
    </div>
  );
}
