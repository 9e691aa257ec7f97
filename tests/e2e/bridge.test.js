'use strict';
// The command bridge in the real web view: local pages reach their commands, nothing else does.
const test = require('node:test');
const assert = require('node:assert/strict');
const { startBoth } = require('./harness');

// Sends a call the way the page-side bridge does, with the given key, and notes a reply to it.
const rawCall = (key, command) => `
  window.rawAnswered = false;
  window.addEventListener('quorvale-bridge-reply', (event) => {
    if (JSON.parse(event.detail).id === 424242) window.rawAnswered = true;
  });
  const call = { id: 424242, cmd: ${JSON.stringify(command)}, args: {} };
  if (${JSON.stringify(key)} !== null) call.key = ${JSON.stringify(key)};
  window.dispatchEvent(new CustomEvent('quorvale-bridge-call', { detail: JSON.stringify(call) }));
  return null;`;

// Whether the call above was answered. The call's message reaches the client before the answer to
// the page call that sent it, and a reply to it would reach the page before this next page call:
// by then the moment for an answer has passed.
async function rawCallSettled(client, window, key, command) {
  await client.call(window, rawCall(key, command));
  return (await client.call(window, 'return window.rawAnswered;')).value;
}

test('the bridge answers granted calls from local pages and only from them', async (t) => {
  // The start page is kept after the service has opened, to be called.
  const { client } = await startBoth(t, { driver: true, language: 'it\n', env: { QUORVALE_KEEP_LOCAL_PAGES: '1' } });
  await client.waitForEvent({ event: 'load-finished', window: 'main', uri: /^https:\/\/quorvale\.app\// });

  await t.test('a granted command replies', async () => {
    const reply = await client.call('launcher', "return await window.QUORVALE_BRIDGE.core.invoke('launcher_language');");
    assert.deepEqual(reply, { id: reply.id, ok: true, value: 'it' });
  });

  await t.test('a command of another window is refused', async () => {
    const reply = await client.call('launcher', `
      try { await window.QUORVALE_BRIDGE.core.invoke('dismiss_update'); return 'ran'; }
      catch (error) { return String(error); }`);
    assert.match(reply.value, /not allowed/);
  });

  await t.test('a forged or missing key never settles and runs nothing', async () => {
    const before = client.events.length;
    for (const key of ['0'.repeat(32), null]) {
      for (const command of ['launcher_language', 'connect']) {
        assert.equal(await rawCallSettled(client, 'launcher', key, command), false, `${command}, key ${key}`);
      }
    }
    // A connect that ran would have shown, focused and reloaded the service window.
    assert.deepEqual(client.events.slice(before).filter((e) => /^(main|launcher)$/.test(e.window) &&
      /^(shown|hidden|load-started)$/.test(e.event)), []);
  });

  await t.test('a frame inside a local page gets no bridge', async () => {
    const reply = await client.call('launcher', `
      const frame = document.createElement('iframe');
      const loaded = new Promise((resolve) => frame.addEventListener('load', resolve));
      frame.src = '/update.html';
      document.body.append(frame);
      await loaded;
      return { top: typeof window.QUORVALE_BRIDGE, frame: typeof frame.contentWindow.QUORVALE_BRIDGE,
               handlers: typeof (frame.contentWindow.webkit && frame.contentWindow.webkit.messageHandlers) };`);
    assert.deepEqual(reply.value, { top: 'object', frame: 'undefined', handlers: 'undefined' });
  });

  await t.test('the service window has no bridge and no handler to post to', async () => {
    const reply = await client.call('main', `
      const handlers = window.webkit && window.webkit.messageHandlers;
      return { origin: location.origin, bridge: typeof window.QUORVALE_BRIDGE,
               handler: Boolean(handlers && handlers.quorvale) };`);
    assert.deepEqual(reply.value, { origin: 'https://quorvale.app', bridge: 'undefined', handler: false });
    assert.equal(await rawCallSettled(client, 'main', '0'.repeat(32), 'launcher_language'), false);
  });
});
