import { afterEach, describe, expect, it } from "vitest";
import {
  applyTheme,
  highlightWeights,
  stateLabelType,
  themeDocument,
  themeText,
} from "../../src/lib/theme";

/** Parses the theme text with the DOM's own CSS parser. */
function parseTheme(text: string) {
  const style = document.createElement("style");
  style.textContent = text;
  document.head.appendChild(style);
  const blocks = Array.from(style.sheet!.cssRules) as CSSMediaRule[];
  const parsed = blocks.map((block) => ({
    media: block.media.mediaText,
    rules: (Array.from(block.cssRules) as CSSStyleRule[]).map((rule) => ({
      selector: rule.selectorText,
      values: Object.fromEntries(
        Array.from({ length: rule.style.length }, (_, i) => rule.style.item(i)).map((name) => [
          name,
          rule.style.getPropertyValue(name).trim(),
        ]),
      ),
    })),
  }));
  style.remove();
  return parsed;
}

afterEach(() => {
  document.head.innerHTML = "";
});

describe("highlightWeights", () => {
  it.each([
    [true, "band", { band: 1, glow: 0, plain: 0 }],
    [true, "glow", { band: 0, glow: 1, plain: 0 }],
    [false, "band", { band: 0, glow: 0, plain: 1 }],
    [false, "glow", { band: 0, glow: 0, plain: 1 }],
  ] as const)("highlighted %s with shape %s", (highlighted, shape, weights) => {
    expect(highlightWeights(highlighted, shape)).toEqual(weights);
  });
});

describe("the theme text", () => {
  const blocks = parseTheme(themeText());

  it("is the light block and then the dark block, each with :root and the three states in order", () => {
    expect(themeText().split("\n@media")).toHaveLength(2);
    expect(blocks.map((b) => b.media)).toEqual(["(prefers-color-scheme: light)", "(prefers-color-scheme: dark)"]);
    for (const block of blocks) {
      expect(block.rules.map((r) => r.selector)).toEqual([
        ":root",
        '[data-state="working"]',
        '[data-state="attention"]',
        '[data-state="task-running"]',
      ]);
      expect(Object.keys(block.rules[0].values)).toHaveLength(4);
      for (const rule of block.rules.slice(1)) expect(Object.keys(rule.values)).toHaveLength(13);
    }
  });

  it("sets the window colours of each scheme on the root", () => {
    expect(blocks[0].rules[0].values).toEqual({
      "--theme-window-background-color": "#F9F9FB",
      "--theme-window-text-color": "#1B1D22",
      "--theme-window-secondary-text-color": "#5A5F6A",
      "--theme-window-border-color": "rgba(0,0,0,.1)",
    });
    expect(blocks[1].rules[0].values["--theme-window-background-color"]).toBe("#131418");
    expect(blocks[1].rules[0].values["--theme-window-border-color"]).toBe("rgba(255,255,255,.13)");
  });

  it("writes each state's colours and weights; a missing border is transparent", () => {
    const [light, dark] = blocks;
    expect(light.rules[2].values).toEqual({
      "--theme-blade-background-color": "#FCF6F6",
      "--theme-blade-border-color": "transparent",
      "--theme-blade-highlight-color": "#B61441",
      "--theme-indicator-state-light-background-color": "#E8395F",
      "--theme-cage-state-light-background-color": "#E8395F",
      "--theme-working-directory-text-color": "#1B1D22",
      "--theme-session-name-text-color": "#1B1D22",
      "--theme-state-duration-text-color": "#B61441",
      "--theme-state-label-background-color": "#B61441",
      "--theme-state-label-text-color": "#FFFFFF",
      "--theme-blade-highlight-band": "1",
      "--theme-blade-highlight-glow": "0",
      "--theme-blade-highlight-plain": "0",
    });
    for (const rule of light.rules.slice(1)) expect(rule.values["--theme-blade-border-color"]).toBe("transparent");

    const darkWorking = dark.rules[1].values;
    expect(darkWorking["--theme-blade-border-color"]).toBe("#23462D");
    expect(darkWorking["--theme-state-label-text-color"]).toBe("#013014");
    expect(darkWorking["--theme-blade-highlight-band"]).toBe("0");
    expect(darkWorking["--theme-blade-highlight-plain"]).toBe("1");
    expect(dark.rules[3].values["--theme-indicator-state-light-background-color"]).toBe("#F6C330");
    expect(dark.rules[3].values["--theme-blade-highlight-color"]).toBe("#F7C747");
  });

  it("follows the document's highlight shape", () => {
    const glowing = structuredClone(themeDocument);
    glowing.themes.dark.settings.highlightShape = "glow";
    const dark = parseTheme(themeText(glowing))[1];
    expect(dark.rules[2].values["--theme-blade-highlight-glow"]).toBe("1");
    expect(dark.rules[2].values["--theme-blade-highlight-band"]).toBe("0");
    expect(dark.rules[1].values["--theme-blade-highlight-plain"]).toBe("1");
  });

  it("labels states as pills", () => {
    expect(stateLabelType).toBe("pill");
  });
});

describe("applyTheme", () => {
  it("creates the element at the end of head", () => {
    document.head.innerHTML = '<link rel="stylesheet" href="/a.css"><link rel="stylesheet" href="/b.css">';
    const element = applyTheme(document);
    expect(document.head.lastElementChild).toBe(element);
    expect(element.tagName).toBe("STYLE");
    expect(element.textContent).toBe(themeText());
  });

  it("reuses an existing element: its text is replaced and it moves to the end of head", () => {
    document.head.innerHTML =
      '<style id="theme-variables">old</style><link rel="stylesheet" href="/a.css">';
    const existing = document.getElementById("theme-variables");
    const element = applyTheme(document);
    expect(element).toBe(existing);
    expect(document.querySelectorAll("#theme-variables")).toHaveLength(1);
    expect(document.head.lastElementChild).toBe(existing);
    expect(element.textContent).toBe(themeText());
  });
});
