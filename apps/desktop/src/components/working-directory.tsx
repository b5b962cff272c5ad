import { cn } from "../lib/cn";
import styles from "./working-directory.module.css";

export interface PlaceholderTextProps {
  /** Shown when defined, also when empty. */
  children?: string;
  /** Shown only when `children` is undefined. */
  placeholder?: string;
  className?: string;
}

export function WorkingDirectory({ children, placeholder, className }: PlaceholderTextProps) {
  return <span className={cn(styles.workingDirectory, className)}>{children ?? placeholder}</span>;
}

export function SessionName({ children, placeholder, className }: PlaceholderTextProps) {
  return <span className={cn(styles.sessionName, className)}>{children ?? placeholder}</span>;
}

export interface StateDurationProps {
  children?: string;
  className?: string;
}

/** Renders nothing without a duration. */
export function StateDuration({ children, className }: StateDurationProps) {
  if (children === undefined) return null;
  return <strong className={cn(styles.stateDuration, className)}>{children}</strong>;
}
