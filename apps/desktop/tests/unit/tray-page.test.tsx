import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { TrayPage } from "../../src/pages/tray/tray-page";
import { installFakeWebview } from "../support/fake-webview.js";
import { snapshot, wireSession } from "../support/sessions";

const flush = () => act(async () => {});

afterEach(() => {
  cleanup();
  delete window.__WEBVIEW__;
});

async function renderTray(sessions: ReturnType<typeof wireSession>[], options: Parameters<typeof installFakeWebview>[1] = {}) {
  const fake = installFakeWebview(window, {
    label: "tray",
    ...options,
    answers: { read_sessions: snapshot(1, sessions), update_offer_read: null, ...options.answers },
  });
  const view = render(<TrayPage />);
  await flush();
  const main = view.container.querySelector("main#Tray")!;
  const rows = () => Array.from(main.querySelectorAll("article"));
  const items = () => Array.from(main.querySelectorAll(":scope > button"), (b) => b.textContent);
  return { fake, view, main, rows, items };
}

describe("TrayPage", () => {
  it("without sessions: the hidden heading, an empty list, the line, and the items without an offer", async () => {
    const { main, rows, items } = await renderTray([]);
    expect(Array.from(main.children, (c) => c.tagName)).toEqual(["H1", "DIV", "HR", "BUTTON", "BUTTON", "BUTTON"]);
    expect(main.querySelector("h1")!.className).toBe("sr-only");
    expect(rows()).toEqual([]);
    expect(items()).toEqual(["Check for Updates…", "Open BladeCage", "Quit"]);
    for (const button of main.querySelectorAll(":scope > button")) {
      expect([button.getAttribute("type"), button.className]).toEqual(["button", "menuItem"]);
    }
  });

  it("shows one row per session in the live order, with its tile, name and working directory", async () => {
    const now = Date.now();
    const sessions = [
      wireSession({ identifier: "a", workingDirectory: "/home/dev/api/", name: "Fix login", state: "attention", stateChangedAt: now - 3_900_000 }),
      wireSession({ identifier: "b", workingDirectory: "/home/dev/web", name: undefined, state: "task-running", stateChangedAt: now - 42_000 }),
      wireSession({ identifier: "c", workingDirectory: "/srv/docs", name: "Docs", state: "working", stateChangedAt: now - 7 * 60_000 }),
      wireSession({ identifier: "d", workingDirectory: "/srv/long", name: "Long", state: "working", stateChangedAt: now - 90_061_000 }),
    ];
    const { fake, main, rows } = await renderTray(sessions);
    const read = () =>
      rows().map((row) => ({
        attributes: row.getAttributeNames(),
        tile: [row.querySelector(":scope > span")!.getAttribute("data-state"), row.querySelector(":scope > span > strong")!.textContent],
        name: row.querySelector("div > span.sessionName")!.textContent,
        // The working directory is the name's next sibling, on the line below it.
        directory: row.querySelector("div > span.sessionName")!.nextElementSibling!.textContent,
      }));
    expect(read()).toEqual([
      // Hours and minutes stand on two lines; seconds and minutes alone on one.
      { attributes: ["class"], tile: ["attention", "1h\n05m"], name: "Fix login", directory: "api" },
      { attributes: ["class"], tile: ["task-running", "42s"], name: "", directory: "web" },
      { attributes: ["class"], tile: ["working", "7m"], name: "Docs", directory: "docs" },
      { attributes: ["class"], tile: ["working", "25h\n01m"], name: "Long", directory: "long" },
    ]);
    // The rows are not clickable.
    expect(main.querySelectorAll("article button")).toHaveLength(0);

    // No steady order: with the pointer over the page a new order shows at once.
    fireEvent.pointerMove(rows()[0]);
    act(() => void fake.emit("sessions-changed", snapshot(2, [sessions[2], sessions[0]])));
    expect(read().map((row) => row.directory)).toEqual(["docs", "api"]);
  });

  it("adds Update Available… above Check for Updates… while an offer exists", async () => {
    const { fake, items } = await renderTray([], { answers: { update_offer_read: { version: "1.5.0" } } });
    expect(items()).toEqual(["Update Available…", "Check for Updates…", "Open BladeCage", "Quit"]);
    act(() => void fake.emit("update-withdrawn", null));
    expect(items()).toEqual(["Check for Updates…", "Open BladeCage", "Quit"]);
    act(() => void fake.emit("update-offered", { version: "1.5.1", notes: "More" }));
    expect(items()).toEqual(["Update Available…", "Check for Updates…", "Open BladeCage", "Quit"]);
  });

  it("each item invokes its command once, and a failure changes nothing on the page", async () => {
    const failing = {
      update_window_open: "the update window is missing",
      update_check: "the update window is missing",
      open_cage_window: "the cage window is gone",
      quit_application: "cannot quit",
    };
    // No session rows: their durations tick and would change the page on their own.
    const { fake, view } = await renderTray([], {
      answers: { update_offer_read: { version: "1.5.0" } },
      failing,
    });
    const before = view.container.innerHTML;
    const clicks: [string, string][] = [
      ["Update Available…", "update_window_open"],
      ["Check for Updates…", "update_check"],
      ["Open BladeCage", "open_cage_window"],
      ["Quit", "quit_application"],
    ];
    for (const [label] of clicks) fireEvent.click(screen.getByRole("button", { name: label }));
    await flush();
    const invoked = fake.calls.filter((c: { command: string }) => !["read_sessions", "update_offer_read"].includes(c.command));
    expect(invoked).toEqual(clicks.map(([, command]) => ({ command, args: {} })));
    expect(view.container.innerHTML).toBe(before);
  });
});
