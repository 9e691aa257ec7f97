// A lost page process or browser process in the WebView2 shell: what comes back and when the client
// ends.
'use strict';
const assert = require('node:assert/strict');
const { afterEach, test } = require('node:test');
const {
  bridgeCall, callKey, connected, limit, local, replies, service, startClient, stopClients, until,
} = require('./harness.js');

// A scenario that failed leaves no client behind.
afterEach(stopClients);

// COREWEBVIEW2_PROCESS_FAILED_KIND values (WebView2.h).
const processFailed = { BROWSER_PROCESS_EXITED: 0, RENDER_PROCESS_EXITED: 1, RENDER_PROCESS_UNRESPONSIVE: 2 };

test('a page process that ends: the page loads again; again soon, the error page or, for a local window, left as it is', limit, async () => {
  const { client, main, downloads } = await connected();
  await client.call('navigate', { view: main.view, uri: `${service}/chat`, user_initiated: true });
  let from = (await client.calls()).length;
  // One unresponsive report and then silence is a page that came back: nothing is offered
  // (unresponsive.test.js).
  await client.call('process_failed', { view: main.view, kind: processFailed.RENDER_PROCESS_UNRESPONSIVE });
  assert.equal((await client.call('process_failed', { view: main.view, kind: processFailed.RENDER_PROCESS_EXITED })).handlers, 1);
  await client.waitForCall('main reloaded', (c) => c.call === 'Reload' && c.view === main.view, from);
  assert.equal((await client.calls()).slice(from).filter((c) => c.call === 'Reload').length, 1);
  await client.waitForCall('the reloaded page', (c) => c.call === 'navigation done' && c.view === main.view && c.uri === `${service}/chat`, from);
  // Again within ten seconds: the shell's error page, whose "Try again" loads the page.
  from = (await client.calls()).length;
  await client.call('process_failed', { view: main.view, kind: processFailed.RENDER_PROCESS_EXITED });
  const shown = await client.waitForCall('the error page', (c) => c.call === 'navigation done' && c.view === main.view && c.uri === `${local}/load-error`, from);
  assert.ok(shown.response.body.includes(`${service}/chat`), 'the error page does not offer the page again');
  assert.ok(!(await client.calls()).slice(from).some((c) => c.call === 'Reload'), 'reloaded again');
  // After a crash loop only "Try again" leaves the page: no attempt of its own is announced.
  assert.ok(!shown.response.body.includes('id="next-attempt"'), 'the error page after a crash loop tries again by itself');

  // A local window: loaded again once, then left as it is, said once on standard error.
  from = (await client.calls()).length;
  await client.call('process_failed', { view: downloads.view, kind: processFailed.RENDER_PROCESS_EXITED });
  await client.waitForCall('downloads reloaded', (c) => c.call === 'Reload' && c.view === downloads.view, from);
  from = (await client.calls()).length;
  await client.call('process_failed', { view: downloads.view, kind: processFailed.RENDER_PROCESS_EXITED });
  await new Promise((resolve) => setTimeout(resolve, 500));
  assert.ok(!(await client.calls()).slice(from).some((c) => c.view === downloads.view && (c.call === 'Reload' || c.call === 'Navigate')),
    'a local window that keeps crashing was loaded again');
  await client.call('close_window', { view: main.view });
  assert.equal(await client.finish(), 0);
  assert.equal(client.stderr.split('\n').filter((line) => line.includes('window downloads') && line.includes('left blank')).length, 1, client.stderr);
});

test('a lost browser process: every window gets a new web view on its page once; a second loss within a minute ends the client with 101', limit, async () => {
  const { client, launcher, main, downloads } = await connected();
  await client.call('navigate', { view: main.view, uri: `${service}/chat`, user_initiated: true });
  // A download in flight goes with the browser process: it ends, and its name is free again.
  const inFlight = await client.call('download', { view: main.view, uri: `${service}/files/kept.zip`, path: 'C:\\temp\\kept.zip' });
  const from = (await client.calls()).length;
  const lost = await client.call('process_failed', { view: main.view, kind: processFailed.BROWSER_PROCESS_EXITED });
  assert.equal(lost.views, 3);
  assert.equal(lost.handlers, 3);
  const pages = [[launcher, `${local}/index.html`], [main, `${service}/chat`], [downloads, `${local}/download-status.html`]];
  const renewed = await until('new web views on the same pages', async () => {
    const views = (await client.views()).filter((v) => !v.closed);
    const found = pages.map(([old, page]) => views.find((v) => v.view > downloads.view && v.source === page && v.window.title === old.window.title));
    return found.every(Boolean) && found;
  });
  const calls = (await client.calls()).slice(from);
  assert.equal(calls.filter((c) => c.call === 'CreateCoreWebView2EnvironmentWithOptions').length, 1, 'the environment was not made again once');
  const views = await client.views();
  for (const old of [launcher, main, downloads])
    assert.equal(views.find((v) => v.view === old.view)?.closed ?? true, true, `the lost web view ${old.view} was kept`);
  // The windows show as they did: main and its web view visible, the launcher still hidden.
  const [newLauncher, newMain, newDownloads] = renewed;
  assert.equal(newMain.visible && newMain.window.visible, true, 'main left blank');
  assert.equal(newLauncher.window.visible, false);
  assert.ok(newLauncher.scripts.some((s) => s.includes('QUORVALE_BRIDGE')) && newDownloads.scripts.some((s) => s.includes('QUORVALE_BRIDGE')),
    'the local windows lost their bridge');
  const again = await client.call('download', { view: newMain.view, uri: `${service}/files/kept.zip`, path: 'C:\\temp\\kept.zip' });
  assert.equal(again.path, inFlight.path, 'the lost download kept its name');
  await client.call('download_state', { view: newMain.view, download: again.download, state: 'completed' });

  // Lost again within the minute: a message box that names it, and status 101.
  await client.call('process_failed', { view: newMain.view, kind: processFailed.BROWSER_PROCESS_EXITED });
  const box = await client.call('message_box', { wait_ms: 30000 });
  assert.match(box.text ?? '', /browser process.*WebView2.*twice/, box.text);
  assert.equal(await client.finish(), 101);
  assert.ok(client.stderr.includes(box.text), client.stderr);
});

// After a lost browser process the environment cannot be made again: refused at once (the profile
// folder cannot be used) or through its completion handler.
for (const [fail, code] of [['environment_sync', '0x80070005'], ['environment_async', '0x8007139F']]) {
  test(`a lost browser process whose web view cannot be started again: a message box that says so, status 101 (${fail})`, limit, async () => {
    const { client, main } = await connected();
    await client.call('fail', { modes: fail });
    const from = (await client.calls()).length;
    await client.call('process_failed', { view: main.view, kind: processFailed.BROWSER_PROCESS_EXITED });
    await client.waitForCall('the environment asked for again', (c) => c.call === 'CreateCoreWebView2EnvironmentWithOptions', from);
    const box = await client.call('message_box', { wait_ms: 30000 });
    assert.ok(box.text?.startsWith('Quorvale desktop has to close: the web view could not be started again: '), box.text);
    assert.ok(box.text.endsWith(`(${code})`), box.text);
    assert.equal(await client.finish(), 101);
    assert.ok(client.stderr.includes(box.text), client.stderr);
    assert.equal(client.journal.slice(from).filter((c) => c.call === 'CreateCoreWebView2EnvironmentWithOptions').length, 1);
  });
}

// The service window's first controller is held until after the loss and the recovery, then comes
// with the controller after all, or with the failure a runtime that lost its browser process answers
// the requests it had: the passing one (0x8007139F) or the lasting one (0x800700AA).
for (const [what, result] of [['with its controller', 0], ['failing with 0x8007139F', 0x8007139f], ['failing with 0x800700AA', 0x800700aa]]) {
  test(`a completion from before a lost browser process never takes nor destroys the window made again (${what})`, limit, async () => {
    const client = await startClient({ fail: 'controller_late:2' });
    const launcher = await client.viewShowing(`${local}/index.html`);
    await bridgeCall(client, launcher.view, `${local}/index.html`, { id: 1, key: callKey(launcher), cmd: 'connect', args: {} });
    await until('the connect reply', async () => (await replies(client, launcher.view)).length > 0);
    await client.call('process_failed', { view: launcher.view, kind: processFailed.BROWSER_PROCESS_EXITED });
    const main = await client.viewShowing(service);
    const from = (await client.calls()).length;
    assert.equal((await client.call('release_controllers', { result })).released, 1);
    if (result === 0) {
      // The late one is closed unused.
      await until('the late controller closed', async () => (await client.calls()).some((c) => c.call === 'Close' && c.view === 2));
    } else {
      await client.waitForCall('the late failure delivered', (c) => c.call === 'controller completion' && c.controller === 2, from);
      // Whatever the shell posted on it has run.
      await new Promise((resolve) => setTimeout(resolve, 1000));
    }
    const views = await client.views();
    const now = views.find((v) => v.view === main.view);
    assert.equal(now?.closed, false, 'the window lost its new web view');
    assert.equal(now.window.exists && now.window.visible, true, 'the service window went');
    const newLauncher = views.find((v) => !v.closed && v.source === `${local}/index.html`);
    assert.equal(newLauncher?.window.visible, false, 'the start page came back over the working service window');
    assert.ok(!(await client.calls()).slice(from).some((c) => c.call === 'CreateCoreWebView2Controller'), 'a web view was asked for again');
    await client.call('close_window', { view: main.view });
    assert.equal(await client.finish(), 0);
    assert.doesNotMatch(client.stderr, /no web view for window/);
  });
}
