import { afterEach, describe, expect, it, vi } from "vitest";
import { focusSession, onPointerMoved, onSessionsChanged, pointBlade, pointBladeDetails, updateOfferRead } from "../../src/lib/native";
import { invoke, listen, ownWindowLabel } from "../../src/lib/webview";
import { installFakeWebview } from "../support/fake-webview.js";

afterEach(() => {
  delete window.__WEBVIEW__;
});

describe("the native page interface", () => {
  it("leaves undefined argument members out of the record", async () => {
    const fake = installFakeWebview(window, { answers: { point_blade: null, point_blade_details: null } });
    await pointBlade();
    await pointBlade("s1", 39.5);
    await pointBladeDetails(false);
    expect(fake.calls).toEqual([
      { command: "point_blade", args: {} },
      { command: "point_blade", args: { session: "s1", lightMiddle: 39.5 } },
      { command: "point_blade_details", args: { over: false } },
    ]);
  });

  it("focusSession invokes focus_session with the agent and identifier", async () => {
    const fake = installFakeWebview(window, { answers: { focus_session: null } });
    await focusSession("claude-code", "abc");
    expect(fake.callsOf("focus_session")).toEqual([{ agent: "claude-code", identifier: "abc" }]);
  });

  it("answers the parsed result, and rejects with the command's error text", async () => {
    installFakeWebview(window, {
      answers: { read_sessions: { version: 2, sessions: [] } },
      failing: { update_install: "no update is waiting" },
    });
    await expect(invoke("read_sessions")).resolves.toEqual({ version: 2, sessions: [] });
    await expect(invoke("update_install")).rejects.toBe("no update is waiting");
  });

  it("turns a null offer into no offer", async () => {
    const fake = installFakeWebview(window, { answers: { update_offer_read: null } });
    await expect(updateOfferRead()).resolves.toBeUndefined();
    fake.answers.update_offer_read = { version: "0.2.0" };
    await expect(updateOfferRead()).resolves.toEqual({ version: "0.2.0" });
  });

  it("listens to any target by default and to its own window for pointer events", async () => {
    const fake = installFakeWebview(window, { label: "indicator" });
    const heard = vi.fn();
    const unlisten = await onSessionsChanged(heard);
    await onPointerMoved(vi.fn());
    await listen("blade-details-session", vi.fn(), { target: "blade-details" });
    expect(fake.targetsOf("sessions-changed")).toEqual([null]);
    expect(fake.targetsOf("pointer-moved")).toEqual(["indicator"]);
    expect(fake.targetsOf("blade-details-session")).toEqual(["blade-details"]);
    expect(ownWindowLabel()).toBe("indicator");

    fake.emit("sessions-changed", { version: 1, sessions: [] });
    expect(heard).toHaveBeenCalledWith({ version: 1, sessions: [] });
    await unlisten();
    expect(fake.listenerCount("sessions-changed")).toBe(0);
  });

  it("fails, rather than hangs, when the native side is missing", async () => {
    await expect(invoke("read_sessions")).rejects.toThrow("The native page interface is missing.");
    await expect(onSessionsChanged(vi.fn())).rejects.toThrow("The native page interface is missing.");
  });
});
