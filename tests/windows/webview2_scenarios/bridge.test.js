// The bridge between the local pages and the core, as the WebView2 shell carries it.
'use strict';
const assert = require('node:assert/strict');
const { afterEach, test } = require('node:test');
const {
  bridgeCall, callKey, limit, local, replies, service, startClient, stopClients, until,
} = require('./harness.js');

// A scenario that failed leaves no client behind.
afterEach(stopClients);

test('bridge: calls only from local top-level pages with the key, replies only to the same local page', limit, async () => {
  const client = await startClient();
  const launcher = await client.viewShowing(`${local}/index.html`);
  const key = callKey(launcher);
  const view = launcher.view;

  const refused = [
    ['another origin', `${service}/`, { id: 1, key, cmd: 'launcher_language' }],
    ['the local host on a port', 'https://quorvale.localhost:444/index.html', { id: 2, key, cmd: 'launcher_language' }],
    ['a wrong key', `${local}/index.html`, { id: 3, key: 'x'.repeat(key.length), cmd: 'launcher_language' }],
  ];
  for (const [what, source, body] of refused) {
    const delivered = await bridgeCall(client, view, source, body);
    assert.equal(delivered.handlers, 1, what);
  }
  // A message that is not a string is not the relay's: dropped.
  await client.call('message', { view, source: `${local}/index.html`, json: { id: 4, key, cmd: 'launcher_language' } });
  // A good call, answered as a web message to the same page.
  await bridgeCall(client, view, `${local}/index.html`, { id: 5, key, cmd: 'launcher_language' });
  const answered = await until('the reply', async () => (await replies(client, view)).at(-1));
  assert.equal(JSON.parse(answered.message).id, 5);
  assert.equal((await replies(client, view)).length, 1, 'a refused call was answered');
  // A call not granted to the launcher fails with the reason, still to the same page.
  await bridgeCall(client, view, `${local}/index.html`, { id: 6, key, cmd: 'hide_downloads' });
  const denied = await until('the refusal', async () => (await replies(client, view)).find((r) => JSON.parse(r.message).id === 6));
  assert.equal(JSON.parse(denied.message).ok, false);

  // Web messages are off in windows on external addresses: nothing reaches the bridge there.
  await client.call('close_window', { view });
  assert.equal(await client.finish(), 0);
});
