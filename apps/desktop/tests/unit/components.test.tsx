import { fireEvent, render, screen } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { Button } from "../../src/components/button";
import { StateLabel } from "../../src/components/state-label";
import { StateLight, stateLabels } from "../../src/components/state-light";
import { SessionName, StateDuration, WorkingDirectory } from "../../src/components/working-directory";
import { cn } from "../../src/lib/cn";

describe("StateLight", () => {
  it("with a label is an image announced by that label", () => {
    render(<StateLight state="attention" label="app: Needs attention" className="extra" />);
    const light = screen.getByRole("img", { name: "app: Needs attention" });
    expect(light.dataset.state).toBe("attention");
    expect(light.getAttribute("aria-hidden")).toBeNull();
    expect(light.className).toBe("stateLight extra");
  });

  it("without a label is hidden; without a state it has no data-state", () => {
    const { container } = render(<StateLight />);
    const light = container.querySelector("span")!;
    expect(light.getAttribute("aria-hidden")).toBe("true");
    expect(light.getAttribute("role")).toBeNull();
    expect(light.hasAttribute("data-state")).toBe(false);
  });

  it("names the three states", () => {
    expect(stateLabels).toEqual({ working: "Working", attention: "Needs attention", "task-running": "Task running" });
  });
});

describe("StateLabel", () => {
  it("shows a state's label in the variant of its type, and without a state the placeholder as plain text", () => {
    const { container, rerender } = render(
      <StateLabel state="working" type="pill" placeholder="Idle" className="page" title="state">
        Working
      </StateLabel>,
    );
    const em = () => container.firstElementChild!;
    expect([em().tagName, em().textContent, em().className, em().getAttribute("title")]).toEqual(["EM", "Working", "stateLabel pill page", "state"]);
    rerender(<StateLabel state="working" type="text" placeholder="Idle">Working</StateLabel>);
    expect([em().textContent, em().className]).toEqual(["Working", "stateLabel"]);
    rerender(<StateLabel type="pill" placeholder="Idle">Working</StateLabel>);
    expect([em().textContent, em().className]).toEqual(["Idle", "stateLabel"]);
  });
});

describe("placeholder texts", () => {
  it.each([
    ["WorkingDirectory", WorkingDirectory],
    ["SessionName", SessionName],
  ] as const)("%s shows its text, an empty text as empty, and the placeholder only when undefined", (_, Component) => {
    const { container, rerender } = render(<Component placeholder="free">project</Component>);
    const span = () => container.firstElementChild!;
    expect(span().tagName).toBe("SPAN");
    expect(span().textContent).toBe("project");
    rerender(<Component placeholder="free">{""}</Component>);
    expect(span().textContent).toBe("");
    rerender(<Component placeholder="free" />);
    expect(span().textContent).toBe("free");
    rerender(<Component />);
    expect(span().textContent).toBe("");
  });

  it("StateDuration renders nothing without a duration, else a strong with the text", () => {
    const { container, rerender } = render(<StateDuration />);
    expect(container.childElementCount).toBe(0);
    rerender(<StateDuration className="page">{"1h\n05m"}</StateDuration>);
    const strong = container.querySelector("strong")!;
    expect(strong.textContent).toBe("1h\n05m");
    expect(strong.className).toBe("stateDuration page");
  });
});

describe("Button", () => {
  it("is a native button of type button that calls onClick", () => {
    const onClick = vi.fn();
    render(<Button aria-label="Show app" onClick={onClick} />);
    const button = screen.getByRole("button", { name: "Show app" });
    expect(button.tagName).toBe("BUTTON");
    expect(button.getAttribute("type")).toBe("button");
    expect(button.dataset.slot).toBe("button");
    fireEvent.click(button);
    expect(onClick).toHaveBeenCalledTimes(1);
  });

  it("carries its variant and size, and a later conflicting class wins", () => {
    render(
      <>
        <Button>plain</Button>
        <Button variant="cover" size="cover" className="p-2">
          cover
        </Button>
        <Button variant="outline">outline</Button>
      </>,
    );
    const plain = screen.getByRole("button", { name: "plain" }).classList;
    expect(plain).toContain("bg-primary");
    expect(plain).toContain("h-8");
    const cover = screen.getByRole("button", { name: "cover" }).classList;
    expect(cover).toContain("absolute");
    expect(cover).toContain("inset-0");
    expect(cover).toContain("p-2");
    expect(cover).not.toContain("p-0");
    expect(cover).not.toContain("bg-primary");
    expect(screen.getByRole("button", { name: "outline" }).classList).toContain("border-border");
  });
});

describe("cn", () => {
  it("joins class names and lets the later Tailwind utility win", () => {
    expect(cn("px-2 text-sm", false, undefined, "module_x", "px-4")).toBe("text-sm module_x px-4");
  });
});
