'use strict';
// The harness itself: a wait ends at once when the client has ended, a wait that times out says what
// the client was doing, and a client's folder goes only once every process it started has ended.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { startClient, until } = require('./harness');

// Runs `script` (sh) in the client's place, with the client's folder as its working directory.
const standIn = (script) => ({ wrap: ['sh', '-c', script, 'stand-in'] });

test('a wait ends at once when the client has ended, with its status and its last lines', async (t) => {
  const cases = [
    { what: 'an event', wait: (client) => client.waitForEvent({ event: 'created', window: 'main' }) },
    { what: 'a line', wait: (client) => client.waitForLine(/never written/) },
    { what: 'an answer', wait: (client) => client.call('launcher', 'return 1;') },
    { what: 'a check of the test\'s own', wait: () => until('the service window', () => false, 20000) },
  ];
  for (const { what, wait } of cases) {
    // As the client does when it cannot open the display.
    const client = await startClient(standIn('echo "Quorvale desktop could not start: cannot open the display" >&2; exit 101'));
    t.after(() => client.stop());
    const started = Date.now();
    await assert.rejects(wait(client), (error) => {
      assert.match(error.message, /the client ended with status 101 while waiting for/, what);
      assert.match(error.message, /\| Quorvale desktop could not start: cannot open the display/, what);
      return true;
    });
    assert.ok(Date.now() - started < 5000, `${what}: the wait took ${Date.now() - started} ms`);
    await client.stop();
  }
});

test('a wait that times out records the client\'s stacks, its processes and its last lines', async (t) => {
  const client = await startClient(standIn('echo "about to wait" >&2; sleep 120 & exec sleep 120'));
  t.after(() => client.stop());
  await client.waitForLine(/about to wait/);
  const error = await client.waitForEvent({ event: 'never' }, { timeoutMs: 500 }).catch((e) => e);
  assert.match(error.message, /^timed out waiting for event \{"event":"never"\}/);
  assert.match(error.message, new RegExp(`the client \\(pid ${client.pid}\\) still runs; its processes:`));
  // Both processes, with their states.
  assert.equal(error.message.match(/^ {2}\d+ \(parent \d+, group \d+\) state [RSD]\b.*: sleep 120$/gm).length, 2, error.message);
  assert.match(error.message, /every thread's stack of the client:\n(Thread \d|TID \d)[^]*#0 /, error.message);
  assert.match(error.message, /its last lines:\n {2}\| about to wait/);
});

test('the client\'s folder is removed once every process it started has ended, and not before', async () => {
  // A process of the client's writes into its folder for a while after the client ended, as
  // WebKit's network process does.
  const client = await startClient(standIn('(sleep 1; mkdir -p late/a/b; echo x > late/a/b/file) & exit 0'));
  await client.exited;
  await client.stop();
  assert.equal(fs.existsSync(client.dir), false);

  // One that outlives the bound is named, ended, and fails the clean-up.
  const lingering = await startClient(standIn('sleep 30 & exit 0'));
  await lingering.exited;
  await assert.rejects(lingering.stop({ boundMs: 1000 }),
    /processes of the client still ran 1 s after it ended:\n {2}\d+ \(parent \d+, group \d+\) state S.*: sleep 30/);
  assert.equal(fs.existsSync(lingering.dir), false);

  // One that left the client's process group is found by the mark it inherited.
  const leaver = await startClient(standIn('setsid sh -c "sleep 1; touch late" & exit 0'));
  await leaver.exited;
  await leaver.stop();
  assert.equal(fs.existsSync(path.join(leaver.dir)), false);
});
