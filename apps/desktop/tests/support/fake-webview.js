// A stand-in for the native side's page interface (`window.__WEBVIEW__`).
// It is self-contained so that the browser tests can inject its source text
// with `createFakeWebview.toString()`.
//
// options.label     the window label of the page (default "cage")
// options.answers   command -> JSON answer (static, also usable in a browser)
// options.handlers  command -> function(args) answering a value or a promise
// options.failing   command -> error text the command rejects with
// options.failListen event names whose registration rejects
export function createFakeWebview(options = {}) {
  const label = options.label ?? "cage";
  const answers = { ...(options.answers ?? {}) };
  const handlers = { ...(options.handlers ?? {}) };
  const failing = { ...(options.failing ?? {}) };
  const failListen = new Set(options.failListen ?? []);
  const calls = [];
  const listeners = [];
  const copy = (value) => (value === undefined ? null : JSON.parse(JSON.stringify(value)));

  const webview = {
    label,
    invoke(command, args) {
      calls.push({ command, args: copy(args) });
      if (command in failing) return Promise.reject(failing[command]);
      if (command in handlers) {
        return Promise.resolve()
          .then(() => handlers[command](copy(args)))
          .then(copy, (error) => Promise.reject(String(error)));
      }
      if (command in answers) return Promise.resolve(copy(answers[command]));
      return Promise.reject(`unknown command ${command}`);
    },
    listen(event, target, handler) {
      if (failListen.has(event)) return Promise.reject(`cannot listen to ${event}`);
      const entry = { event, target, handler };
      listeners.push(entry);
      return Promise.resolve(() => {
        const at = listeners.indexOf(entry);
        if (at >= 0) listeners.splice(at, 1);
        return Promise.resolve();
      });
    },
  };

  return {
    webview,
    calls,
    answers,
    handlers,
    failing,
    /** Delivers an event: `to` undefined broadcasts it, a label addresses that window. */
    emit(event, payload, to) {
      if (to !== undefined && to !== label) return 0;
      const delivered = listeners.filter(
        (l) => l.event === event && (l.target === null || to === undefined || l.target === to),
      );
      for (const l of [...delivered]) l.handler(copy(payload));
      return delivered.length;
    },
    listenerCount(event) {
      return listeners.filter((l) => l.event === event).length;
    },
    /** The targets the listeners of `event` registered with (null: any). */
    targetsOf(event) {
      return listeners.filter((l) => l.event === event).map((l) => l.target);
    },
    callsOf(command) {
      return calls.filter((c) => c.command === command).map((c) => c.args);
    },
  };
}

/** Installs a fake on `win.__WEBVIEW__` and answers the fake's controls. */
export function installFakeWebview(win, options) {
  const fake = createFakeWebview(options);
  win.__WEBVIEW__ = fake.webview;
  return fake;
}
