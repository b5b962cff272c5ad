import { useEffect, useState } from "react";
import { onUpdateCheckFinished, onUpdateCheckStarted } from "../lib/native";
import type { UpdateCheckResult } from "../lib/types";

/** "none" until a check is seen, "checking" while one runs, then its result. */
export type UpdateCheckStatus = "none" | "checking" | UpdateCheckResult;

/**
 * The state of the last update check seen since the page loaded. It follows
 * the check events only; it stays on a result until the next check starts.
 */
export function useUpdateCheck(): UpdateCheckStatus {
  const [status, setStatus] = useState<UpdateCheckStatus>("none");

  useEffect(() => {
    const started = onUpdateCheckStarted(() => setStatus("checking"));
    const finished = onUpdateCheckFinished((result) => setStatus(result));
    return () => {
      for (const registration of [started, finished]) {
        registration.then((unlisten) => unlisten()).catch(() => {});
      }
    };
  }, []);

  return status;
}
