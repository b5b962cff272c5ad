// The page side of the native framework. The native side injects
// `window.__WEBVIEW__` into every page before any script of the page runs;
// this module is the only place that touches it.

export type Unlisten = () => Promise<void>;

export interface WebviewBridge {
  readonly label: string;
  invoke(command: string, args: Record<string, unknown>): Promise<unknown>;
  listen(event: string, target: string | null, handler: (payload: unknown) => void): Promise<Unlisten>;
}

declare global {
  interface Window {
    __WEBVIEW__?: WebviewBridge;
  }
}

function bridge(): WebviewBridge {
  const found = typeof window === "undefined" ? undefined : window.__WEBVIEW__;
  if (!found) throw new Error("The native page interface is missing.");
  return found;
}

/** A copy of `args` without the members whose value is undefined. */
export function definedMembers(args: Record<string, unknown> | undefined): Record<string, unknown> {
  const record: Record<string, unknown> = {};
  if (args) {
    for (const [key, value] of Object.entries(args)) {
      if (value !== undefined) record[key] = value;
    }
  }
  return record;
}

/**
 * Invokes a native command. Resolves with the command's JSON answer and
 * rejects with its error text.
 */
export async function invoke<T = unknown>(command: string, args?: Record<string, unknown>): Promise<T> {
  return (await bridge().invoke(command, definedMembers(args))) as T;
}

export interface ListenOptions {
  /** Hear only the events sent to this window label; without it every event of that name is heard. */
  target?: string;
}

/** Listens to a native event; resolves with the operation that stops listening. */
export async function listen<T = unknown>(
  event: string,
  handler: (payload: T) => void,
  options: ListenOptions = {},
): Promise<Unlisten> {
  return bridge().listen(event, options.target ?? null, handler as (payload: unknown) => void);
}

/** The label of the window that shows this page. */
export function ownWindowLabel(): string {
  return bridge().label;
}

/** The window event the native side sends just before it shows this page's hidden window. */
export const beforeShowEvent = "webview-before-show";

/**
 * Calls `handler` when the native side is about to show this page's hidden
 * window, before anything of it is painted: what the handler renders at once
 * (with `flushSync`) is in the window's first frame. Answers the operation
 * that stops it.
 */
export function onBeforeShow(handler: () => void): () => void {
  window.addEventListener(beforeShowEvent, handler);
  return () => window.removeEventListener(beforeShowEvent, handler);
}
