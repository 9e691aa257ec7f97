// The real client under Wine with real windows, against the WebView2 runtime double: what the
// shell does with each event the runtime raises. Run by CTest in scripts/build-windows' display step.
'use strict';
const assert = require('node:assert/strict');
const crypto = require('node:crypto');
const { afterEach, test } = require('node:test');
const { recordingBrowser, runProbe, startClient, stopClients, until } = require('./harness.js');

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
    AreDevToolsEnabled: false,
    AreHostObjectsAllowed: false,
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

  await client.call('close_window', { view: main.view });
  assert.equal(await client.finish(), 0);
});

test('downloads: an interruption the web view resumes is no failure', limit, async () => {
  const { client, key, main, downloads } = await connected();
  await bridgeCall(client, downloads.view, `${local}/download-status.html`, { id: 1, key, cmd: 'downloads_ready' });
  const started = await client.call('download', { view: main.view, uri: `${service}/files/big.iso`, path: 'C:\\temp\\big.iso' });
  const from = (await client.calls()).length;
  await client.call('download_state', { view: main.view, download: started.download, state: 'interrupted', reason: 2, can_resume: true });
  await client.call('download_state', { view: main.view, download: started.download, state: 'completed' });
  assert.deepEqual(await until('the end reported', async () => {
    const reported = await statusScripts(client, downloads, from);
    return reported.length >= 1 && reported;
  }), ['finished']);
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

const knownFault = (reason) => ({ ...limit, todo: reason });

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

test('what WebView2 hosts must handle: focus, window moves, permission requests, failed processes',
  knownFault('the shell neither hands the focus on, reports moves, nor handles PermissionRequested and ProcessFailed'),
  async () => {
    const { client, main } = await connected();
    const from = (await client.calls()).length;
    await client.call('focus_window', { view: main.view });
    await client.call('move_window', { view: main.view, x: 300, y: 200 });
    assert.equal((await client.call('permission', { view: main.view, uri: `${service}/`, kind: 4 })).handlers, 1,
      'no PermissionRequested handler: notifications are refused');
    assert.equal((await client.call('process_failed', { view: main.view, kind: 1 })).handlers, 1,
      'no ProcessFailed handler: a crashed renderer leaves the runtime\'s own error page');
    const calls = (await client.calls()).slice(from);
    assert.ok(calls.some((c) => c.call === 'MoveFocus' && c.view === main.view), 'focus not handed to the web view');
    assert.ok(calls.some((c) => c.call === 'NotifyParentWindowPositionChanged' && c.view === main.view), 'move not reported');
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

test('after a later window failed, the start page shown again says what failed',
  knownFault('the start page comes back as it was: neither a message nor a script tells its page why'), async () => {
    const { client, launcher } = await serviceWindowFailed();
    // Anything but the replies to its calls.
    const told = (await client.calls()).filter((c) => c.view === launcher.view &&
      ((c.call === 'PostWebMessageAsString' && JSON.parse(c.message).id === undefined) || c.call === 'ExecuteScript'));
    assert.ok(told.length > 0, 'nothing reached the start page');
  });
