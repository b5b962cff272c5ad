import { useEffect, useState } from "react";
import { onUpdateOffered, onUpdateWithdrawn, updateOfferRead } from "../lib/native";
import type { UpdateOffer } from "../lib/types";

/**
 * The update on offer, or undefined. Both listeners go in before the offer is
 * read once; an event that arrives before the read's answer is newer than
 * that answer, so the answer is then dropped.
 */
export function useUpdateOffer(): UpdateOffer | undefined {
  const [offer, setOffer] = useState<UpdateOffer | undefined>(undefined);

  useEffect(() => {
    let active = true;
    let eventSeen = false;
    const offered = onUpdateOffered((payload) => {
      eventSeen = true;
      setOffer(payload);
    });
    const withdrawn = onUpdateWithdrawn(() => {
      eventSeen = true;
      setOffer(undefined);
    });
    Promise.all([offered, withdrawn]).then(
      () =>
        updateOfferRead().then(
          (answer) => {
            if (active && !eventSeen) setOffer(answer);
          },
          () => {},
        ),
      () => {},
    );
    return () => {
      active = false;
      // Each registration that went in is taken out, also when the other one failed.
      for (const registration of [offered, withdrawn]) {
        registration.then((unlisten) => unlisten()).catch(() => {});
      }
    };
  }, []);

  return offer;
}
