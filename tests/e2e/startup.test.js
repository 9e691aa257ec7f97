'use strict';
// Startup and the close rules of the real client.
const test = require('node:test');
const assert = require('node:assert/strict');
const { startClient, visibleWindows, until } = require('./harness');

test('starts with no window on screen while the hidden launcher loads the start page', async (t) => {
  const client = await startClient({ driver: true });
  t.after(() => client.stop());
  const seen = [];
  // Watch the screen until connect has built the service window.
  await until('the service window', () => {
    seen.push(...visibleWindows());
    return client.eventsMatching({ event: 'created', window: 'main' }).length > 0;
  }, 20000);
  await client.waitForEvent({ event: 'load-finished', window: 'launcher', uri: 'quorvale://localhost/index.html' });
  assert.equal(client.eventsMatching({ event: 'created', window: 'launcher', visible: false }).length, 1);
  // The start page's script, served from the packed pages, ran and opened the service.
  assert.equal((await client.call('launcher', "return sessionStorage.getItem('quorvale-opened');")).value, 'yes');
  assert.equal(seen.filter((w) => w.label === 'launcher').length, 0, 'the launcher was never mapped');
  assert.deepEqual(client.eventsMatching({ event: 'shown', window: 'launcher' }), []);
});

test('closing the launcher before a service window exists ends the client with status 0', async (t) => {
  const client = await startClient({ driver: true });
  t.after(() => client.stop());
  await client.waitForEvent({ event: 'created', window: 'launcher' });
  await client.close('launcher');
  const { code } = await client.exited;
  assert.equal(code, 0);
  assert.deepEqual(client.eventsMatching({ event: 'created', window: 'main' }), []);
});

test('closing the launcher or the downloads window hides it; closing the service window ends the client', async (t) => {
  const client = await startClient({ driver: true });
  t.after(() => client.stop());
  await client.waitForEvent({ event: 'created', window: 'downloads' });
  await client.show('launcher');
  await client.show('downloads');
  await client.close('launcher');
  await client.close('downloads');
  await client.waitForEvent({ event: 'hidden', window: 'downloads' });
  await client.waitForEvent({ event: 'hidden', window: 'launcher' });
  assert.deepEqual(client.eventsMatching({ event: 'destroyed' }), []);
  // Both windows are still there to be shown again.
  assert.equal((await client.call('launcher', 'return document.title;')).value, 'Quorvale');
  assert.equal((await client.call('downloads', 'return document.title;')).value, 'Quorvale downloads');
  // The client may end before it answers the request that ends it.
  await Promise.race([client.close('main').catch(() => {}), client.exited]);
  assert.equal((await client.exited).code, 0);
});

test('a path that is not packed is answered with the start page', async (t) => {
  const client = await startClient({ driver: true });
  t.after(() => client.stop());
  await client.waitForEvent({ event: 'load-finished', window: 'launcher' });
  await client.call('launcher', "location.assign('/no/such/page'); return null;");
  await client.waitForEvent({ event: 'load-finished', window: 'launcher', uri: 'quorvale://localhost/no/such/page' });
  const page = await client.call('launcher', "return [document.title, !!document.getElementById('connect')];");
  assert.deepEqual(page.value, ['Quorvale', true]);
});

test('without a display the client says it could not start and ends with status 101', async (t) => {
  const client = await startClient({ env: { DISPLAY: '', WAYLAND_DISPLAY: '' } });
  t.after(() => client.stop());
  assert.equal((await client.exited).code, 101);
  assert.ok(client.lines.includes('Quorvale desktop could not start: cannot open the display'), client.lines.join('\n'));
});
