// The page side of the command bridge, run in the local pages' own script world before their
// scripts. `QUORVALE_BRIDGE.core.invoke(command, args)` returns a promise of the native reply.
// Calls travel as DOM events to the relay in the shell's isolated world, the only place that can
// reach the native handler; the per-run key travels with every call.
(function () {
  'use strict';
  const key = '@QUORVALE_CALL_KEY@';
  const pending = new Map();
  let nextId = 1;

  window.addEventListener('quorvale-bridge-reply', (event) => {
    if (typeof event.detail !== 'string') return;
    let reply;
    try {
      reply = JSON.parse(event.detail);
    } catch {
      return;
    }
    const call = pending.get(reply.id);
    if (!call) return;
    pending.delete(reply.id);
    let value = null;
    try {
      value = JSON.parse(reply.value);
    } catch {
      value = reply.value;
    }
    if (reply.ok) call.resolve(value);
    else call.reject(value);
  });

  function invoke(command, args) {
    return new Promise((resolve, reject) => {
      const id = nextId++;
      pending.set(id, { resolve, reject });
      const call = { id, key, cmd: command };
      if (args !== undefined) call.args = args;
      window.dispatchEvent(new CustomEvent('quorvale-bridge-call', { detail: JSON.stringify(call) }));
    });
  }

  Object.defineProperty(window, 'QUORVALE_BRIDGE', {
    value: Object.freeze({ core: Object.freeze({ invoke }) }),
    writable: false,
    configurable: false,
    enumerable: false,
  });
})();
