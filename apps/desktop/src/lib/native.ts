// One small function per native command and per native event.
import type { SessionSnapshot, UpdateCheckResult, UpdateOffer } from "./types";
import { invoke, listen, ownWindowLabel, type Unlisten } from "./webview";

// Commands

export async function readSessions(): Promise<SessionSnapshot> {
  return invoke<SessionSnapshot>("read_sessions");
}

export async function focusSession(agent: string, identifier: string): Promise<void> {
  await invoke("focus_session", { agent, identifier });
}

/** Both arguments or neither: without them the native side hears that no light is pointed at. */
export async function pointBlade(session?: string, lightMiddle?: number): Promise<void> {
  await invoke("point_blade", { session, lightMiddle });
}

export async function pointBladeDetails(over: boolean): Promise<void> {
  await invoke("point_blade_details", { over });
}

export async function updateOfferRead(): Promise<UpdateOffer | undefined> {
  const offer = await invoke<UpdateOffer | null>("update_offer_read");
  return offer ?? undefined;
}

export async function updateCheck(): Promise<void> {
  await invoke("update_check");
}

export async function updateInstall(): Promise<void> {
  await invoke("update_install");
}

export async function updatePutOff(): Promise<void> {
  await invoke("update_put_off");
}

export async function updateSkip(): Promise<void> {
  await invoke("update_skip");
}

export async function updateWindowOpen(): Promise<void> {
  await invoke("update_window_open");
}

/** Shows the main window and gives it the focus. */
export async function openCageWindow(): Promise<void> {
  await invoke("open_cage_window");
}

/** Ends the application through its run loop's exit, as the application menu's quit does. */
export async function quitApplication(): Promise<void> {
  await invoke("quit_application");
}

// Events

export async function onSessionsChanged(handler: (snapshot: SessionSnapshot) => void): Promise<Unlisten> {
  return listen<SessionSnapshot>("sessions-changed", handler);
}

export async function onBladeDetailsSession(handler: (identifier: string) => void): Promise<Unlisten> {
  return listen<string>("blade-details-session", handler);
}

/** Pointer moves over this page's own window, in CSS pixels from the viewport's top left. */
export async function onPointerMoved(handler: (point: [number, number]) => void): Promise<Unlisten> {
  return listen<[number, number]>("pointer-moved", handler, { target: ownWindowLabel() });
}

export async function onPointerLeft(handler: () => void): Promise<Unlisten> {
  return listen<null>("pointer-left", () => handler(), { target: ownWindowLabel() });
}

export async function onUpdateOffered(handler: (offer: UpdateOffer) => void): Promise<Unlisten> {
  return listen<UpdateOffer>("update-offered", handler);
}

export async function onUpdateWithdrawn(handler: () => void): Promise<Unlisten> {
  return listen<null>("update-withdrawn", () => handler());
}

export async function onUpdateCheckStarted(handler: () => void): Promise<Unlisten> {
  return listen<null>("update-check-started", () => handler());
}

export async function onUpdateCheckFinished(handler: (result: UpdateCheckResult) => void): Promise<Unlisten> {
  return listen<UpdateCheckResult>("update-check-finished", handler);
}
