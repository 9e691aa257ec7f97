'use strict';
// The one way the tests wait for something nobody tells them about (the end-to-end tests on Linux
// and the WebView2 scenarios under Wine): asks `check` again and again until its answer is truthy
// and resolves with that answer; fails naming `what` once `timeoutMs` has passed.
//   until(what, check, timeoutMs, { everyMs, between, timedOut })
// `check` may be asynchronous: its answer is awaited, so a promise is never taken for a truthy
// answer. `between(what)` runs after each falsy answer and may throw to end the wait early (a client
// that ended); `timedOut(what)` makes the error a wait that ran out of time fails with.
async function until(what, check, timeoutMs = 30000, { everyMs = 100, between, timedOut } = {}) {
  if (typeof what !== 'string') throw new TypeError(`until: say what is awaited first, not ${typeof what}`);
  if (typeof check !== 'function') {
    throw new TypeError(`until(${what}): the check must be a function, not ${typeof check}`);
  }
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (between) await between(what);
    if (Date.now() > deadline) throw timedOut ? await timedOut(what) : new Error(`gave up waiting for ${what}`);
    await new Promise((resolve) => setTimeout(resolve, everyMs));
  }
}

module.exports = { until };
