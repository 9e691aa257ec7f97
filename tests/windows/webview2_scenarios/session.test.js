// The user's session ends (sign-out, restart, shut-down) while the WebView2 shell runs.
'use strict';
const assert = require('node:assert/strict');
const { afterEach, test } = require('node:test');
const { connected, limit, service, stopClients } = require('./harness.js');

// A scenario that failed leaves no client behind.
afterEach(stopClients);

const WM_QUERYENDSESSION = 0x11;
const WM_ENDSESSION = 0x16;
const ENDSESSION_LOGOFF = 0x80000000;

// Sent to every top-level window by the system; the first window to hear of it ends the client.
test('sign-out: every web view closes and the client ends with status 0, without a message box or a recovery', limit, async () => {
  const { client, main, downloads } = await connected();
  await client.call('download', { view: main.view, uri: `${service}/files/kept.zip`, path: 'C:\\temp\\kept.zip' });
  const session = (message, wparam) => ({ view: main.view, message, wparam, lparam: ENDSESSION_LOGOFF });
  // A sign-out that another program cancelled first: nothing happens.
  await client.call('post_messages', { messages: [session(WM_QUERYENDSESSION, 0), session(WM_ENDSESSION, 0)] });
  assert.equal((await client.views()).filter((v) => !v.closed).length, 3);
  await client.call('post_messages', {
    messages: [session(WM_QUERYENDSESSION, 0), session(WM_ENDSESSION, 1), { ...session(WM_ENDSESSION, 1), view: downloads.view }],
  });
  const ended = await Promise.race([client.finish(), new Promise((resolve) => setTimeout(() => resolve('still running'), 30000))]);
  assert.equal(ended, 0, client.stderr);
  assert.doesNotMatch(client.stderr, /making the web views again|has to close|could not start/);
});
