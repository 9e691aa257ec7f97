// Downloads from the service window in the WebView2 shell: where they land, what the corner window
// is told, "Show in folder", and interruptions.
'use strict';
const assert = require('node:assert/strict');
const fs = require('node:fs');
const { afterEach, test } = require('node:test');
const {
  bridgeCall, connected, limit, local, prefixPath, recordingExplorer, replies, service, startClient, statusScripts,
  stopClients, until,
} = require('./harness.js');

// A scenario that failed leaves no client behind.
afterEach(stopClients);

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

test('an older runtime without ICoreWebView2_4: the client runs, without downloads', limit, async () => {
  const client = await startClient({ fail: 'no_webview_4' });
  const launcher = await client.viewShowing(`${local}/index.html`);
  assert.deepEqual(launcher.events.DownloadStarting, undefined);
  await client.call('close_window', { view: launcher.view });
  assert.equal(await client.finish(), 0);
});
