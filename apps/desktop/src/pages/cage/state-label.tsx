import type { StateLabelType } from "../../lib/theme";
import type { SessionState } from "../../lib/types";

export interface StateLabelProps {
  state?: SessionState;
  type: StateLabelType;
  children?: string;
  placeholder: string;
  className?: string;
}

/** The state as a pill or plain text; without a state, the placeholder. */
export function StateLabel({ state, type, children, placeholder, className }: StateLabelProps) {
  if (state === undefined) return <em className={className}>{placeholder}</em>;
  return (
    <em className={className} data-type={type}>
      {children}
    </em>
  );
}
