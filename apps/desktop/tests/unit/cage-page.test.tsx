import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { CagePage } from "../../src/pages/cage/cage-page";
import { installFakeWebview } from "../support/fake-webview.js";
import { snapshot, wireSession } from "../support/sessions";

const flush = () => act(async () => {});

async function renderCage(sessions: ReturnType<typeof wireSession>[], failing: Record<string, string> = {}) {
  const fake = installFakeWebview(window, {
    label: "cage",
    answers: { read_sessions: snapshot(1, sessions), focus_session: null },
    failing,
  });
  const view = render(<CagePage />);
  await flush();
  const blades = () => Array.from(view.container.querySelectorAll("main#Cage article"));
  return { fake, view, blades };
}

describe("CagePage", () => {
  it("without sessions shows only the empty blade", async () => {
    const { blades } = await renderCage([]);
    expect(screen.getByRole("heading", { level: 1 }).textContent).toBe("Cage");
    expect(blades()).toHaveLength(1);
    const empty = blades()[0];
    expect(empty.hasAttribute("data-session")).toBe(false);
    expect(empty.hasAttribute("data-state")).toBe(false);
    expect(within(empty as HTMLElement).queryByRole("button")).toBeNull();
    expect(empty.querySelector("header")!.textContent).toBe("free");
    expect(empty.querySelector("header span")!.hasAttribute("data-state")).toBe(false);
    expect(empty.textContent).toBe("freeNo session on this bladeIdle");
    expect(empty.querySelector("strong")).toBeNull();
    expect(empty.querySelector("em")!.classList).not.toContain("pill");
  });

  it("shows one blade per session in order, then the empty blade", async () => {
    const now = Date.now();
    const { blades } = await renderCage([
      wireSession({ identifier: "s1", workingDirectory: "/home/dev/api", name: "Fix login", state: "attention", stateChangedAt: now - 75_000 }),
      wireSession({ identifier: "s2", workingDirectory: "/home/dev/web/", name: undefined, state: "task-running", stateChangedAt: now }),
    ]);
    expect(blades().map((b) => b.getAttribute("data-session"))).toEqual(["s1", "s2", null]);

    const [first, second] = blades() as HTMLElement[];
    expect(first.dataset.state).toBe("attention");
    expect(within(first).getByRole("button").getAttribute("aria-label")).toBe("Show api");
    expect(first.querySelector("header")!.textContent).toBe("api");
    expect(first.querySelector("header span")!.getAttribute("data-state")).toBe("attention");
    expect(first.querySelector("header span")!.getAttribute("aria-hidden")).toBe("true");
    expect(first.querySelector("strong")!.textContent).toBe("1m");
    const label = first.querySelector("em")!;
    expect(label.textContent).toBe("Needs attention");
    expect(label.classList).toContain("pill");
    expect(first.textContent).toContain("Fix login");

    // No name: an empty element, not the placeholder.
    expect(second.querySelector("header")!.textContent).toBe("web");
    const name = second.querySelector("header + span")!;
    expect(name.textContent).toBe("");
    expect(second.textContent).not.toContain("No session on this blade");
    expect(second.querySelector("em")!.textContent).toBe("Task running");
  });

  it("a click on a blade focuses its session; a failure changes nothing; the empty blade does nothing", async () => {
    // Two hours in its state: the duration reads "2h 00m" for a whole minute, so that the
    // page cannot change on its own between the two readings (seconds tick on a busy machine).
    const { fake, blades, view } = await renderCage(
      [wireSession({ identifier: "s1", workingDirectory: "/a/alpha", stateChangedAt: Date.now() - 7_200_000 })],
      { focus_session: "the session was not found" },
    );
    // The page without its ticking durations (a busy machine may pass a second boundary).
    const page = () => view.container.innerHTML.replace(/<strong[^>]*>[^<]*<\/strong>/g, "");
    const before = page();
    fireEvent.click(screen.getByRole("button", { name: "Show alpha" }));
    await flush();
    expect(fake.callsOf("focus_session")).toEqual([{ agent: "claude-code", identifier: "s1" }]);
    expect(page()).toBe(before);

    fireEvent.click(blades()[1]);
    await flush();
    expect(fake.callsOf("focus_session")).toHaveLength(1);
  });

  it("keeps its order while the pointer is over the page and returns to the live order on leave", async () => {
    const sessions = ["a", "b", "c"].map((identifier) => wireSession({ identifier, state: "working" }));
    const { fake, blades, view } = await renderCage(sessions);
    const main = view.container.querySelector("main")!;
    const order = () => blades().map((b) => b.getAttribute("data-session"));

    fireEvent.pointerMove(blades()[1]);
    act(() => {
      fake.emit("sessions-changed", snapshot(2, [{ ...sessions[2], state: "attention" }, sessions[0], wireSession({ identifier: "d" })]));
    });
    expect(order()).toEqual(["a", "c", "d", null]);
    // Only its colours change.
    expect(blades()[1].getAttribute("data-state")).toBe("attention");

    fireEvent.pointerLeave(main);
    expect(order()).toEqual(["c", "a", "d", null]);
  });
});
