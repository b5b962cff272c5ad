import { act, fireEvent, render, screen } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { BladeDetailsPage } from "../../src/pages/blade-details/blade-details-page";
import { installFakeWebview } from "../support/fake-webview.js";
import { snapshot, wireSession } from "../support/sessions";

const flush = () => act(async () => {});

async function renderDetails(sessions: ReturnType<typeof wireSession>[]) {
  const fake = installFakeWebview(window, {
    label: "blade-details",
    answers: { read_sessions: snapshot(1, sessions), point_blade_details: null },
  });
  const view = render(<BladeDetailsPage />);
  await flush();
  const card = () => view.container.querySelector("main#BladeDetails article") as HTMLElement | null;
  return { fake, view, card };
}

describe("BladeDetailsPage", () => {
  it("shows only the background until a session is named, then that session's card, live", async () => {
    const now = Date.now();
    const { fake, card } = await renderDetails([
      wireSession({ identifier: "a", workingDirectory: "/home/dev/api", name: "Fix login", state: "attention", stateChangedAt: now - 75_000 }),
      wireSession({ identifier: "b", workingDirectory: "/home/dev/web", name: undefined }),
    ]);
    expect(screen.getByRole("heading", { level: 1 }).textContent).toBe("Blade details");
    expect(card()).toBeNull();
    await act(async () => void fake.emit("blade-details-session", "a"));
    expect(card()!.dataset.state).toBe("attention");
    expect(card()!.querySelector("header")!.textContent).toBe("api");
    expect(card()!.querySelector("header span")!.getAttribute("aria-hidden")).toBe("true");
    expect(card()!.querySelector("strong")!.textContent).toBe("1m");
    const label = card()!.querySelector("em")!;
    expect(label.textContent).toBe("Needs attention");
    expect(label.classList).toContain("pill");
    expect(card()!.textContent).toContain("Fix login");
    expect(card()!.querySelector("button")).toBeNull();

    await act(async () => void fake.emit("blade-details-session", "b"));
    expect(card()!.querySelector("header")!.textContent).toBe("web");
    expect(card()!.querySelector("header + span")!.textContent).toBe("");
    // The session ends: the card goes with the next snapshot.
    await act(async () => void fake.emit("sessions-changed", snapshot(2, [])));
    expect(card()).toBeNull();
  });

  it("reports the pointer entering and leaving the window, not its moves", async () => {
    const { fake, view } = await renderDetails([]);
    const main = view.container.querySelector("main#BladeDetails")!;
    fireEvent.pointerOver(main);
    fireEvent.pointerMove(main);
    fireEvent.pointerMove(main);
    fireEvent.pointerOut(main, { relatedTarget: document.body });
    await flush();
    expect(fake.callsOf("point_blade_details")).toEqual([{ over: true }, { over: false }]);
  });
});
