// The colour theme. At load it writes one style element that defines the
// window colours on the document root and the per-state colours on every
// element with a `data-state` attribute, for both colour schemes.
import type { SessionState } from "./types";

export type SchemeName = "light" | "dark";
export type HighlightShape = "band" | "glow";
export type StateLabelType = "pill" | "text";

interface BladeColors {
  backgroundColor: string;
  border: string | null;
  highlight: string;
  stateLight: string;
  workingDirectory: string;
  sessionName: string;
  stateDuration: string;
  stateLabel: { text: string; background: string };
}

interface StateColors {
  stateLight: string;
  blade: BladeColors;
}

interface PerStateSettings {
  hue: number;
  lightness: number;
  highlighted: boolean;
}

interface SchemeSettings {
  stateLabel: { type: StateLabelType };
  highlightShape: HighlightShape;
  all: { saturation: number; lightness: number; bladeBackgroundIntensity: number; bladeTextIntensity: number };
  perState: Record<SessionState, PerStateSettings>;
}

export interface Scheme {
  settings: SchemeSettings;
  colors: Record<SessionState, StateColors>;
}

export interface ThemeDocument {
  source: string;
  version: string;
  note: string;
  exportedAt: string;
  themes: Record<SchemeName, Scheme>;
}

/** States in the order the theme handles them. */
export const themeStates: readonly SessionState[] = ["working", "attention", "task-running"];

const settings = (): SchemeSettings => ({
  stateLabel: { type: "pill" },
  highlightShape: "band",
  all: { saturation: 1, lightness: 0, bladeBackgroundIntensity: 25, bladeTextIntensity: 0 },
  perState: {
    working: { hue: 0, lightness: 0, highlighted: false },
    attention: { hue: 0, lightness: 0, highlighted: true },
    "task-running": { hue: 0, lightness: 0, highlighted: false },
  },
});

export const themeDocument: ThemeDocument = {
  source: "tools/color-explorer/index.html",
  version: "0.19.0",
  note: "",
  exportedAt: "2025-06-02T09:41:17.000Z",
  themes: {
    light: {
      settings: settings(),
      colors: {
        working: {
          stateLight: "#0BA756",
          blade: {
            backgroundColor: "#F0FCF2",
            border: null,
            highlight: "#006A33",
            stateLight: "#0BA756",
            workingDirectory: "#1B1D22",
            sessionName: "#5A5F6A",
            stateDuration: "#111318",
            stateLabel: { text: "#FFFFFF", background: "#006A33" },
          },
        },
        attention: {
          stateLight: "#E8395F",
          blade: {
            backgroundColor: "#FCF6F6",
            border: null,
            highlight: "#B61441",
            stateLight: "#E8395F",
            workingDirectory: "#1B1D22",
            sessionName: "#1B1D22",
            stateDuration: "#B61441",
            stateLabel: { text: "#FFFFFF", background: "#B61441" },
          },
        },
        "task-running": {
          stateLight: "#F7A224",
          blade: {
            backgroundColor: "#FFF7EF",
            border: null,
            highlight: "#915C08",
            stateLight: "#F7A224",
            workingDirectory: "#1B1D22",
            sessionName: "#5A5F6A",
            stateDuration: "#111318",
            stateLabel: { text: "#392000", background: "#F7A224" },
          },
        },
      },
    },
    dark: {
      settings: settings(),
      colors: {
        working: {
          stateLight: "#33D977",
          blade: {
            backgroundColor: "#181F1A",
            border: "#23462D",
            highlight: "#5EE38B",
            stateLight: "#33D977",
            workingDirectory: "#ECEEF2",
            sessionName: "#A2A8B4",
            stateDuration: "#ECEEF2",
            stateLabel: { text: "#013014", background: "#5EE38B" },
          },
        },
        attention: {
          stateLight: "#FA5572",
          blade: {
            backgroundColor: "#241A1A",
            border: "#602930",
            highlight: "#FC7184",
            stateLight: "#FA5572",
            workingDirectory: "#ECEEF2",
            sessionName: "#ECEEF2",
            stateDuration: "#FC7184",
            stateLabel: { text: "#42151C", background: "#FC7184" },
          },
        },
        "task-running": {
          stateLight: "#F6C330",
          blade: {
            backgroundColor: "#201D15",
            border: "#4A3B13",
            highlight: "#F7C747",
            stateLight: "#F6C330",
            workingDirectory: "#ECEEF2",
            sessionName: "#A2A8B4",
            stateDuration: "#ECEEF2",
            stateLabel: { text: "#322400", background: "#F6C330" },
          },
        },
      },
    },
  },
};

/** Window colours of each scheme, set on the document root. */
export const windowColors: Record<SchemeName, Record<string, string>> = {
  light: {
    "--theme-window-background-color": "#F9F9FB",
    "--theme-window-text-color": "#1B1D22",
    "--theme-window-secondary-text-color": "#5A5F6A",
    "--theme-window-border-color": "rgba(0,0,0,.1)",
  },
  dark: {
    "--theme-window-background-color": "#131418",
    "--theme-window-text-color": "#ECEEF2",
    "--theme-window-secondary-text-color": "#A2A8B4",
    "--theme-window-border-color": "rgba(255,255,255,.13)",
  },
};

/** One label type for both schemes, taken from the light scheme. */
export const stateLabelType: StateLabelType =
  themeDocument.themes.light.settings.stateLabel.type === "text" ? "text" : "pill";

export interface HighlightWeights {
  band: 0 | 1;
  glow: 0 | 1;
  plain: 0 | 1;
}

export function highlightWeights(highlighted: boolean, shape: HighlightShape): HighlightWeights {
  const band = highlighted && shape === "band" ? 1 : 0;
  const glow = highlighted && shape === "glow" ? 1 : 0;
  return { band, glow, plain: (1 - band - glow) as 0 | 1 };
}

function stateVariables(scheme: Scheme, state: SessionState): [string, string][] {
  const { stateLight, blade } = scheme.colors[state];
  const weights = highlightWeights(scheme.settings.perState[state].highlighted, scheme.settings.highlightShape);
  return [
    ["--theme-blade-background-color", blade.backgroundColor],
    ["--theme-blade-border-color", blade.border ?? "transparent"],
    ["--theme-blade-highlight-color", blade.highlight],
    ["--theme-indicator-state-light-background-color", stateLight],
    ["--theme-cage-state-light-background-color", blade.stateLight],
    ["--theme-working-directory-text-color", blade.workingDirectory],
    ["--theme-session-name-text-color", blade.sessionName],
    ["--theme-state-duration-text-color", blade.stateDuration],
    ["--theme-state-label-background-color", blade.stateLabel.background],
    ["--theme-state-label-text-color", blade.stateLabel.text],
    ["--theme-blade-highlight-band", String(weights.band)],
    ["--theme-blade-highlight-glow", String(weights.glow)],
    ["--theme-blade-highlight-plain", String(weights.plain)],
  ];
}

function rule(selector: string, declarations: [string, string][]): string {
  const body = declarations.map(([name, value]) => `    ${name}: ${value};`).join("\n");
  return `  ${selector} {\n${body}\n  }`;
}

function schemeBlock(document: ThemeDocument, name: SchemeName): string {
  const scheme = document.themes[name];
  const rules = [rule(":root", Object.entries(windowColors[name]))];
  for (const state of themeStates) {
    rules.push(rule(`[data-state="${state}"]`, stateVariables(scheme, state)));
  }
  return `@media (prefers-color-scheme: ${name}) {\n${rules.join("\n")}\n}`;
}

/** The style sheet text of the theme: the light block, a newline, the dark block. */
export function themeText(document: ThemeDocument = themeDocument): string {
  return [schemeBlock(document, "light"), schemeBlock(document, "dark")].join("\n");
}

export const themeElementId = "theme-variables";

/**
 * Writes the theme into the element with id "theme-variables" (made when
 * missing) and moves that element to the end of `head`, after the page's
 * linked style sheets.
 */
export function applyTheme(target: Document = document): HTMLStyleElement {
  let element = target.getElementById(themeElementId) as HTMLStyleElement | null;
  if (!element) element = target.createElement("style");
  element.id = themeElementId;
  element.textContent = themeText();
  target.head.appendChild(element);
  return element;
}

if (typeof document !== "undefined") applyTheme(document);
