import { memo } from "react";
import { Button } from "../../components/button";
import { StateLabel } from "../../components/state-label";
import { StateLight } from "../../components/state-light";
import { SessionName, StateDuration, WorkingDirectory } from "../../components/working-directory";
import { cn } from "../../lib/cn";
import card from "../../lib/session-card.module.css";
import type { StateLabelType } from "../../lib/theme";
import type { SessionState } from "../../lib/types";
import styles from "./cage.module.css";

const bladeClassName = cn(card.sessionCard, styles.blade);

export interface CageBladeProps {
  identifier?: string;
  workingDirectory?: string;
  sessionName?: string;
  stateDuration?: string;
  state?: SessionState;
  stateLabel?: string;
  stateLabelType: StateLabelType;
  onClick?: () => void;
}

/**
 * One card of the cage: a session's blade, or without a session the empty
 * blade. Rendered again only when one of its properties changes.
 */
export const CageBlade = memo(function CageBlade({
  identifier,
  workingDirectory,
  sessionName,
  stateDuration,
  state,
  stateLabel,
  stateLabelType,
  onClick,
}: CageBladeProps) {
  return (
    <article className={bladeClassName} data-session={identifier} data-state={state}>
      {onClick && <Button variant="cover" size="cover" aria-label={`Show ${workingDirectory}`} onClick={onClick} />}
      <header>
        <StateLight state={state} />
        <WorkingDirectory placeholder="free">{workingDirectory}</WorkingDirectory>
      </header>
      <SessionName className={card.sessionName} placeholder="No session on this blade">
        {sessionName}
      </SessionName>
      <StateDuration className={card.stateDuration}>{stateDuration}</StateDuration>
      <StateLabel className={card.stateLabel} state={state} type={stateLabelType} placeholder="Idle">
        {stateLabel}
      </StateLabel>
    </article>
  );
});
