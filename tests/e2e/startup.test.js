'use strict';
// Startup and the close rules of the real client.
const test = require('node:test');
const assert = require('node:assert/strict');
const { startClient, visibleWindows, waitUntil } = require('./harness');

test('starts with no window on screen while the hidden launcher loads the start page', async (t) => {
  const client = await startClient();
  t.after(() => client.stop());
  const seen = [];
  // Watch the screen until connect has built the service window.
  await waitUntil(() => {
    seen.push(...visibleWindows());
    return client.lines.some((l) => /window main created/.test(l));
  }, 20000, 'the service window');
  await client.waitForLine(/window launcher: load finished quorvale:\/\/localhost\/index\.html/);
  assert.ok(client.lines.some((l) => /window launcher created \(hidden\)/.test(l)));
  assert.ok(client.lines.some((l) => /packed page \/app\.js served/.test(l)));
  assert.equal(seen.filter((w) => w.width === 640 && w.height === 580).length, 0, 'the launcher was never mapped');
  assert.ok(!client.lines.some((l) => /window launcher shown/.test(l)));
});

test('closing the launcher before a service window exists ends the client with status 0', async (t) => {
  const client = await startClient({ driver: true });
  t.after(() => client.stop());
  await client.waitForLine(/window launcher created/);
  await client.close('launcher');
  const { code } = await client.exited;
  assert.equal(code, 0);
  assert.ok(!client.lines.some((l) => /window main created/.test(l)));
});

test('closing the launcher or the downloads window hides it; closing the service window ends the client', async (t) => {
  const client = await startClient({ driver: true });
  t.after(() => client.stop());
  await client.waitForLine(/window downloads created/);
  await client.close('launcher');
  await client.close('downloads');
  await client.waitForLine(/window downloads hidden/);
  assert.ok(client.lines.some((l) => /window launcher hidden/.test(l)));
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
  await client.waitForLine(/window launcher: load finished/);
  await client.call('launcher', "location.assign('/no/such/page'); return null;");
  await client.waitForLine(/packed page \/no\/such\/page served as \/index\.html/);
});

test('without a display the client says it could not start and ends with status 101', async (t) => {
  const client = await startClient({ env: { DISPLAY: '', WAYLAND_DISPLAY: '' } });
  t.after(() => client.stop());
  assert.equal((await client.exited).code, 101);
  assert.ok(client.lines.includes('Quorvale desktop could not start: cannot open the display'), client.lines.join('\n'));
});
