// The client's start-up against the WebView2 runtime double: the hidden launcher, and each way a
// runtime can fail to give it a web view.
'use strict';
const assert = require('node:assert/strict');
const crypto = require('node:crypto');
const { afterEach, test } = require('node:test');
const { callKey, limit, local, service, startClient, stopClients } = require('./harness.js');

// A scenario that failed leaves no client behind.
afterEach(stopClients);

test('start-up: a hidden launcher on the local origin, its bridge registered, packed pages served with the policy', limit, async () => {
  const client = await startClient();
  const launcher = await client.viewShowing(`${local}/index.html`);
  assert.equal(launcher.window.visible, false, 'launcher window shown');
  assert.equal(launcher.visible, false, 'launcher web view made visible');
  assert.deepEqual(launcher.settings, {
    AreBrowserAcceleratorKeysEnabled: false,
    AreDefaultContextMenusEnabled: false,
    AreDevToolsEnabled: false,
    AreHostObjectsAllowed: false,
    IsPinchZoomEnabled: false,
    IsWebMessageEnabled: true,
    IsZoomControlEnabled: false,
  });
  const key = callKey(launcher);
  assert.notEqual(key, '@QUORVALE_CALL_KEY@');
  assert.ok(launcher.scripts[0].includes(`location.origin === '${local}'`), 'bridge not limited to the local origin');
  // Every script is registered before the first page loads: the start page calls the bridge at once.
  const calls = await client.calls();
  const firstNavigate = calls.findIndex((c) => c.call === 'Navigate' && c.view === launcher.view);
  const lastScript = calls.findLastIndex((c) => c.call === 'AddScriptToExecuteOnDocumentCreated');
  assert.ok(lastScript >= 0 && lastScript < firstNavigate, 'navigated before its scripts were registered');

  const cases = [
    [`${local}/index.html`, 200],
    ['http://quorvale.localhost/index.html', 200],
    [`${local}/`, 200],
    // The lookup order ends at the start page.
    [`${local}/no-such-page`, 200],
    ['https://quorvale.localhost:8443/index.html', 404],
    ['http://quorvale.localhost:8080/index.html', 404],
  ];
  for (const [uri, status] of cases) {
    const { filtered, response } = await client.call('request', { view: launcher.view, uri });
    assert.equal(filtered, true, `${uri} not routed to the shell`);
    assert.equal(response.status, status, uri);
    if (status === 200) {
      assert.match(response.headers['content-type'], /^text\/html/, uri);
      // The policy allows the bridge script by its hash, and nothing else inline.
      const hash = crypto.createHash('sha256').update(launcher.scripts[0]).digest('base64');
      assert.match(response.headers['content-security-policy'], /^default-src 'self'; script-src 'self' 'sha256-[^']+';/, uri);
      assert.ok(response.headers['content-security-policy'].includes(`'sha256-${hash}'`), `${uri}: the bridge's hash is not allowed`);
      assert.ok(!response.headers['content-security-policy'].includes('unsafe-inline'), uri);
      assert.ok(response.body.includes('<'), `${uri}: empty body`);
    }
  }
  // Requests for other hosts never reach the shell.
  assert.equal((await client.call('request', { view: launcher.view, uri: `${service}/` })).filtered, false);

  // Closing the launcher with no service window ends the client.
  await client.call('close_window', { view: launcher.view });
  assert.equal(await client.finish(), 0);
});

test('start-up failure without a WebView2 runtime: a message box, the same line on standard error, status 101', limit, async () => {
  const client = await startClient({ fail: 'no_runtime' });
  const box = await client.call('message_box');
  const status = await client.finish();
  assert.equal(status, 101);
  const line = client.stderr.trim();
  assert.match(line, /^Quorvale desktop could not start: .+\(0x80070002\)$/);
  assert.equal(box.text, line);
});

// A start-up that cannot get its web view: the message box's text, standard error and the status.
async function startupFailure(fail) {
  const client = await startClient({ fail });
  const box = await client.call('message_box', { wait_ms: 30000 });
  const ended = await Promise.race([client.exited, new Promise((resolve) => setTimeout(resolve, 30000, null))]);
  if (!ended) client.kill();
  assert.ok(ended, 'the client kept running without a web view');
  const status = await client.finish();
  return { box: box.text, line: client.stderr.trim(), status };
}

test('start-up failure: the environment fails through its completion handler', limit, async () => {
  const { box, line, status } = await startupFailure('environment_async');
  assert.equal(status, 101);
  assert.match(line, /^Quorvale desktop could not start: .+\(0x8007139F\)$/);
  assert.equal(box, line);
});

test('start-up failure without a runtime names the WebView2 Runtime and where to get it', limit, async () => {
  const { box, status } = await startupFailure('no_runtime');
  assert.equal(status, 101);
  assert.match(box, /WebView2 Runtime/);
  assert.ok(box.includes('https://developer.microsoft.com/microsoft-edge/webview2/'), box);
});

for (const fail of ['controller_async:1', 'controller_sync:1', 'scripts_fail']) {
  test(`start-up failure: the launcher's web view cannot be made ready (${fail})`, limit, async () => {
    const { box, line, status } = await startupFailure(fail);
    assert.equal(status, 101);
    assert.match(line, /^Quorvale desktop could not start: /);
    assert.equal(box, line);
  });
}

test("start-up: the runtime's passing failure to make a web view (0x8007139F) is tried once more, without a message box", limit, async () => {
  const client = await startClient({ fail: 'controller_passing:1' });
  const launcher = await client.viewShowing(`${local}/index.html`);
  const made = (await client.calls()).filter((c) => c.call === 'CreateCoreWebView2Controller');
  assert.deepEqual(made.map((c) => c.controller), [1, 2]);
  assert.equal(launcher.view, 2);
  await client.call('close_window', { view: launcher.view });
  assert.equal(await client.finish(), 0);
  assert.equal(client.stderr, '');
});

// A runtime that fails the launcher's web view in other ways: each ends the start-up with its
// reason, status 101 and the message box.
for (const [fail, reason] of [
  ['environment_sync', /^Quorvale desktop could not start: .+\(0x80070005\)$/],
  ['no_core_webview:1', /^Quorvale desktop could not start: no web view for window launcher: .+\(0x8000FFFF\)$/],
  ['no_settings:1', /^Quorvale desktop could not start: no web view for window launcher: .+\(0x8000FFFF\)$/],
  ['scripts_fail_sync', /^Quorvale desktop could not start: no web view for window launcher: a start-up script could not be registered: .+\(0x80004005\)$/],
]) {
  test(`start-up failure: the web view refused in another way (${fail})`, limit, async () => {
    const { box, line, status } = await startupFailure(fail);
    assert.equal(status, 101);
    assert.match(line, reason);
    assert.equal(box, line);
  });
}

// A packed page's response that cannot be made never lets the request go on to the network, where
// another program could answer for the local pages: it is answered with an empty 500 instead.
test('packed pages: a response the runtime cannot make is answered 500, never left to the network', limit, async () => {
  const client = await startClient();
  const launcher = await client.viewShowing(`${local}/index.html`);
  await client.call('fail', { modes: 'responses_fail:1' });
  const { filtered, response } = await client.call('request', { view: launcher.view, uri: `${local}/index.html` });
  assert.equal(filtered, true);
  assert.deepEqual([response?.status, response?.body ?? ''], [500, '']);
  // Nothing could be made at all: the one thing left is to say so.
  await client.call('fail', { modes: 'responses_fail:2' });
  assert.equal((await client.call('request', { view: launcher.view, uri: `${local}/index.html` })).response, null);
  // The next request is served again.
  assert.equal((await client.call('request', { view: launcher.view, uri: `${local}/index.html` })).response.status, 200);
  await client.call('close_window', { view: launcher.view });
  assert.equal(await client.finish(), 0);
  assert.match(client.stderr, /a request for the local pages could not be answered/);
});
