// React's scheduler runs its work in tasks that it posts with `setImmediate`
// where that exists, else through a `MessageChannel`. In WebKit a message
// port's messages travel through the network process, so every React update
// (the once-a-second duration refresh among them) cost two round trips to
// another process. A window's message to itself stays in the web process:
// this gives the scheduler a `setImmediate` made of those, in order. It must
// run before React's scheduler is evaluated (the start-up module imports it
// first).
const token = "bladecage:immediate";

type WithImmediate = Window & { setImmediate?: (callback: () => void) => void };

export function installImmediate(target: WithImmediate): void {
  if (typeof target.setImmediate === "function") return;
  const queue: (() => void)[] = [];
  target.addEventListener("message", (event) => {
    if (event.source !== target || event.data !== token) return;
    event.stopImmediatePropagation();
    queue.shift()?.();
  });
  target.setImmediate = (callback: () => void) => {
    queue.push(callback);
    target.postMessage(token, "*");
  };
}

if (typeof window !== "undefined") installImmediate(window);
