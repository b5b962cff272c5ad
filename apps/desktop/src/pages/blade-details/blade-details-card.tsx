import { memo, useMemo } from "react";
import { StateLabel } from "../../components/state-label";
import { StateLight, stateLabels } from "../../components/state-light";
import { SessionName, StateDuration, WorkingDirectory } from "../../components/working-directory";
import { cn } from "../../lib/cn";
import card from "../../lib/session-card.module.css";
import { stateLabelType } from "../../lib/theme";
import type { SessionState } from "../../lib/types";
import styles from "./blade-details.module.css";

const cardClassName = cn(card.sessionCard, styles.bladeDetails);

export interface BladeDetailsCardProps {
  workingDirectory: string;
  sessionName: string;
  stateDuration: string;
  state: SessionState;
}

/**
 * The card of one session. Rendered again only when one of its texts or its
 * state changes; its parts are kept as they are unless what they show changed,
 * so that a new duration renders only the duration.
 */
export const BladeDetailsCard = memo(function BladeDetailsCard({
  workingDirectory,
  sessionName,
  stateDuration,
  state,
}: BladeDetailsCardProps) {
  const header = useMemo(
    () => (
      <header>
        <StateLight state={state} />
        <WorkingDirectory>{workingDirectory}</WorkingDirectory>
      </header>
    ),
    [state, workingDirectory],
  );
  const name = useMemo(() => <SessionName className={card.sessionName}>{sessionName}</SessionName>, [sessionName]);
  const label = useMemo(
    () => (
      <StateLabel className={card.stateLabel} state={state} type={stateLabelType} placeholder="">
        {stateLabels[state]}
      </StateLabel>
    ),
    [state],
  );
  return (
    <article className={cardClassName} data-state={state}>
      {header}
      {name}
      <StateDuration className={card.stateDuration}>{stateDuration}</StateDuration>
      {label}
    </article>
  );
});
