// Start-up shared by every page: the scheduler's task queue, the base style
// sheet and the theme come with this module, before any page renders.
import "./immediate";
import "../styles/base.css";
import "./theme";
import { StrictMode, type ComponentType } from "react";
import { createRoot } from "react-dom/client";

/** Renders the page's root component into #root; without #root it throws `missingRootMessage`. */
export function startPage(Page: ComponentType, missingRootMessage: string): void {
  const root = document.getElementById("root");
  if (!root) throw new Error(missingRootMessage);
  createRoot(root).render(
    <StrictMode>
      <Page />
    </StrictMode>,
  );
}
