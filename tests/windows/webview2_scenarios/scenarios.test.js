// The real client under Wine with real windows, against the WebView2 runtime double: what the
// shell does with each event the runtime raises. Run by CTest in scripts/build-windows' display step.
'use strict';
const assert = require('node:assert/strict');
const crypto = require('node:crypto');
const fs = require('node:fs');
const path = require('node:path');
const { afterEach, test } = require('node:test');
const {
  prefixPath, recordingBrowser, recordingExplorer, runProbe, startClient, startDownloadSite, stopClients, until,
} = require('./harness.js');

// A scenario that failed leaves no client behind.
afterEach(stopClients);

const local = 'https://quorvale.localhost';
const service = 'https://quorvale.app';
const limit = { timeout: 120000 };
// COREWEBVIEW2_WEB_ERROR_STATUS values (WebView2.h).
const webError = {
  UNKNOWN: 0, CERTIFICATE_EXPIRED: 2, SERVER_UNREACHABLE: 6, TIMEOUT: 7, CONNECTION_ABORTED: 9, CONNECTION_RESET: 10,
  DISCONNECTED: 11, CANNOT_CONNECT: 12, HOST_NAME_NOT_RESOLVED: 13, OPERATION_CANCELED: 14, UNEXPECTED_ERROR: 18,
};
const WS_POPUP = 0x80000000;
const WS_CAPTION = 0x00c00000;

// The per-run call key, read from the bridge script the shell registered in the launcher.
function callKey(launcher) {
  const bridge = launcher.scripts.find((script) => script.includes('QUORVALE_BRIDGE'));
  assert.ok(bridge, 'the launcher carries no bridge script');
  return /const key = '([^']+)'/.exec(bridge)[1];
}

// A bridge call as the relay posts it, from a page at `source`.
function bridgeCall(client, view, source, body) {
  return client.call('message', { view, source, string: JSON.stringify(body) });
}

async function replies(client, view) {
  return (await client.calls()).filter((c) => c.call === 'PostWebMessageAsString' && c.view === view);
}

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

// The client with its service window, downloads window and launcher (connect called).
async function connected() {
  const client = await startClient();
  const launcher = await client.viewShowing(`${local}/index.html`);
  const key = callKey(launcher);
  await bridgeCall(client, launcher.view, `${local}/index.html`, { id: 1, key, cmd: 'connect', args: {} });
  const main = await client.viewShowing(service);
  const downloads = await client.viewShowing(`${local}/download-status.html`);
  await until('the connect reply', async () => (await replies(client, launcher.view)).length > 0);
  return { client, key, launcher, main, downloads };
}

// The status the downloads window was last told ("started", "finished", "failed"), from its scripts.
async function statusScripts(client, downloads, from) {
  return (await client.calls())
    .slice(from)
    .filter((c) => c.call === 'ExecuteScript' && c.view === downloads.view)
    .map((c) => /"(started|finished|failed)"/.exec(c.script)?.[1]);
}

test('downloads: only from the service page, into the Downloads folder under a name of their own, reported in the corner window', limit, async () => {
  const { client, key, launcher, main, downloads } = await connected();
  await bridgeCall(client, downloads.view, `${local}/download-status.html`, { id: 1, key, cmd: 'downloads_ready' });
  await until('downloads_ready answered', async () => (await replies(client, downloads.view)).length > 0);

  // Not from a local page: refused, and nothing reported.
  const refused = await client.call('download', { view: launcher.view, uri: `${service}/files/report.pdf`, path: 'C:\\temp\\report.pdf' });
  assert.equal(refused.cancel, true, 'a download from the start page went on');

  let from = (await client.calls()).length;
  const first = await client.call('download', { view: main.view, uri: `${service}/files/report.pdf`, path: 'C:\\temp\\report.pdf' });
  assert.equal(first.cancel, false);
  assert.equal(first.handled, true, "the web view's own download UI shows");
  assert.match(first.path, /^C:\\users\\[^\\]+\\Downloads\\report\.pdf$/i);
  assert.equal(first.state_handlers, 1);
  // The same name again while the first is in flight: a name of its own.
  const second = await client.call('download', { view: main.view, uri: `${service}/files/report.pdf`, path: 'C:\\temp\\report.pdf' });
  assert.notEqual(second.path.toLowerCase(), first.path.toLowerCase());
  assert.deepEqual(await until('two started reports', async () => {
    const reported = await statusScripts(client, downloads, from);
    return reported.length >= 2 && reported;
  }), ['started', 'started']);
  const shown = (await client.views()).find((v) => v.view === downloads.view);
  assert.equal(shown.window.visible, true, 'the downloads window was not shown');
  assert.equal(shown.visible, true);

  from = (await client.calls()).length;
  await client.call('download_state', { view: main.view, download: first.download, state: 'completed' });
  await client.call('download_state', { view: main.view, download: second.download, state: 'interrupted', reason: 1, can_resume: false });
  assert.deepEqual(await until('two ends reported', async () => {
    const reported = await statusScripts(client, downloads, from);
    return reported.length >= 2 && reported;
  }), ['finished', 'failed']);

  // One the runtime cannot hand the operation of: the client could not follow it to its end.
  from = (await client.calls()).length;
  const unfollowed = await client.call('download', { view: main.view, uri: `${service}/files/lost.zip`, path: 'C:\\temp\\lost.zip', without_operation: true });
  assert.deepEqual([unfollowed.cancel, unfollowed.state_handlers], [true, undefined]);
  assert.deepEqual(await statusScripts(client, downloads, from), []);

  await client.call('close_window', { view: main.view });
  assert.equal(await client.finish(), 0);
});

test('"Show in folder": Explorer starts with the finished file selected; the token serves once', limit, async () => {
  const explorer = recordingExplorer();
  try {
    const { client, key, main, downloads } = await connected();
    await bridgeCall(client, downloads.view, `${local}/download-status.html`, { id: 1, key, cmd: 'downloads_ready' });
    const from = (await client.calls()).length;
    const started = await client.call('download', { view: main.view, uri: `${service}/files/notes.txt`, path: 'C:\\temp\\notes.txt' });
    // The runtime has written the file when it reports the download complete.
    fs.writeFileSync(prefixPath(started.path), 'notes');
    await client.call('download_state', { view: main.view, download: started.download, state: 'completed' });
    const finished = await client.waitForCall('the finished report', (c) =>
      c.call === 'ExecuteScript' && c.view === downloads.view && c.script.includes('"finished"'), from);
    const token = /\\?"reveal\\?":\\?"([^"\\]+)/.exec(finished.script)?.[1];
    assert.ok(token, finished.script);

    const answer = async (id) => {
      await bridgeCall(client, downloads.view, `${local}/download-status.html`, { id, key, cmd: 'reveal_download', args: { token } });
      const reply = await until(`the reply to call ${id}`, async () =>
        (await replies(client, downloads.view)).find((r) => JSON.parse(r.message).id === id));
      return JSON.parse(reply.message);
    };
    assert.equal((await answer(2)).ok, true);
    assert.deepEqual(await until('Explorer started', () => explorer.calls().length > 0 && explorer.calls()), [`/select,${started.path}`]);
    const again = await answer(3);
    assert.deepEqual([again.ok, JSON.parse(again.value)], [false, 'Download no longer available']);
    assert.equal(explorer.calls().length, 1);
    await client.call('close_window', { view: main.view });
    assert.equal(await client.finish(), 0);
  } finally {
    explorer.restore();
  }
});

// COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON values (WebView2.h).
const interrupt = { FILE_FAILED: 1, FILE_HASH_MISMATCH: 11, NETWORK_FAILED: 12, NETWORK_DISCONNECTED: 14, SERVER_NO_RANGE: 18 };

test('downloads: the client resumes an interruption a bounded number of times, and one that nothing brings back ends as failed', { timeout: 240000 }, async () => {
  const { client, key, main, downloads } = await connected();
  await bridgeCall(client, downloads.view, `${local}/download-status.html`, { id: 1, key, cmd: 'downloads_ready' });
  await until('downloads_ready answered', async () => (await replies(client, downloads.view)).length > 0);
  const start = (name) => client.call('download', { view: main.view, uri: `${service}/files/${name}`, path: `C:\\temp\\${name}` });
  const state = (download, change) => client.call('download_state', { view: main.view, download: download.download, ...change });
  const calls = async (name, download, from) =>
    (await client.calls()).slice(from).filter((c) => c.call === `DownloadOperation::${name}` && c.download === download.download).length;
  const reports = async (from, count) => until(`${count} report(s)`, async () => {
    const reported = (await statusScripts(client, downloads, from)).filter((r) => r !== 'started');
    return reported.length >= count && reported;
  });

  // A network failure: the runtime waits for the host's Resume (the double refuses to resume it
  // otherwise); resumed, it runs on to its end.
  let from = (await client.calls()).length;
  const network = await start('network.iso');
  await state(network, { state: 'interrupted', reason: interrupt.NETWORK_FAILED, can_resume: true });
  await until('Resume called', async () => (await calls('Resume', network, from)) === 1);
  await state(network, { state: 'in_progress' });
  await state(network, { state: 'completed' });
  assert.deepEqual(await reports(from, 1), ['finished']);

  // A cause the runtime may resume itself: left to it (restarting at 0 bytes), no Resume.
  from = (await client.calls()).length;
  const restarted = await start('restarted.iso');
  await state(restarted, { state: 'interrupted', reason: interrupt.SERVER_NO_RANGE, can_resume: true });
  await state(restarted, { state: 'in_progress' });
  await state(restarted, { state: 'completed' });
  assert.deepEqual(await reports(from, 1), ['finished']);
  assert.equal(await calls('Resume', restarted, from), 0);

  // Interrupted again and again: resumed three times, then cancelled and reported failed.
  from = (await client.calls()).length;
  const flaky = await start('flaky.iso');
  for (let i = 1; i <= 3; ++i) {
    await state(flaky, { state: 'interrupted', reason: interrupt.NETWORK_FAILED, can_resume: true });
    await until(`Resume ${i} called`, async () => (await calls('Resume', flaky, from)) === i);
    await state(flaky, { state: 'in_progress' });
  }
  await state(flaky, { state: 'interrupted', reason: interrupt.NETWORK_FAILED, can_resume: true });
  assert.deepEqual(await reports(from, 1), ['failed']);
  assert.equal(await calls('Cancel', flaky, from), 1);
  assert.equal(await calls('Resume', flaky, from), 3);

  // Nothing brings them back, a resumed network failure nor a cause the runtime may (but does not)
  // resume itself: both are cancelled within the client's bounded wait, reported failed, their
  // partial files removed and their names free again.
  from = (await client.calls()).length;
  const stuck = await start('stuck.iso');
  const unresumed = await start('unresumed.iso');
  for (const download of [stuck, unresumed]) fs.writeFileSync(prefixPath(download.path), 'part');
  await state(stuck, { state: 'interrupted', reason: interrupt.NETWORK_DISCONNECTED, can_resume: true });
  await state(unresumed, { state: 'interrupted', reason: interrupt.FILE_HASH_MISMATCH, can_resume: true });
  const began = Date.now();
  assert.deepEqual(await until('both given up', async () => {
    const reported = (await statusScripts(client, downloads, from)).filter((r) => r !== 'started');
    return reported.length >= 2 && reported;
  }, 60000), ['failed', 'failed']);
  assert.ok(Date.now() - began >= 15000, 'given up before the wait');
  for (const download of [stuck, unresumed]) {
    assert.equal(await calls('Cancel', download, from), 1);
    assert.equal(fs.existsSync(prefixPath(download.path)), false, `${download.path}: the partial file stayed`);
  }
  const again = await start('stuck.iso');
  assert.equal(again.path, stuck.path, 'the name stayed reserved');
  await state(again, { state: 'completed' });

  await client.call('close_window', { view: main.view });
  assert.equal(await client.finish(), 0);
});

test('downloads: one left interrupted at the end of the run is cancelled, not left waiting; several in a row from the service page are allowed', limit, async () => {
  const { client, launcher, main } = await connected();
  const started = await client.call('download', { view: main.view, uri: `${service}/files/big.iso`, path: 'C:\\temp\\big.iso' });
  await client.call('download_state', { view: main.view, download: started.download, state: 'interrupted', reason: interrupt.NETWORK_FAILED, can_resume: true });
  // Several downloads in a row: the service's own pages only, in the service window only.
  const kind = 7; // COREWEBVIEW2_PERMISSION_KIND_MULTIPLE_AUTOMATIC_DOWNLOADS
  const answers = [];
  for (const [view, uri] of [[main.view, `${service}/files`], [main.view, 'https://elsewhere.example/'], [launcher.view, `${local}/index.html`]]) {
    const answer = await client.call('permission', { view, uri, kind });
    answers.push([uri, answer.state]);
  }
  assert.deepEqual(answers, [[`${service}/files`, 1], ['https://elsewhere.example/', 2], [`${local}/index.html`, 2]]);
  await client.call('close_window', { view: main.view });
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

test('an older runtime without ICoreWebView2_4: the client runs, without downloads', limit, async () => {
  const client = await startClient({ fail: 'no_webview_4' });
  const launcher = await client.viewShowing(`${local}/index.html`);
  assert.deepEqual(launcher.events.DownloadStarting, undefined);
  await client.call('close_window', { view: launcher.view });
  assert.equal(await client.finish(), 0);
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

test('the web view follows its window: bounds on resize, visibility with the window', limit, async () => {
  const { client, launcher, main } = await connected();
  const from = (await client.calls()).length;
  // Larger than the window's least size at 150 %.
  await client.call('move_window', { view: main.view, x: 100, y: 80, width: 2000, height: 1400 });
  const resized = await client.waitForCall('new bounds', (c) => c.call === 'put_Bounds' && c.view === main.view, from);
  const window = (await client.views()).find((v) => v.view === main.view);
  assert.deepEqual(window.bounds, resized.bounds);
  const [left, top, right, bottom] = resized.bounds;
  assert.ok(left === 0 && top === 0 && right > 1900 && right <= 2000 && bottom > 1250 && bottom < 1400,
    `client area ${resized.bounds} is not that of the 2000 x 1400 window`);
  // The hidden launcher's web view is hidden with it.
  assert.equal((await client.views()).find((v) => v.view === launcher.view).visible, false);
  await client.call('close_window', { view: main.view });
  assert.equal(await client.finish(), 0);
});

// The double's own checks, each on a violation planted by a small host of its own.
test("the double's checks: each planted violation gives its failure line, a clean host none", limit, () => {
  const cases = [
    ['clean', null],
    ['off_thread', /^FAIL called off the UI thread: get_BrowserVersionString/],
    ['close_in_event', /^FAIL controller 1 closed inside one of its own web view's events$/],
    ['closed_call', /^FAIL called on a closed controller: ICoreWebView2Controller::put_IsVisible/],
    ['not_implemented', /^FAIL not implemented: ICoreWebView2::GoBack$/],
    ['unclosed', /^FAIL controller 1 not closed before exit$/],
    ['unclosed', /^FAIL the environment was not released before exit$/],
    ['released', /^FAIL controller 1 released without being closed$/],
    ['leak', /^FAIL leaked at exit: Environment #\d+ still holds 1 reference\(s\)$/],
    ['string_kept', /^FAIL string never freed \(CoTaskMemFree\): from get_Source \("about:blank"\)$/],
    ['deferral_open', /^FAIL deferral never completed: taken in WebResourceRequested$/],
  ];
  for (const [mode, expected] of cases) {
    const { status, lines } = runProbe(mode);
    assert.equal(status, 0, mode);
    assert.ok(lines.includes('END checks at exit done'), `${mode}: the checks at exit did not run`);
    const failures = lines.filter((line) => line.startsWith('FAIL '));
    if (expected) assert.ok(failures.some((line) => expected.test(line)), `${mode}: ${JSON.stringify(failures)}`);
    else assert.deepEqual(failures, [], mode);
  }
});

// COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC (WebView2.h).
const MOVE_FOCUS_PROGRAMMATIC = 0;

test('the focus goes into the web view whenever its window gets it: after another program had it, and when that program closes', limit, async () => {
  const { client, main } = await connected();
  const movesFocus = (c) => c.call === 'MoveFocus' && c.view === main.view;
  for (const round of [1, 2]) {
    assert.equal((await client.call('focus_away')).foreground, true, `round ${round}: the other program did not get the foreground`);
    const from = (await client.calls()).length;
    // A taskbar click or Alt+Tab: the window is brought to the foreground.
    await client.call('focus_window', { view: main.view });
    const moved = await client.waitForCall(`round ${round}: MoveFocus`, movesFocus, from);
    assert.equal(moved.reason, MOVE_FOCUS_PROGRAMMATIC);
  }
  // The other program goes away: the system activates the service window again.
  await client.call('focus_away');
  const from = (await client.calls()).length;
  await client.call('focus_away', { close: true });
  await client.waitForCall('MoveFocus after the other window closed', movesFocus, from);
  await client.call('close_window', { view: main.view });
  assert.equal(await client.finish(), 0);
});

test('every move of a window is reported to its web view, so that pop-ups open where the page is', limit, async () => {
  const { client, main } = await connected();
  const positions = [[300, 200], [40, 500], [41, 500]];
  for (const [x, y] of positions) {
    const from = (await client.calls()).length;
    await client.call('move_window', { view: main.view, x, y });
    await client.waitForCall(`the move to ${x},${y} reported`, (c) => c.call === 'NotifyParentWindowPositionChanged' && c.view === main.view, from);
  }
  // A resize that moves the top-left corner is a move too.
  const from = (await client.calls()).length;
  await client.call('move_window', { view: main.view, x: 10, y: 20, width: 1600, height: 1100 });
  await client.waitForCall('the move with a resize reported', (c) => c.call === 'NotifyParentWindowPositionChanged' && c.view === main.view, from);
  await client.call('close_window', { view: main.view });
  assert.equal(await client.finish(), 0);
});

test('local windows act like an application: no browser keys, menu or pinch-zoom; the service window keeps its menu but not the pinch', limit, async () => {
  const { client, launcher, main, downloads } = await connected();
  const views = await client.views();
  const settingsOf = (view) => views.find((v) => v.view === view.view).settings;
  for (const [name, view] of [['launcher', launcher], ['downloads window', downloads]]) {
    const settings = settingsOf(view);
    assert.equal(settings.AreBrowserAcceleratorKeysEnabled, false, `${name}: browser keys on`);
    assert.equal(settings.AreDefaultContextMenusEnabled, false, `${name}: browser menu on`);
    assert.equal(settings.IsZoomControlEnabled, false, `${name}: zoom keys on`);
    assert.equal(settings.IsPinchZoomEnabled, false, `${name}: pinch-zoom on with the zoom keys off`);
  }
  const service = settingsOf(main);
  assert.equal(service.IsZoomControlEnabled, false);
  assert.equal(service.IsPinchZoomEnabled, false, 'service window: pinch-zoom on with the zoom keys off');
  // The web application's own page: copy, paste and spelling suggestions stay in its menu.
  assert.equal(service.AreDefaultContextMenusEnabled, undefined);
  assert.equal(service.AreBrowserAcceleratorKeysEnabled, undefined);
  await client.call('close_window', { view: main.view });
  assert.equal(await client.finish(), 0);
});

test('the launcher keeps to the local origin: a dropped file or another address never replaces the start page', limit, async () => {
  const client = await startClient();
  const launcher = await client.viewShowing(`${local}/index.html`);
  const refused = [
    // A file dropped on the window is a navigation the user started.
    ['file:///C:/users/someone/Desktop/report.pdf', true],
    ['file:///Z:/tmp/page.html', false],
    [`${service}/`, true],
    ['https://elsewhere.example/', false],
    ['https://quorvale.localhost:8443/index.html', true],
    ['about:blank', false],
  ];
  for (const [uri, user_initiated] of refused) {
    const navigation = await client.call('navigate', { view: launcher.view, uri, user_initiated });
    assert.equal(navigation.cancelled, true, `${uri} replaced the start page`);
  }
  assert.equal((await client.views()).find((v) => v.view === launcher.view).source, `${local}/index.html`);
  // Its own pages still load.
  const own = await client.call('navigate', { view: launcher.view, uri: `${local}/index.html?retry=1`, user_initiated: false });
  assert.equal(own.cancelled, false);
  await client.call('close_window', { view: launcher.view });
  assert.equal(await client.finish(), 0);
});

// The user's app mode in the Wine prefix the clients run in: 0 is dark, null removes the value.
function setAppsUseLightTheme(value) {
  const key = 'HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize';
  const args = value === null
    ? ['reg', 'delete', key, '/v', 'AppsUseLightTheme', '/f']
    : ['reg', 'add', key, '/v', 'AppsUseLightTheme', '/t', 'REG_DWORD', '/d', String(value), '/f'];
  const env = { ...process.env };
  if (process.env.QUORVALE_WINE_DISPLAY) env.DISPLAY = process.env.QUORVALE_WINE_DISPLAY;
  require('node:child_process').spawnSync('wine', args, { env, stdio: 'ignore', timeout: 60000 });
}

test('dark app mode: the web views show dark, not white, where no page has painted yet; light mode leaves them', limit, async () => {
  const backgrounds = async (client, view) =>
    (await client.calls()).filter((c) => c.call === 'put_DefaultBackgroundColor' && c.view === view);
  try {
    setAppsUseLightTheme(0);
    const { client, launcher, main, downloads } = await connected();
    for (const [name, view] of [['launcher', launcher], ['service window', main], ['downloads window', downloads]]) {
      const set = await backgrounds(client, view.view);
      assert.deepEqual(set.map((c) => c.color), [[255, 32, 32, 32]], name);
    }
    await client.call('close_window', { view: main.view });
    assert.equal(await client.finish(), 0);
  } finally {
    setAppsUseLightTheme(null);
  }
  const light = await startClient();
  const launcher = await light.viewShowing(`${local}/index.html`);
  assert.deepEqual(await backgrounds(light, launcher.view), []);
  await light.call('close_window', { view: launcher.view });
  assert.equal(await light.finish(), 0);
});

// Permissions, notifications and crash recovery in the service window.

// COREWEBVIEW2_PERMISSION_KIND, COREWEBVIEW2_PERMISSION_STATE and COREWEBVIEW2_PROCESS_FAILED_KIND
// values (WebView2.h).
const permissionKind = { MICROPHONE: 1, CAMERA: 2, GEOLOCATION: 3, NOTIFICATIONS: 4, CLIPBOARD_READ: 6 };
const permissionState = { DEFAULT: 0, ALLOW: 1, DENY: 2 };
const processFailed = { BROWSER_PROCESS_EXITED: 0, RENDER_PROCESS_EXITED: 1, RENDER_PROCESS_UNRESPONSIVE: 2 };


// The client's decisions file on the Linux side: the Wine prefix's C: drive, under the local
// application data of the prefix's one user. The scenarios share the prefix: each starts from the
// decisions it writes (none: no file).
function decisionsFile(decisions) {
  assert.ok(process.env.WINEPREFIX, 'WINEPREFIX must be set');
  const users = path.join(process.env.WINEPREFIX, 'drive_c', 'users');
  const [user] = fs.readdirSync(users).filter((name) => name !== 'Public');
  const file = path.join(users, user, 'AppData', 'Local', 'app.quorvale.desktop', 'permissions.json');
  fs.rmSync(file, { force: true });
  if (decisions) {
    fs.mkdirSync(path.dirname(file), { recursive: true });
    fs.writeFileSync(file, JSON.stringify(decisions));
  }
  return file;
}

// The decisions file is in the folder the shell gave the web view for its profile.
async function assertDecisionsBeside(client, file) {
  const created = (await client.calls()).find((c) => c.call === 'CreateCoreWebView2EnvironmentWithOptions');
  const folder = path.relative(path.join(process.env.WINEPREFIX, 'drive_c'), path.dirname(file));
  assert.equal(created.user_data_folder.toLowerCase(), `c:\\${folder.split('/').join('\\')}`.toLowerCase());
}

// The client with its service window, connected in `language`.
async function connectedIn(language) {
  const client = await startClient();
  const launcher = await client.viewShowing(`${local}/index.html`);
  await bridgeCall(client, launcher.view, `${local}/index.html`, { id: 1, key: callKey(launcher), cmd: 'connect', args: { language } });
  const main = await client.viewShowing(service);
  await until('the connect reply', async () => (await replies(client, launcher.view)).length > 0);
  return { client, launcher, main };
}

// A request the web view raises, and its answer once decided (at once, or when the prompt is answered).
async function permission(client, view, uri, kind) {
  return client.call('permission', { view, uri, kind });
}

async function decision(client, request) {
  return client.waitForCall(`the answer to request ${request}`, (c) => c.call === 'permission decided' && c.request === request);
}

test('permission requests: the core decides, the user answers in a prompt that leaves the page running, answers are remembered', limit, async () => {
  const file = decisionsFile();
  let { client, launcher, main } = await connected();
  await assertDecisionsBeside(client, file);
  // Another origin (a frame of another site), kinds the client never grants, windows of no web
  // application: denied at once, never left to the web view's own prompt.
  const denied = [
    ['another origin', main.view, 'https://widget.example/', permissionKind.CAMERA],
    ['the service on another port', main.view, 'https://quorvale.app:8443/', permissionKind.NOTIFICATIONS],
    ['geolocation', main.view, `${service}/`, permissionKind.GEOLOCATION],
    ['the clipboard', main.view, `${service}/`, permissionKind.CLIPBOARD_READ],
    ['the start page', launcher.view, `${local}/`, permissionKind.NOTIFICATIONS],
  ];
  for (const [what, view, uri, kind] of denied) {
    const answer = await permission(client, view, uri, kind);
    assert.equal(answer.handlers, 1, what);
    assert.equal(answer.state, permissionState.DENY, what);
    assert.equal(answer.deferral, null, `${what}: deferred`);
    assert.equal((await decision(client, answer.request)).saved_in_profile, false, `${what}: kept in the web view's profile`);
  }

  // The service's own page asks: the request waits for the user, and the client goes on serving
  // the page meanwhile.
  const asked = await permission(client, main.view, `${service}/`, permissionKind.NOTIFICATIONS);
  assert.equal(asked.deferral, 'open');
  assert.equal(asked.decided, false, 'answered before the user was asked');
  const going = await client.call('navigate', { view: main.view, uri: `${service}/chat`, user_initiated: true });
  assert.equal(going.cancelled, false);
  const prompt = await client.call('permission_prompt', { answer: 'allow' });
  assert.deepEqual(
    { title: prompt.title, text: prompt.text, allow: prompt.allow, block: prompt.block, owner: prompt.owner_view, enabled: prompt.owner_enabled },
    { title: 'Quorvale', text: 'quorvale.app wants to show notifications.', allow: 'Allow', block: 'Block', owner: main.view, enabled: true },
  );
  const allowed = await decision(client, asked.request);
  assert.equal(allowed.state, permissionState.ALLOW);
  // The web view keeps a grant of notifications (a page checks it before each one), nothing else.
  assert.equal(allowed.saved_in_profile, true, "the web view does not know notifications are granted");

  // Blocked, and a prompt closed without an answer, which denies this request only.
  const camera = await permission(client, main.view, `${service}/chat`, permissionKind.CAMERA);
  assert.equal((await client.call('permission_prompt', { answer: 'block' })).text, 'quorvale.app wants to use your camera.');
  const blocked = await decision(client, camera.request);
  assert.deepEqual([blocked.state, blocked.saved_in_profile], [permissionState.DENY, false]);
  const microphone = await permission(client, main.view, `${service}/chat`, permissionKind.MICROPHONE);
  await client.call('permission_prompt', { answer: 'close' });
  const closed = await decision(client, microphone.request);
  assert.deepEqual([closed.state, closed.saved_in_profile], [permissionState.DENY, false]);

  // Remembered answers decide without a prompt; the closed one asks again.
  const again = await permission(client, main.view, `${service}/chat`, permissionKind.CAMERA);
  assert.equal(again.state, permissionState.DENY);
  assert.equal(again.deferral, null, 'a blocked camera asked again');
  const remembered = [
    [permissionKind.NOTIFICATIONS, permissionState.ALLOW],
    [permissionKind.CAMERA, permissionState.DENY],
  ];
  // In the decisions file format, under the local application data.
  assert.deepEqual(JSON.parse(fs.readFileSync(file, 'utf8')),
    { [service]: { notifications: 'allow', camera: 'block' } });
  const askedAgain = await permission(client, main.view, `${service}/chat`, permissionKind.MICROPHONE);
  assert.equal(askedAgain.deferral, 'open', 'a closed prompt was remembered');
  // The window goes with its prompt still open: the request is denied and its deferral completed
  // (an open one would be left over at exit).
  await client.call('close_window', { view: main.view });
  assert.equal(await client.finish(), 0);

  // The next run, in German, reads the file; the unanswered kind asks again, in the client's language.
  ({ client, main } = await connectedIn('de'));
  for (const [kind, state] of remembered) {
    const next = await permission(client, main.view, `${service}/`, kind);
    assert.equal(next.state, state, `kind ${kind}`);
    assert.equal(next.deferral, null, `kind ${kind} asked again`);
  }
  const microphoneAgain = await permission(client, main.view, `${service}/`, permissionKind.MICROPHONE);
  const german = await client.call('permission_prompt', { answer: 'allow' });
  assert.deepEqual([german.text, german.allow, german.block],
    ['quorvale.app möchte dein Mikrofon verwenden.', 'Erlauben', 'Blockieren']);
  assert.equal((await decision(client, microphoneAgain.request)).state, permissionState.ALLOW);
  assert.deepEqual(JSON.parse(fs.readFileSync(file, 'utf8')),
    { [service]: { notifications: 'allow', camera: 'block', microphone: 'allow' } });
  await client.call('close_window', { view: main.view });
  assert.equal(await client.finish(), 0);
});

// IDYES and IDNO (winuser.h): the prompt's "allow" and "block" buttons.
const promptButton = { ALLOW: 6, BLOCK: 7 };

test('permission prompt from the keyboard: Enter answers with the button that has the focus, Tab moves it, Escape closes', limit, async () => {
  const file = decisionsFile();
  const { client, main } = await connected();
  // [keys, whether the user switched to another program and back first, kind, the answer]. The
  // focus starts on "allow"; back from another program it is on the prompt itself, on no button,
  // and Enter gives the default answer, "allow".
  const cases = [
    [['tab', 'enter'], false, permissionKind.CAMERA, permissionState.DENY],
    // Closed without an answer: denied this time, asked again the next.
    [['escape'], false, permissionKind.NOTIFICATIONS, permissionState.DENY],
    [['tab', 'tab', 'enter'], false, permissionKind.NOTIFICATIONS, permissionState.ALLOW],
    [['enter'], true, permissionKind.MICROPHONE, permissionState.ALLOW],
  ];
  for (const [keys, away, kind, state] of cases) {
    const what = `${away ? 'back from another program, ' : ''}${keys.join(' ')}`;
    const asked = await permission(client, main.view, `${service}/`, kind);
    assert.equal(asked.deferral, 'open', `${what}: not asked`);
    if (away) {
      // Once the prompt is up (no keys yet), another program takes the foreground.
      await client.call('permission_prompt_keys', { keys: [] });
      assert.equal((await client.call('focus_away')).foreground, true, `${what}: the other program did not get the foreground`);
    }
    const pressed = await client.call('permission_prompt_keys', { keys, activate: away });
    assert.equal(pressed.focused, away ? 0 : promptButton.ALLOW, `${what}: the focus was elsewhere`);
    assert.equal(pressed.closed, true, `${what}: the prompt stayed`);
    const answered = await decision(client, asked.request);
    assert.equal(answered.state, state, what);
  }
  await client.call('focus_away', { close: true });
  assert.deepEqual(JSON.parse(fs.readFileSync(file, 'utf8')),
    { [service]: { camera: 'block', notifications: 'allow', microphone: 'allow' } });
  await client.call('close_window', { view: main.view });
  assert.equal(await client.finish(), 0);
  decisionsFile();
});

// The notification area's word to the client's notification window (NOTIFYICON_VERSION_4: the
// event in the low word, the icon in the high word).
const notificationArea = { window: 'QuorvaleNotifications', message: 0x8000 + 0x51, BALLOON_USER_CLICK: 0x400 + 5, BALLOON_TIMEOUT: 0x400 + 4 };

test('an older runtime without NotificationReceived: the client runs, and still decides every permission request', limit, async () => {
  decisionsFile();
  const client = await startClient({ fail: 'no_webview_24' });
  const launcher = await client.viewShowing(`${local}/index.html`);
  assert.equal(launcher.events.NotificationReceived, undefined);
  assert.equal(launcher.events.PermissionRequested, 1);
  await client.call('close_window', { view: launcher.view });
  assert.equal(await client.finish(), 0);
});

test('notifications: an allowed one reaches the user, a click brings the service window back; others are dropped', limit, async () => {
  decisionsFile({ [service]: { notifications: 'allow' } });
  const { client, main } = await connected();
  // The page learns it may (the remembered answer, without a prompt); the web view keeps the grant.
  const allowed = await permission(client, main.view, `${service}/`, permissionKind.NOTIFICATIONS);
  assert.deepEqual([allowed.state, allowed.deferral], [permissionState.ALLOW, null]);
  assert.equal((await decision(client, allowed.request)).saved_in_profile, true);
  // The page's notification, shown by the client and reported shown to the page.
  const shown = await client.call('notification', { view: main.view, origin: `${service}/`, title: 'Mia', body: 'Lunch?' });
  assert.equal(shown.handlers, 1);
  assert.deepEqual([shown.handled, shown.shown], [true, true], "left to the web view's own notification UI");

  // The user has put the window away; a click on the notification brings it back, in front.
  assert.equal((await client.call('minimize_window', { view: main.view })).minimized, true);
  const from = (await client.calls()).length;
  await client.call('post_message', { class: notificationArea.window, message: notificationArea.message,
    lparam: notificationArea.BALLOON_USER_CLICK | (1 << 16) });
  await client.waitForCall('the click reported to the page', (c) => c.call === 'Notification::ReportClicked' && c.notification === shown.notification, from);
  const state = await until('main restored and in front', async () => {
    const window = await client.call('window_state', { view: main.view });
    return !window.minimized && window.visible && window.foreground && window;
  });
  assert.ok(state);
  assert.ok((await client.calls()).slice(from).some((c) => c.call === 'MoveFocus' && c.view === main.view), 'keys do not reach the page');

  // One the page closes is withdrawn without a word back; one that times out is reported closed.
  const withdrawn = await client.call('notification', { view: main.view, origin: `${service}/`, title: 'Mia', body: 'Never mind' });
  assert.equal((await client.call('notification_close', { notification: withdrawn.notification })).handlers, 1);
  const ignored = await client.call('notification', { view: main.view, origin: `${service}/`, title: 'Tom', body: 'Hi' });
  await client.call('post_message', { class: notificationArea.window, message: notificationArea.message,
    lparam: notificationArea.BALLOON_TIMEOUT | (1 << 16) });
  await client.waitForCall('the time-out reported', (c) => c.call === 'Notification::ReportClosed' && c.notification === ignored.notification);
  const reports = (await client.calls()).filter((c) => c.call.startsWith('Notification::') && c.notification === withdrawn.notification);
  assert.deepEqual(reports.map((c) => c.call), ['Notification::ReportShown']);

  // Another origin's (a frame's, with a grant the web view's profile kept from elsewhere) is shown by nobody.
  await client.call('profile_permission', { view: main.view, origin: 'https://ads.example', kind: permissionKind.NOTIFICATIONS, state: permissionState.ALLOW });
  const foreign = await client.call('notification', { view: main.view, origin: 'https://ads.example/', title: 'Win', body: '!' });
  assert.deepEqual([foreign.handled, foreign.shown], [true, false]);
  await client.call('close_window', { view: main.view });
  assert.equal(await client.finish(), 0);
  decisionsFile();
});

// The icon's other events (NOTIFYICON_VERSION_4): the balloon shown, the pointer resting on the
// icon, the pointer moving over it.
const iconEvents = { BALLOON_SHOW: 0x400 + 2, POPUP_OPEN: 0x400 + 6, MOUSE_MOVE: 0x200 };

// What the notification area hears of the client's icon (its id is 1).
function iconEvent(event) {
  return { class: notificationArea.window, message: notificationArea.message, lparam: event | (1 << 16) };
}

test("notifications: one the notification area refuses is left to the web view's own; the icon's other events end nothing", limit, async () => {
  decisionsFile({ [service]: { notifications: 'allow' } });
  const { client, main } = await connected();
  await permission(client, main.view, `${service}/`, permissionKind.NOTIFICATIONS);
  // No notification area (Explorer not running): the web view shows it in its own way.
  assert.equal((await client.call('notification_area', { refuse: true })).refusing, true);
  const refused = await client.call('notification', { view: main.view, origin: `${service}/`, title: 'Mia', body: 'Lunch?' });
  assert.equal(refused.handlers, 1);
  assert.deepEqual([refused.handled, refused.shown], [false, false], 'a notification taken from the web view that nobody shows');
  assert.equal((await client.call('notification_area', { refuse: false })).icons, 0);
  // The area is back: the next one is the client's again.
  const shown = await client.call('notification', { view: main.view, origin: `${service}/`, title: 'Tom', body: 'Hi' });
  assert.deepEqual([shown.handled, shown.shown], [true, true]);
  assert.equal((await client.call('notification_area')).icons, 1);

  // The balloon appearing and the pointer over the icon leave the notification as it is: a click
  // afterwards still reaches the page, and only then does the icon go.
  const from = (await client.calls()).length;
  await client.call('post_messages', { messages: [
    iconEvent(iconEvents.BALLOON_SHOW), iconEvent(iconEvents.MOUSE_MOVE), iconEvent(iconEvents.POPUP_OPEN),
    iconEvent(notificationArea.BALLOON_USER_CLICK),
  ] });
  await client.waitForCall('the click reported to the page', (c) => c.call === 'Notification::ReportClicked' && c.notification === shown.notification, from);
  const reports = (await client.calls()).filter((c) => c.call.startsWith('Notification::') && c.notification === shown.notification);
  assert.deepEqual(reports.map((c) => c.call), ['Notification::ReportShown', 'Notification::ReportClicked']);
  assert.equal((await client.call('notification_area')).icons, 0);
  await client.call('close_window', { view: main.view });
  assert.equal(await client.finish(), 0);
  assert.equal(client.stderr.split('\n').filter((line) => line.includes('could not show a notification')).length, 1, client.stderr);
  decisionsFile();
});

// The double fails a run that ends with an icon of the client's left in the notification area.
test('notifications: the client ends with one shown, or clicked as the service window closes: its icon goes with it', limit, async () => {
  decisionsFile({ [service]: { notifications: 'allow' } });
  for (const clicked of [false, true]) {
    const { client, main } = await connected();
    await permission(client, main.view, `${service}/`, permissionKind.NOTIFICATIONS);
    const shown = await client.call('notification', { view: main.view, origin: `${service}/`, title: 'Mia', body: 'Lunch?' });
    assert.deepEqual([shown.handled, shown.shown], [true, true]);
    assert.equal((await client.call('notification_area')).icons, 1);
    // The click is read after the service window has gone: there is no window to bring back.
    const close = { view: main.view, message: 0x10 }; // WM_CLOSE
    await client.call('post_messages', { messages: clicked ? [close, iconEvent(notificationArea.BALLOON_USER_CLICK)] : [close] });
    assert.equal(await client.finish(), 0, `clicked: ${clicked}`);
    assert.equal(/notification clicked: .*main/.test(client.stderr), clicked, client.stderr);
  }
  decisionsFile();
});

test('a page process that ends: the page loads again; again soon, the error page or, for a local window, left as it is', limit, async () => {
  const { client, main, downloads } = await connected();
  await client.call('navigate', { view: main.view, uri: `${service}/chat`, user_initiated: true });
  let from = (await client.calls()).length;
  // Unresponsive pages are the runtime's to report again; nothing is done yet.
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

test('the browser: what leaves the service window opens there exactly once; nothing else opens anything', limit, async () => {
  const browser = recordingBrowser();
  try {
    const { client, launcher, main } = await connected();
    // [what, window, address, user-initiated, refused, handed to the browser]
    const moves = [
      ['the service itself', main, `${service}/account`, true, false, false],
      ['another host, by the page', main, 'https://elsewhere.example/page', false, true, true],
      ['another host, by the user', main, 'http://other.example/', true, true, true],
      ['mail', main, 'mailto:help@quorvale.app', true, true, true],
      ['a file', main, 'file:///C:/windows/win.ini', false, true, false],
      ['an address with a user name', main, 'https://user@elsewhere.example/', true, true, false],
      ['the start page elsewhere', launcher, 'https://elsewhere.example/from-the-start-page', true, true, false],
    ];
    for (const [what, window, uri, user_initiated, refused] of moves) {
      const result = await client.call('navigate', { view: window.view, uri, user_initiated });
      assert.equal(result.cancelled, refused, what);
    }
    // New windows open nowhere in the client: the service window's in the browser, the start page's nowhere.
    assert.equal((await client.call('new_window', { view: main.view, uri: 'https://popup.example/' })).handled, true);
    assert.equal((await client.call('new_window', { view: launcher.view, uri: 'https://popup.example/start' })).handled, true);
    const expected = [...moves.filter((move) => move[5]).map((move) => move[2]), 'https://popup.example/'].sort();
    await until('every address in the browser', () => browser.opened().length >= expected.length, 60000);
    await client.call('close_window', { view: main.view });
    assert.equal(await client.finish(), 0);
    assert.deepEqual(browser.opened().sort(), expected);
  } finally {
    browser.remove();
  }
});

test('frames: a frame\'s own navigations are the frame\'s, and what a frame sends to the top is decided at NavigationStarting', limit, async () => {
  const browser = recordingBrowser();
  try {
    const { client, main } = await connected();
    // A child frame's navigations raise FrameNavigationStarting only: a user's link or form inside
    // an embed of another site, of the service, or of a page-made frame is no top-level navigation.
    const frameMoves = [
      ["another site's frame, a link", 'https://pay.example/checkout/next', true],
      ["another site's frame, a form sent", 'https://pay.example/checkout/pay', true],
      ["the service's frame, to another site", 'https://maps.example/place', true],
      ['a blank, srcdoc, data: or blob: frame, to another site', 'https://poll.example/vote', true],
      ["a frame's server redirect off the service", 'https://elsewhere.example/redirected', false],
      ['a frame that navigates another frame by name', 'https://pay.example/in-the-other-frame', false],
    ];
    for (const [what, uri, user_initiated] of frameMoves) {
      const result = await client.call('frame_navigate', { view: main.view, uri, user_initiated, redirected: /redirect/.test(what) });
      assert.equal(result.cancelled, false, what);
    }
    // What a frame sends to the top-level page is the top-level document's navigation: decided before
    // its request, in the browser once, the page staying.
    const topMoves = [
      ["a target=_top link in another site's frame", 'https://pay.example/top-link', true],
      ["a form to _top in another site's frame", 'https://pay.example/top-form', true],
      ["window.top.location set in a click in another site's frame", 'https://pay.example/top-script', false],
      ["a target=_top link in the service's frame", 'https://elsewhere.example/from-frame', true],
    ];
    for (const [what, uri, user_initiated] of topMoves) {
      const result = await client.call('navigate', { view: main.view, uri, user_initiated });
      assert.equal(result.cancelled, true, what);
    }
    const expected = topMoves.map((move) => move[1]).sort();
    await until('every top-level address in the browser', () => browser.opened().length >= expected.length, 60000);
    assert.equal((await client.views()).find((v) => v.view === main.view).source, `${service}/`);
    await client.call('close_window', { view: main.view });
    assert.equal(await client.finish(), 0);
    assert.deepEqual(browser.opened().sort(), expected, 'a frame\'s own navigation reached the browser');
  } finally {
    browser.remove();
  }
});

test('the update prompt: a newer version opens it over the service window; "Later" closes it, "Open downloads" also opens the download page in the browser, once', limit, async (t) => {
  const site = await startDownloadSite();
  if (!site) {
    t.skip('the download site needs its real name on this machine: run the display step as root (tests/e2e/namespace.sh)');
    return;
  }
  const browser = recordingBrowser();
  try {
    for (const [round, answer] of ['dismiss_update', 'open_update_downloads'].entries()) {
      const { client, main } = await connected();
      // The check runs once the service page has loaded: one request, then the prompt, owned by main.
      const prompt = await client.viewShowing(`${local}/update.html`);
      assert.equal(prompt.window.owner, main.window.handle, answer);
      const key = callKey(prompt);
      await bridgeCall(client, prompt.view, `${local}/update.html`, { id: 1, key, cmd: 'update_info', args: {} });
      const info = await until('the update info', async () => (await replies(client, prompt.view)).find((r) => JSON.parse(r.message).id === 1));
      assert.equal(JSON.parse(JSON.parse(info.message).value).available, '0.10.0', info.message);

      // The page's button closes its own window: the close is done after the message's handler returned.
      await bridgeCall(client, prompt.view, `${local}/update.html`, { id: 2, key, cmd: answer, args: {} });
      await until('the prompt closed', async () => {
        const view = (await client.views()).find((v) => v.view === prompt.view);
        return !view || view.closed;
      });
      // The page went with its window: a reply, if it came first, said the call worked.
      const reply = (await replies(client, prompt.view)).find((r) => JSON.parse(r.message).id === 2);
      assert.ok(!reply || JSON.parse(reply.message).ok, reply?.message);
      const left = (await client.views()).find((v) => v.view === main.view);
      assert.ok(!left.closed && left.window.visible, `${answer}: the service window went with the prompt`);
      await client.call('close_window', { view: main.view });
      assert.equal(await client.finish(), 0, answer);
      const checks = site.requests().filter((r) => r.host === 'get.quorvale.app' && r.url === '/site/downloads');
      assert.equal(checks.length, round + 1, 'one check per run');
    }
    assert.deepEqual(browser.opened(), ['https://get.quorvale.app/site/downloads']);
  } finally {
    browser.remove();
    await site.stop();
  }
});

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

test('a completion from before a lost browser process never takes the window asked for again', limit, async () => {
  // The second controller is the service window's: it comes only after the loss and the recovery.
  const client = await startClient({ fail: 'controller_late:2' });
  const launcher = await client.viewShowing(`${local}/index.html`);
  await bridgeCall(client, launcher.view, `${local}/index.html`, { id: 1, key: callKey(launcher), cmd: 'connect', args: {} });
  await until('the connect reply', async () => (await replies(client, launcher.view)).length > 0);
  await client.call('process_failed', { view: launcher.view, kind: processFailed.BROWSER_PROCESS_EXITED });
  const main = await client.viewShowing(service);
  assert.equal((await client.call('release_controllers')).released, 1);
  // The late one is closed unused; the window keeps the web view it was given again.
  await until('the late controller closed', async () => (await client.calls()).some((c) => c.call === 'Close' && c.view === 2));
  const views = await client.views();
  assert.equal(views.find((v) => v.view === main.view)?.closed, false, 'the window lost its new web view');
  await client.call('close_window', { view: main.view });
  assert.equal(await client.finish(), 0);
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
