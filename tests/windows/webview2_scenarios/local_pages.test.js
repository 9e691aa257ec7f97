// The local pages' web views under the WebView2 runtime double: once the service has opened they go,
// and a download makes the downloads window again, its status events held until the new page is
// ready. Run by CTest in scripts/build-windows' display step.
'use strict';
const assert = require('node:assert/strict');
const { afterEach, test } = require('node:test');
const {
  bridgeCall, callKey, limit, local, service, startClient, stopClients, until,
} = require('./harness.js');

afterEach(stopClients);

const closed = async (client, view) => (await client.calls()).some((c) => c.call === 'Close' && c.view === view);

test('the local views go once the service has opened; a download makes the downloads window again and its events wait for the new page', limit, async () => {
  const client = await startClient({ keepLocalPages: false });
  const launcher = await client.viewShowing(`${local}/index.html`);
  const key = callKey(launcher);
  await bridgeCall(client, launcher.view, `${local}/index.html`, { id: 1, key, cmd: 'connect', args: {} });
  const main = await client.viewShowing(service);
  // The downloads windows' views, in the order the shell made them (a view may close before the
  // double has raised its first navigation).
  const downloadsViews = async () => [...new Set((await client.calls())
    .filter((c) => c.call === 'Navigate' && c.uri.startsWith(`${local}/download-status.html`)).map((c) => c.view))];
  const [first] = await until('the downloads window', async () => (await downloadsViews()).length > 0 && downloadsViews());

  // The service's first page has loaded (the double completes its navigation): the launcher's and
  // the downloads window's web views are closed, the service's stays.
  await until('the local views closed', async () => (await closed(client, launcher.view)) && closed(client, first));
  assert.equal(await closed(client, main.view), false);
  assert.equal((await client.views()).find((v) => v.view === main.view).window.visible, true);

  // A download while they are gone: the downloads window is made again, hidden, as connect made it.
  const from = (await client.calls()).length;
  const started = await client.call('download', { view: main.view, uri: `${service}/files/report.pdf`, path: 'C:\\temp\\report.pdf' });
  assert.equal(started.cancel, false);
  const again = await until('the downloads window made again', async () => (await downloadsViews()).find((v) => v !== first));
  const remade = await until('its view', async () => (await client.views()).find((v) => v.view === again && v.scripts.length > 0));
  assert.equal(remade.window.visible, false);
  // Owned by the service window, which keeps its taskbar button to itself.
  assert.equal(remade.window.owner, main.window.handle);
  // The end comes before the new page is ready: both wait.
  await client.call('download_state', { view: main.view, download: started.download, state: 'completed' });
  const delivered = async () => (await client.calls()).slice(from)
    .filter((c) => c.call === 'ExecuteScript' && c.view === remade.view)
    .map((c) => /"(started|finished|failed)"/.exec(c.script)?.[1]);
  assert.deepEqual(await delivered(), []);

  // The new page says it is ready: the two events arrive in order, and the window shows.
  await bridgeCall(client, remade.view, `${local}/download-status.html`, { id: 1, key: callKey(remade), cmd: 'downloads_ready' });
  assert.deepEqual(await until('the queued events', async () => {
    const events = await delivered();
    return events.length >= 2 && events;
  }), ['started', 'finished']);
  const shown = (await client.views()).find((v) => v.view === remade.view).window;
  assert.equal(shown.visible, true);
  assert.equal(shown.foreground, false, 'the remade window took the focus');

  // Its page hides it once the panel has emptied: it goes again.
  await bridgeCall(client, remade.view, `${local}/download-status.html`, { id: 2, key: callKey(remade), cmd: 'hide_downloads' });
  await until('the remade view closed', () => closed(client, remade.view));

  await client.call('close_window', { view: main.view });
  assert.equal(await client.finish(), 0);
});
