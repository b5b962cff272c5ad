import type { UpdateCheckStatus as Status } from "../../hooks/use-update-check";

export interface UpdateCheckStatusProps {
  status: Status;
}

/** One paragraph on the last update check; a failed check is announced as an alert. */
export function UpdateCheckStatus({ status }: UpdateCheckStatusProps) {
  if (status === "none") return <p>No version waits to be installed.</p>;
  if (status === "checking") return <p>Checking for updates…</p>;
  // Only a result without a failure is a successful check.
  if (status.failure !== undefined && status.failure !== null) {
    return <p role="alert">The check failed: {status.failure}</p>;
  }
  return <p>BladeCage {status.currentVersion} is up to date.</p>;
}
