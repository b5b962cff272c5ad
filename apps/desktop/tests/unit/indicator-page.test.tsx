import { act, fireEvent, render, screen } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { IndicatorPage } from "../../src/pages/indicator/indicator-page";
import { installFakeWebview } from "../support/fake-webview.js";
import { snapshot, wireSession } from "../support/sessions";

const flush = () => act(async () => {});

async function renderIndicator(sessions: ReturnType<typeof wireSession>[]) {
  const fake = installFakeWebview(window, {
    label: "indicator",
    answers: { read_sessions: snapshot(1, sessions), point_blade: null, focus_session: null },
  });
  const view = render(<IndicatorPage />);
  await flush();
  const main = view.container.querySelector("main#Indicator") as HTMLElement;
  const lights = () => Array.from(main.querySelectorAll<HTMLElement>("span[data-session]"));
  return { fake, view, main, lights };
}

describe("IndicatorPage", () => {
  it("shows one labelled light with a cover button per session", async () => {
    const { lights } = await renderIndicator([
      wireSession({ identifier: "a", workingDirectory: "/home/dev/app", state: "attention" }),
      wireSession({ identifier: "b", workingDirectory: "/home/dev/web", state: "working" }),
    ]);
    expect(screen.getByRole("heading", { level: 1 }).textContent).toBe("Indicator");
    expect(lights().map((l) => l.dataset.session)).toEqual(["a", "b"]);
    expect(screen.getByRole("img", { name: "app: Needs attention" }).dataset.state).toBe("attention");
    expect(screen.getByRole("button", { name: "Show web" })).toBeTruthy();
  });

  it("reports the pointed blade once at mount, on each change, and nothing while it stays", async () => {
    const { fake, main, lights } = await renderIndicator([
      wireSession({ identifier: "a" }),
      wireSession({ identifier: "b" }),
    ]);
    expect(fake.callsOf("point_blade")).toEqual([{}]);
    const [first, second] = lights();
    first.getBoundingClientRect = () => DOMRect.fromRect({ x: 8, y: 12, width: 12, height: 12 });
    second.getBoundingClientRect = () => DOMRect.fromRect({ x: 8, y: 33, width: 12, height: 12 });
    const move = async (target: Element) => {
      fireEvent.pointerMove(target);
      await flush();
    };
    await move(first.querySelector("button")!);  // the cover button lies inside the blade
    await move(first.querySelector("span")!);     // the same light: no report
    await move(second);
    await move(main);                              // a gap or the padding
    await move(first);
    fireEvent.pointerLeave(main);
    await flush();
    expect(fake.callsOf("point_blade")).toEqual([
      {},
      { session: "a", lightMiddle: 18 },
      { session: "b", lightMiddle: 39 },
      {},
      { session: "a", lightMiddle: 18 },
      {},
    ]);
  });

  it("a pointed session that ends is not reported until the pointer moves", async () => {
    const { fake, lights } = await renderIndicator([wireSession({ identifier: "a" }), wireSession({ identifier: "b" })]);
    fireEvent.pointerMove(lights()[0]);
    await flush();
    await act(async () => {
      fake.emit("sessions-changed", snapshot(2, [wireSession({ identifier: "b" })]));
    });
    expect(fake.callsOf("point_blade")).toHaveLength(2);
    fireEvent.pointerMove(lights()[0]);
    await flush();
    expect(fake.callsOf("point_blade").at(-1)).toEqual({ session: "b", lightMiddle: 0 });
  });

  it("a click on a light focuses its session without waiting", async () => {
    const { fake } = await renderIndicator([wireSession({ identifier: "a", workingDirectory: "/x/alpha" })]);
    fireEvent.click(screen.getByRole("button", { name: "Show alpha" }));
    await flush();
    expect(fake.callsOf("focus_session")).toEqual([{ agent: "claude-code", identifier: "a" }]);
  });
});
