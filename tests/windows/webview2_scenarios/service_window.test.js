// The service window and the downloads window that connect builds, and a later window whose web
// view fails or comes late.
'use strict';
const assert = require('node:assert/strict');
const { afterEach, test } = require('node:test');
const {
  bridgeCall, callKey, limit, local, replies, service, startClient, statusScripts, stopClients, until, webError,
} = require('./harness.js');

// A scenario that failed leaves no client behind.
afterEach(stopClients);

const WS_POPUP = 0x80000000;
const WS_CAPTION = 0x00c00000;

test('connect builds the service window and the downloads window; error page, full screen and navigation there', limit, async () => {
  const client = await startClient();
  const launcher = await client.viewShowing(`${local}/index.html`);
  const key = callKey(launcher);
  await bridgeCall(client, launcher.view, `${local}/index.html`, { id: 1, key, cmd: 'connect', args: {} });
  const main = await client.viewShowing(service);
  const connected = await until('the connect reply', async () => (await replies(client, launcher.view)).find((r) => JSON.parse(r.message).id === 1));
  assert.equal(JSON.parse(connected.message).ok, true, connected.message);
  await until('the launcher hidden and main shown', async () => {
    const views = await client.views();
    const l = views.find((v) => v.view === launcher.view);
    const m = views.find((v) => v.view === main.view);
    return !l.window.visible && m.window.visible && m.visible;
  });
  assert.equal(main.settings.IsWebMessageEnabled, false, 'web messages on in the service window');
  assert.equal(main.settings.AreDevToolsEnabled, false);
  assert.ok(main.scripts.length > 0 && main.scripts.every((s) => s.startsWith('if (window.top === window)')),
    'page scripts not limited to the top-level document');
  assert.ok(!main.scripts.some((s) => s.includes('QUORVALE_BRIDGE')), 'the bridge reached the service window');
  const downloads = await client.viewShowing(`${local}/download-status.html`);
  assert.ok(downloads.scripts.some((s) => s.includes('QUORVALE_BRIDGE')), 'the downloads window has no bridge');

  // Navigation in the service window: its own origin goes on; another host the user did not pick is refused.
  const same = await client.call('navigate', { view: main.view, uri: `${service}/account`, user_initiated: true });
  assert.equal(same.cancelled, false);
  const other = await client.call('navigate', { view: main.view, uri: 'https://elsewhere.example/', user_initiated: false });
  assert.equal(other.cancelled, true, 'a page-initiated navigation to another host went on');
  const scheme = await client.call('navigate', { view: main.view, uri: 'file:///C:/windows/win.ini', user_initiated: false });
  assert.equal(scheme.cancelled, true, 'a file: navigation went on');

  // A load that failed shows the shell's error page, served only to this window; a refused or
  // cancelled one and one that became a download (aborted) do not.
  for (const [name, status] of Object.entries(webError)) {
    const uri = `${service}/broken-${name}`;
    await client.call('fail_navigation', { prefix: uri, status });
    const from = (await client.calls()).length;
    const failed = await client.call('navigate', { view: main.view, uri });
    assert.equal(failed.success, false, name);
    const shows = name !== 'CONNECTION_ABORTED' && name !== 'OPERATION_CANCELED';
    if (shows) {
      const shown = await client.waitForCall(`the error page for ${name}`, (c) => c.call === 'navigation done' && c.view === main.view && c.uri === `${local}/load-error`, from);
      const page = { response: shown.response };
      assert.equal(page.response.status, 200, name);
      assert.match(page.response.headers['content-security-policy'], /^default-src 'none'/, name);
      assert.ok(page.response.body.includes(uri), `${name}: the error page does not name the address`);
    }
    const errorPages = (await client.calls()).slice(from).filter((c) => c.call === 'Navigate' && c.uri === `${local}/load-error`);
    assert.equal(errorPages.length, shows ? 1 : 0, name);
  }
  // Only the window waiting for its error page answers for it.
  const elsewhere = await client.call('request', { view: launcher.view, uri: `${local}/load-error` });
  assert.notEqual(elsewhere.response.body.includes('broken-'), true, 'the error page reached another window');

  // Full screen: the window loses its frame and covers the monitor, then gets both back.
  const framed = (await client.views()).find((v) => v.view === main.view).window;
  assert.equal((await client.call('full_screen', { view: main.view, value: true })).handlers, 1);
  let window = (await client.views()).find((v) => v.view === main.view).window;
  assert.ok((window.style & WS_POPUP) !== 0 && (window.style & WS_CAPTION) === 0, `style ${window.style.toString(16)}`);
  await client.call('full_screen', { view: main.view, value: false });
  window = (await client.views()).find((v) => v.view === main.view).window;
  assert.equal(window.style, framed.style);
  assert.deepEqual(window.rect, framed.rect);

  // New windows open nowhere in the client.
  const opened = await client.call('new_window', { view: main.view, uri: `${service}/popup` });
  assert.equal(opened.handled, true);
  assert.equal((await client.views()).length, 3);

  // Closing the service window ends the client.
  await client.call('close_window', { view: main.view });
  assert.equal(await client.finish(), 0);
});

test('a later window without its web view goes, and the launcher comes back; the client runs on', limit, async () => {
  // The second controller is the service window's, asked for by connect.
  const client = await startClient({ fail: 'controller_async:2' });
  const launcher = await client.viewShowing(`${local}/index.html`);
  const key = callKey(launcher);
  await bridgeCall(client, launcher.view, `${local}/index.html`, { id: 1, key, cmd: 'connect', args: {} });
  await until('the launcher shown again', async () => {
    const views = await client.views();
    return views.find((v) => v.view === launcher.view).window.visible;
  });
  await client.call('close_window', { view: launcher.view });
  assert.equal(await client.finish(), 0);
  assert.match(client.stderr, /no web view for window main: .+\(0x[0-9A-F]{8}\)/);
});

test('a service window whose web view comes late: a second connect meanwhile, then the service loads once', limit, async () => {
  // The second controller is the service window's.
  const client = await startClient({ fail: 'controller_late:2' });
  const launcher = await client.viewShowing(`${local}/index.html`);
  const key = callKey(launcher);
  const answer = (id) => until(`the reply to call ${id}`, async () =>
    (await replies(client, launcher.view)).map((r) => JSON.parse(r.message)).find((m) => m.id === id));
  await bridgeCall(client, launcher.view, `${local}/index.html`, { id: 1, key, cmd: 'connect', args: {} });
  assert.equal((await answer(1)).ok, true);
  // The service window exists without its web view: the address it is sent to waits for it.
  await bridgeCall(client, launcher.view, `${local}/index.html`, { id: 2, key, cmd: 'connect', args: {} });
  assert.equal((await answer(2)).ok, true);
  assert.equal((await client.call('release_controllers')).released, 1);
  const main = await client.viewShowing(service);
  const loads = async () => (await client.calls()).filter((c) => c.call === 'Navigate' && c.view === main.view);
  assert.deepEqual((await loads()).map((c) => c.uri), [`${service}/`]);
  // A download's progress is no end: nothing is reported for it.
  const downloads = await client.viewShowing(`${local}/download-status.html`);
  await bridgeCall(client, downloads.view, `${local}/download-status.html`, { id: 1, key, cmd: 'downloads_ready' });
  const started = await client.call('download', { view: main.view, uri: `${service}/files/a.zip`, path: 'C:\\temp\\a.zip' });
  const from = (await client.calls()).length;
  await client.call('download_state', { view: main.view, download: started.download, state: 'in_progress', received: 10 });
  await client.call('download_state', { view: main.view, download: started.download, state: 'completed' });
  assert.deepEqual(await until('the end reported', async () => {
    const reported = await statusScripts(client, downloads, from);
    return reported.length >= 1 && reported;
  }), ['finished']);
  // Connect once more, the service window ready: it is sent to the service again.
  await bridgeCall(client, launcher.view, `${local}/index.html`, { id: 3, key, cmd: 'connect', args: {} });
  assert.equal((await answer(3)).ok, true);
  assert.deepEqual((await loads()).map((c) => c.uri), [`${service}/`, `${service}/`]);
  await client.call('close_window', { view: main.view });
  assert.equal(await client.finish(), 0);
});

// The client whose service window (the second controller) gets no web view, after connect on the
// start page: the start page comes back.
async function serviceWindowFailed() {
  const client = await startClient({ fail: 'controller_async:2' });
  const launcher = await client.viewShowing(`${local}/index.html`);
  const key = callKey(launcher);
  await bridgeCall(client, launcher.view, `${local}/index.html`, { id: 1, key, cmd: 'connect', args: {} });
  await until('the launcher shown again', async () =>
    (await client.views()).find((v) => v.view === launcher.view).window.visible);
  return { client, key, launcher };
}

test('after a later window failed, connect on the start page builds the service window again', limit, async () => {
  const { client, key, launcher } = await serviceWindowFailed();
  await bridgeCall(client, launcher.view, `${local}/index.html`, { id: 2, key, cmd: 'connect', args: {} });
  const main = await client.viewShowing(service);
  await until('the launcher hidden again', async () =>
    !(await client.views()).find((v) => v.view === launcher.view).window.visible);
  await client.call('close_window', { view: main.view });
  assert.equal(await client.finish(), 0);
  assert.match(client.stderr, /no web view for window main: /);
});

test('after a later window failed, the start page shown again says what failed', limit, async () => {
  const { client, launcher } = await serviceWindowFailed();
  // Its page hears of it (and shows its error text and retry) before the window is shown.
  const told = await client.waitForCall('the start page told', (c) => c.view === launcher.view && c.call === 'ExecuteScript');
  assert.match(told.script, /dispatchEvent\(new Event\('quorvale-window-failed'\)\)/);
  await client.call('close_window', { view: launcher.view });
  assert.equal(await client.finish(), 0);
});

test('a downloads window without its web view: the service window stays, the start page shows the failure until its retry, and the next download makes the window again', limit, async () => {
  // The third controller is the downloads window's, asked for by connect after the service window's.
  const client = await startClient({ fail: 'controller_async:3' });
  const launcher = await client.viewShowing(`${local}/index.html`);
  const key = callKey(launcher);
  await bridgeCall(client, launcher.view, `${local}/index.html`, { id: 1, key, cmd: 'connect', args: {} });
  const main = await client.viewShowing(service);
  const launcherVisible = async () => (await client.views()).find((v) => v.view === launcher.view).window.visible;
  await until('the launcher shown again', launcherVisible);
  const told = await client.waitForCall('the start page told', (c) => c.view === launcher.view && c.call === 'ExecuteScript');
  assert.match(told.script, /quorvale-window-failed/);
  // The service's pages load meanwhile and after: none of them hides the failure.
  await client.waitForCall('the service page loaded', (c) => c.call === 'navigation done' && c.view === main.view && c.success);
  await client.call('navigate', { view: main.view, uri: `${service}/channels/7`, user_initiated: true });
  assert.equal(await launcherVisible(), true, 'a service page hid the start page that shows the failure');
  assert.equal((await client.views()).find((v) => v.view === main.view).closed, false, 'the service window went too');
  // The retry takes the reconnect path: the start page goes, the service window stays.
  await bridgeCall(client, launcher.view, `${local}/index.html`, { id: 2, key, cmd: 'connect', args: {} });
  await until('the start page hidden by the retry', async () => !(await launcherVisible()));
  assert.equal((await client.views()).filter((v) => !v.closed && v.source.startsWith(service)).length, 1);
  // The next download's status makes the downloads window again.
  const started = await client.call('download', { view: main.view, uri: `${service}/files/report.pdf`, path: 'C:\\temp\\report.pdf' });
  const downloads = await client.viewShowing(`${local}/download-status.html`);
  assert.ok(downloads.view > main.view);
  await client.call('download_state', { view: main.view, download: started.download, state: 'completed' });
  await client.call('close_window', { view: main.view });
  assert.equal(await client.finish(), 0);
  assert.match(client.stderr, /no web view for window downloads: /);
});
