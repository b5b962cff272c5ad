import { cva, type VariantProps } from "class-variance-authority";
import type { ComponentProps } from "react";
import { cn } from "../lib/cn";
import type { SessionState } from "../lib/types";
import styles from "./state-label.module.css";

export const stateLabelVariants = cva(styles.stateLabel, {
  variants: {
    type: {
      pill: styles.pill,
      text: null,
    },
  },
  defaultVariants: { type: "text" },
});

export type StateLabelProps = Omit<ComponentProps<"em">, "children"> &
  VariantProps<typeof stateLabelVariants> & {
    state?: SessionState;
    children?: string;
    placeholder: string;
  };

/** The state's label as a pill or plain text; without a state, the placeholder as plain text. */
export function StateLabel({ state, type, children, placeholder, className, ...props }: StateLabelProps) {
  const shown = state !== undefined;
  return (
    <em className={cn(stateLabelVariants({ type: shown ? type : "text" }), className)} {...props}>
      {shown ? children : placeholder}
    </em>
  );
}
