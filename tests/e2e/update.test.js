'use strict';
// The once-per-run update check and its prompt.
const test = require('node:test');
const assert = require('node:assert/strict');
const { startBoth, visibleWindows, screenSize, waitUntil, sandboxUnavailableReason } = require('./harness');

test('a newer listed installer opens the prompt once, over the service window', async (t) => {
  const { service, client } = await startBoth(t, { downloads: 'newer', driver: true });
  await client.waitForEvent({ event: 'created', window: 'update' });
  const prompt = await waitUntil(() => visibleWindows().find((w) => w.title === 'Quorvale'), 10000, 'the prompt');
  assert.deepEqual([prompt.width, prompt.height], [480, 300]);
  const screen = screenSize();
  assert.deepEqual([prompt.x, prompt.y], [(screen.width - 480) / 2, (screen.height - 300) / 2]);
  const text = await client.waitForPage('update', `const message = document.getElementById('message');
    return message ? message.textContent : '';`);
  assert.equal(text, 'Version 0.10.0 is available. You have 0.5.7.');

  // Later loads in the service window start no second check. The check starts on the UI thread
  // when a load has finished: a call answered from there after the load's event comes after it.
  await client.call('main', "location.assign('/about'); return null;");
  await client.waitForEvent({ event: 'load-finished', window: 'main', uri: /^https:\/\/quorvale\.app\/about/ });
  await client.call('main', 'return null;');
  assert.equal(client.eventsMatching({ event: 'created', window: 'update' }).length, 1);
  assert.equal(service.requests().filter((r) => r.host === 'get.quorvale.app').length, 1);
  const check = service.requests().find((r) => r.host === 'get.quorvale.app');
  assert.deepEqual([check.method, check.url, check.userAgent, check.cookie], ['GET', '/site/downloads', null, null],
    'one plain GET with no user agent or cookie of our own');

  // "Later" closes the prompt and leaves the service window.
  await client.call('update', "document.getElementById('later').click(); return null;");
  await client.waitForEvent({ event: 'destroyed', window: 'update' });
  assert.ok(visibleWindows().some((w) => w.width === 1180));
});

test('"Open downloads" hands the download page to the browser and closes the prompt', async (t) => {
  const { client } = await startBoth(t, { downloads: 'newer', driver: true });
  await client.waitForEvent({ event: 'load-finished', window: 'update', uri: 'quorvale://localhost/update.html' });
  await client.waitForPage('update', "return document.getElementById('download').textContent;");
  await client.call('update', "document.getElementById('download').click(); return null;");
  await client.waitForEvent({ event: 'destroyed', window: 'update' });
  // The handler is started, not waited for: it writes what it was given a moment later.
  await waitUntil(() => client.opened().length > 0, 10000, 'the browser to be handed the page');
  assert.deepEqual(client.opened(), ['https://get.quorvale.app/site/downloads']);
});

test('a download page answering 404 opens nothing and writes nothing', async (t) => {
  const { service, client } = await startBoth(t, { downloads: 'notfound', driver: true });
  await client.waitForEvent({ event: 'load-finished', window: 'main', uri: /^https:\/\/quorvale\.app\// });
  await waitUntil(() => service.requests().some((r) => r.host === 'get.quorvale.app'), 15000, 'the check');
  // The check ends without a sign of its own: what can be waited for is its request, then a call
  // answered by the UI thread, where a prompt would have been built.
  await client.waitForPage('main', 'return document.readyState === "complete";');
  assert.deepEqual(client.eventsMatching({ window: 'update' }), []);
  // Nothing but the shell's own debug lines on standard error (and the platform's complaints that
  // this machine has no accessibility bus, and in the sandbox no session bus behind WebKit's proxy),
  // and, where bubblewrap cannot run, the client's one line that says so.
  const unavailable = sandboxUnavailableReason();
  assert.deepEqual(client.lines.filter((l) => l.trim() &&
    !/Quorvale-DEBUG|a11y bus|accessibility bus|^\*\* \(process:\d+\): WARNING \*\*: [\d:.]+: Failed to connect to bus: /
      .test(l)), unavailable ? [`Quorvale desktop: web content runs without its sandbox: ${unavailable}`] : []);
});
