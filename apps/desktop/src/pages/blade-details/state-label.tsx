import type { StateLabelType } from "../../lib/theme";
import type { SessionState } from "../../lib/types";
import styles from "./blade-details.module.css";

export interface StateLabelProps {
  state?: SessionState;
  type: StateLabelType;
  children?: string;
  placeholder: string;
  className?: string;
}

/** The state as a pill or plain text; without a state, the placeholder. */
export function StateLabel({ state, type, children, placeholder, className }: StateLabelProps) {
  const classes = className ? `${styles.stateLabel} ${className}` : styles.stateLabel;
  if (state === undefined) return <em className={classes}>{placeholder}</em>;
  return (
    <em className={classes} data-type={type}>
      {children}
    </em>
  );
}
