import { act } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeWebview } from "../support/fake-webview.js";

const pages = [
  { entry: "cage", id: "Cage", heading: "Cage", hidden: true, message: "The Cage page has no #root element." },
  { entry: "indicator", id: "Indicator", heading: "Indicator", hidden: true, message: "The Indicator page has no #root element." },
  { entry: "blade-details", id: "BladeDetails", heading: "Blade details", hidden: true, message: "The blade details page has no #root element." },
  { entry: "tray", id: "Tray", heading: "Tray", hidden: true, message: "The Tray page has no #root element." },
  { entry: "update", id: "Update", heading: "Software Update", hidden: false, message: "The update page has no #root element." },
];

const load = (entry: string) => import(`../../src/pages/${entry}/main.tsx`);

describe.each(pages)("the $entry page's start-up", ({ entry, id, heading, hidden, message }) => {
  beforeEach(() => {
    vi.resetModules();
    document.head.innerHTML = "";
    document.body.innerHTML = "";
    installFakeWebview(window, {
      label: entry,
      answers: { read_sessions: { version: 0, sessions: [] }, update_offer_read: null, point_blade: null },
    });
  });
  afterEach(() => {
    document.body.innerHTML = "";
  });

  it("throws its own message and renders nothing without #root", async () => {
    await expect(load(entry)).rejects.toThrow(message);
    expect(document.body.children).toHaveLength(0);
  });

  it("renders its main with id and first heading into #root", async () => {
    document.body.innerHTML = '<div id="root"></div>';
    await act(async () => {
      await load(entry);
    });
    const main = document.querySelector("main")!;
    expect(main.id).toBe(id);
    const h1 = main.firstElementChild!;
    expect(h1.tagName).toBe("H1");
    expect(h1.textContent).toBe(heading);
    expect(h1.classList.contains("sr-only")).toBe(hidden);
    // The theme module ran on the way in.
    expect(document.getElementById("theme-variables")).not.toBeNull();
  });
});
