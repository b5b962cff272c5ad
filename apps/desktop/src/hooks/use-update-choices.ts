import { useMemo, useState } from "react";
import { updateInstall, updatePutOff, updateSkip } from "../lib/native";

export interface UpdateChoices {
  /** The error text of the last failed choice; cleared by the next click. */
  failure: string | undefined;
  install: () => void;
  putOff: () => void;
  skip: () => void;
}

/** The native side answers a failed command with its error text. */
function failureText(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}

/**
 * The three choices of an offered update. A success shows nothing by itself:
 * the native side withdraws the offer or restarts the application.
 */
export function useUpdateChoices(): UpdateChoices {
  const [failure, setFailure] = useState<string | undefined>(undefined);

  const handlers = useMemo(() => {
    const choose = (command: () => Promise<void>) => () => {
      setFailure(undefined);
      command().catch((error: unknown) => setFailure(failureText(error)));
    };
    return { install: choose(updateInstall), putOff: choose(updatePutOff), skip: choose(updateSkip) };
  }, []);

  return { failure, ...handlers };
}
