// Page loads that fail in the WebView2 shell: the service's own answers, the error page and its
// retries.
'use strict';
const assert = require('node:assert/strict');
const { afterEach, test } = require('node:test');
const {
  bridgeCall, callKey, connected, limit, local, service, startClient, stopClients, webError,
} = require('./harness.js');

// A scenario that failed leaves no client behind.
afterEach(stopClients);

test("the service's own answers stay: a 4xx page is shown as sent; the error page only where no answer came", limit, async () => {
  // How the service page's first load ends: its web error status, the HTTP status of the answer
  // (0: none came), and whether the runtime has the version 2 arguments that carry it.
  const cases = [
    { name: 'a 404 page of the service', status: webError.UNKNOWN, http: 404, errorPage: false },
    { name: 'a 401 "sign in again" page', status: webError.UNKNOWN, http: 401, errorPage: false },
    { name: 'window.stop() after a 200', status: webError.CONNECTION_ABORTED, http: 200, errorPage: false },
    { name: 'no answer: the connection refused', status: webError.CANNOT_CONNECT, http: 0, errorPage: true },
    { name: 'no answer: the name not resolved', status: webError.HOST_NAME_NOT_RESOLVED, http: 0, errorPage: true },
    { name: 'an older runtime without the status: a 404', status: webError.UNKNOWN, http: 404, fail: 'no_navigation_status', errorPage: true },
  ];
  for (const c of cases) {
    const client = await startClient({ fail: c.fail ?? '' });
    await client.call('fail_navigation', { prefix: service, status: c.status, http_status: c.http });
    const launcher = await client.viewShowing(`${local}/index.html`);
    await bridgeCall(client, launcher.view, `${local}/index.html`, { id: 1, key: callKey(launcher), cmd: 'connect', args: {} });
    const done = await client.waitForCall(`${c.name}: the service page's load`, (x) => x.call === 'navigation done' && x.uri.startsWith(service), 0);
    assert.equal(done.success, false, c.name);
    const main = { view: done.view };
    if (c.errorPage) {
      await client.waitForCall(`${c.name}: the error page`, (x) => x.call === 'navigation done' && x.view === main.view && x.uri === `${local}/load-error`, 0);
    }
    const views = await client.views();
    const errorPages = (await client.calls()).filter((x) => x.call === 'Navigate' && x.uri === `${local}/load-error`);
    assert.equal(errorPages.length, c.errorPage ? 1 : 0, `${c.name}: the error page`);
    assert.equal(views.find((v) => v.view === main.view).source, c.errorPage ? `${local}/load-error` : `${service}/`, c.name);
    await client.call('close_window', { view: main.view });
    assert.equal(await client.finish(), 0, c.name);
  }
});

test('the error page: "Try again" loads the failed address; while it still fails the error page comes back', limit, async () => {
  const { client, main } = await connected();
  const address = `${service}/later`;
  await client.call('fail_navigation', { prefix: address, status: webError.CANNOT_CONNECT });
  // Shows the error page for a failed load of `address`; returns the journal's length before.
  const failOnce = async (start) => {
    const from = (await client.calls()).length;
    await start();
    const shown = await client.waitForCall('the error page', (c) => c.call === 'navigation done' && c.view === main.view &&
      c.uri === `${local}/load-error`, from);
    assert.equal(shown.success, true);
    assert.ok(shown.response.body.includes(`href="${address}"`), 'the error page does not offer the address again');
    return from;
  };
  await failOnce(() => client.call('navigate', { view: main.view, uri: address, user_initiated: true }));
  // "Try again" is a link on the error page: a navigation the user started, from there.
  await failOnce(() => client.call('navigate', { view: main.view, uri: address, user_initiated: true }));
  await client.call('clear_navigation_failures');
  const from = (await client.calls()).length;
  const retried = await client.call('navigate', { view: main.view, uri: address, user_initiated: true });
  assert.equal(retried.cancelled, false);
  assert.equal(retried.success, true);
  assert.equal((await client.views()).find((v) => v.view === main.view).source, address);
  const after = (await client.calls()).slice(from);
  assert.ok(!after.some((c) => c.call === 'Navigate' && c.uri === `${local}/load-error`), 'the error page came back');
  await client.call('close_window', { view: main.view });
  assert.equal(await client.finish(), 0);
});

test('the error page tries the page again by itself: on its timer, and at once when the machine wakes up', limit, async () => {
  const { client, main } = await connected();
  const address = `${service}/later`;
  await client.call('fail_navigation', { prefix: address, status: webError.CANNOT_CONNECT });
  const errorPage = (from) => client.waitForCall('the error page', (c) => c.call === 'navigation done' &&
    c.view === main.view && c.uri === `${local}/load-error`, from);
  let from = (await client.calls()).length;
  await client.call('navigate', { view: main.view, uri: address, user_initiated: true });
  let shown = await errorPage(from);
  assert.match(shown.response.body, /id="next-attempt"[^>]*>Trying again by itself in 0:0[45]</);
  // On its timer the shell loads the address again itself, with no click.
  from = (await client.calls()).length;
  await client.waitForCall('the attempt on the timer', (c) => c.call === 'Navigate' && c.view === main.view && c.uri === address, from);
  shown = await errorPage(from);
  assert.match(shown.response.body, /id="next-attempt"[^>]*>Trying again by itself in 0:(0[789]|10)</);
  // Waking up (WM_POWERBROADCAST, PBT_APMRESUMEAUTOMATIC, to the client's top-level windows): the
  // attempt comes at once, well before the wait of 8 s or more is over, and now the page loads.
  await client.call('clear_navigation_failures');
  from = (await client.calls()).length;
  const woke = Date.now();
  await client.call('post_messages', { messages: [{ class: 'QuorvaleSystemEvents', message: 0x218, wparam: 0x12 }] });
  await client.waitForCall('the page after waking up', (c) => c.call === 'navigation done' && c.view === main.view &&
    c.uri === address && c.success, from);
  assert.ok(Date.now() - woke < 6000, `loaded ${Date.now() - woke} ms after waking up`);
  await client.call('close_window', { view: main.view });
  assert.equal(await client.finish(), 0);
});
