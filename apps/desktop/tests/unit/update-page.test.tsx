import { act, cleanup, fireEvent, render, renderHook, screen } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { useUpdateCheck } from "../../src/hooks/use-update-check";
import { useUpdateOffer } from "../../src/hooks/use-update-offer";
import type { UpdateOffer } from "../../src/lib/types";
import { UpdatePage } from "../../src/pages/update/update-page";
import { deferred } from "../support/deferred";
import { installFakeWebview } from "../support/fake-webview.js";

const flush = () => act(async () => {});

afterEach(() => {
  cleanup();
  delete window.__WEBVIEW__;
});

const offer = { version: "1.5.0", notes: "Faster start.\nFewer wake-ups." };

describe("useUpdateOffer", () => {
  it("listens to both events before it reads, and takes the answer when no event came first", async () => {
    let listenersAtRead: number[] = [];
    const fake = installFakeWebview(window, {
      handlers: {
        update_offer_read: () => {
          listenersAtRead = [fake.listenerCount("update-offered"), fake.listenerCount("update-withdrawn")];
          return offer;
        },
      },
    });
    const { result } = renderHook(() => useUpdateOffer());
    expect(result.current).toBeUndefined();
    await flush();
    expect(listenersAtRead).toEqual([1, 1]);
    expect(fake.callsOf("update_offer_read")).toEqual([{}]);
    expect(result.current).toEqual(offer);

    act(() => void fake.emit("update-withdrawn", null));
    expect(result.current).toBeUndefined();
    act(() => void fake.emit("update-offered", { version: "1.6.0" }));
    expect(result.current).toEqual({ version: "1.6.0" });
  });

  it.each<{ name: string; event: ["update-offered", UpdateOffer] | ["update-withdrawn", null]; answer: UpdateOffer | null; shown: UpdateOffer | undefined }>([
    { name: "an offer event wins over a null answer", event: ["update-offered", offer], answer: null, shown: offer },
    { name: "an offer event wins over an older offer", event: ["update-offered", offer], answer: { version: "1.4.0" }, shown: offer },
    { name: "a withdrawal leaves no offer whatever the answer", event: ["update-withdrawn", null], answer: offer, shown: undefined },
  ])("drops the read's answer after an event: $name", async ({ event, answer, shown }) => {
    const read = deferred<UpdateOffer | null>();
    const fake = installFakeWebview(window, { handlers: { update_offer_read: () => read.promise } });
    const { result } = renderHook(() => useUpdateOffer());
    await flush();
    act(() => void fake.emit(event[0], event[1]));
    read.resolve(answer);
    await flush();
    expect(result.current).toEqual(shown);
  });

  it("ignores a failed read, and does not read when a registration fails", async () => {
    const failedRead = installFakeWebview(window, { failing: { update_offer_read: "no state" } });
    const first = renderHook(() => useUpdateOffer());
    await flush();
    expect(first.result.current).toBeUndefined();
    act(() => void failedRead.emit("update-offered", offer));
    expect(first.result.current).toEqual(offer);
    first.unmount();

    const failedListen = installFakeWebview(window, { answers: { update_offer_read: offer }, failListen: ["update-withdrawn"] });
    const second = renderHook(() => useUpdateOffer());
    await flush();
    expect(failedListen.callsOf("update_offer_read")).toEqual([]);
    expect(second.result.current).toBeUndefined();
    // The registration that did go in is taken out again on unmount.
    second.unmount();
    await flush();
    expect(failedListen.listenerCount("update-offered")).toBe(0);
  });

  it("unlistens both on unmount", async () => {
    const fake = installFakeWebview(window, { answers: { update_offer_read: null } });
    const { unmount } = renderHook(() => useUpdateOffer());
    await flush();
    unmount();
    await flush();
    expect([fake.listenerCount("update-offered"), fake.listenerCount("update-withdrawn")]).toEqual([0, 0]);
  });
});

describe("useUpdateCheck", () => {
  it("follows the check events, keeps the last result, and unlistens on unmount", async () => {
    const fake = installFakeWebview(window, {});
    const { result, unmount } = renderHook(() => useUpdateCheck());
    await flush();
    expect(result.current).toBe("none");
    act(() => void fake.emit("update-check-started", null));
    expect(result.current).toBe("checking");
    act(() => void fake.emit("update-check-finished", { currentVersion: "1.4.2" }));
    expect(result.current).toEqual({ currentVersion: "1.4.2" });
    act(() => void fake.emit("update-check-started", null));
    expect(result.current).toBe("checking");
    expect(fake.calls).toEqual([]);
    unmount();
    await flush();
    expect([fake.listenerCount("update-check-started"), fake.listenerCount("update-check-finished")]).toEqual([0, 0]);
  });
});

async function renderUpdate(options: Parameters<typeof installFakeWebview>[1] = {}) {
  const fake = installFakeWebview(window, { label: "update", answers: { update_offer_read: null }, ...options });
  const view = render(<UpdatePage />);
  await flush();
  const main = () => view.container.querySelector("main#Update")!;
  return { fake, view, main };
}

describe("UpdatePage", () => {
  it("without an offer shows the heading and the state of the last check", async () => {
    const { fake, main } = await renderUpdate();
    const paragraph = () => main().querySelector("p")!;
    expect(main().children).toHaveLength(2);
    expect(screen.getByRole("heading", { level: 1 }).textContent).toBe("Software Update");
    expect(paragraph().textContent).toBe("No version waits to be installed.");

    const steps: [string, unknown, string, boolean][] = [
      ["update-check-started", null, "Checking for updates…", false],
      ["update-check-finished", { currentVersion: "1.4.2" }, "BladeCage 1.4.2 is up to date.", false],
      ["update-check-finished", { currentVersion: "1.4.2", failure: "error sending request" }, "The check failed: error sending request", true],
      // A failure that is present but empty is still a failure.
      ["update-check-finished", { currentVersion: "1.4.2", failure: "" }, "The check failed: ", true],
    ];
    for (const [event, payload, text, alert] of steps) {
      act(() => void fake.emit(event, payload));
      expect(paragraph().textContent).toBe(text);
      expect(paragraph().getAttribute("role")).toBe(alert ? "alert" : null);
    }
  });

  it("with an offer shows the version, the notes in their frame and the three choices", async () => {
    const { main } = await renderUpdate({ answers: { update_offer_read: offer } });
    expect(screen.getByRole("heading", { level: 1 }).textContent).toBe("A new version of BladeCage is ready");
    expect(main().querySelector("h1 + p")!.textContent).toBe("Version 1.5.0 is downloaded and ready to install.");
    const notes = screen.getByRole("region", { name: "What changes" });
    expect(notes.tagName).toBe("SECTION");
    expect(notes.className).toBe("notes");
    // The line break stays in the text; the frame's pre-wrap shows it.
    expect(notes.textContent).toBe("Faster start.\nFewer wake-ups.");
    const choices = main().querySelector(".updateChoices")!;
    expect(choices.querySelector("p")).toBeNull();
    const buttons = Array.from(choices.querySelectorAll("footer > button"));
    expect(buttons.map((b) => [b.textContent, b.getAttribute("type"), b.getAttribute("data-slot")])).toEqual([
      ["Skip This Version", "button", "button"],
      ["Remind Me Later", "button", "button"],
      ["Install and Restart", "button", "button"],
    ]);
    expect(buttons.map((b) => b.classList.contains("bg-primary"))).toEqual([false, false, true]);
    expect(buttons.map((b) => b.classList.contains("border-border"))).toEqual([true, true, false]);
  });

  it("an offer without notes says so", async () => {
    await renderUpdate({ answers: { update_offer_read: { version: "1.5.0" } } });
    expect(screen.getByRole("region", { name: "What changes" }).textContent).toBe("This version says nothing about what changes.");
  });

  it("holds the check status behind an offer and shows it once the offer is withdrawn", async () => {
    const { fake, main } = await renderUpdate({ answers: { update_offer_read: offer } });
    act(() => void fake.emit("update-check-started", null));
    act(() => void fake.emit("update-check-finished", { currentVersion: "1.4.2" }));
    expect(screen.getByRole("heading", { level: 1 }).textContent).toBe("A new version of BladeCage is ready");
    expect(main().textContent).not.toContain("up to date");
    act(() => void fake.emit("update-withdrawn", null));
    expect(screen.getByRole("heading", { level: 1 }).textContent).toBe("Software Update");
    expect(main().querySelector("p")!.textContent).toBe("BladeCage 1.4.2 is up to date.");
  });

  it.each([
    ["Skip This Version", "update_skip"],
    ["Remind Me Later", "update_put_off"],
    ["Install and Restart", "update_install"],
  ])("%s invokes %s, shows its failure above the buttons, and the next click clears it first", async (label, command) => {
    const answer = deferred<null>();
    const failures = ["failed to write updates.json", "no version waits to be installed"];
    const { fake, main } = await renderUpdate({
      answers: { update_offer_read: offer },
      handlers: { [command]: () => (failures.length > 0 ? Promise.reject(failures.shift()) : answer.promise) },
    });
    const alert = () => main().querySelector(".updateChoices > p[role=alert]");
    const click = async () => {
      fireEvent.click(screen.getByRole("button", { name: label }));
      await flush();
    };

    await click();
    expect(fake.callsOf(command)).toEqual([{}]);
    expect(alert()!.textContent).toBe("failed to write updates.json");
    expect(alert()!.nextElementSibling!.tagName).toBe("FOOTER");
    // The offer view stays.
    expect(screen.getByRole("heading", { level: 1 }).textContent).toBe("A new version of BladeCage is ready");

    await click();
    expect(alert()!.textContent).toBe("no version waits to be installed");

    // The third click clears the line while its command is still running, and a success shows nothing.
    await click();
    expect(alert()).toBeNull();
    answer.resolve(null);
    await flush();
    expect(alert()).toBeNull();
    expect(fake.callsOf(command)).toHaveLength(3);
  });
});
