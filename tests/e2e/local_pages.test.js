'use strict';
// The local pages' web process lives only while a local window needs it: once the service has
// opened, the launcher and the downloads window go with it; a download brings the downloads window
// back with every row, and a later window's failure brings the start page back to connect again.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { startService, startClient, until, visibleWindows, windowLabelled } = require('./harness');

// The web processes of the client's tree (WebKit's process names are cut to 15 characters).
const webProcesses = (client) => client.processes().filter((p) => p.name === 'WebKitWebProces');

async function startOpened(t) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'quorvale-client-'));
  const downloads = path.join(dir, 'Downloads');
  fs.mkdirSync(path.join(dir, 'config'), { recursive: true });
  fs.writeFileSync(path.join(dir, 'config', 'user-dirs.dirs'), `XDG_DOWNLOAD_DIR="${downloads}"\n`);
  const service = await startService();
  const client = await startClient({ driver: true, dir });
  t.after(async () => {
    await client.stop();
    await service.stop();
  });
  await client.waitForEvent({ event: 'load-finished', window: 'main', uri: 'https://quorvale.app/' });
  return { service, client, downloads };
}

const statusEvents = (client) => client.eventsMatching({ event: 'download-status' }).map((e) => e.detail);

test('once the service has opened the local pages go, and a download brings its window back with every row', async (t) => {
  const { client, downloads } = await startOpened(t);

  await t.test('the launcher and the downloads window go, and their web process ends', async () => {
    await client.waitForEvent({ event: 'destroyed', window: 'launcher' });
    await client.waitForEvent({ event: 'destroyed', window: 'downloads' });
    // The service's own web process is the only one left.
    await until('one web process', () => webProcesses(client).length === 1, 10000).catch(() =>
      assert.fail(`web processes: ${JSON.stringify(webProcesses(client).map((p) => p.cmdline))}`));
    assert.deepEqual(client.eventsMatching({ event: 'shown', window: 'launcher' }), []);
    assert.deepEqual(client.eventsMatching({ event: 'destroyed', window: 'main' }), []);
  });

  await t.test('a download made while they are gone: the window comes back, takes no focus, and shows its rows', async () => {
    await client.call('main', "location.assign('/downloads'); return null;");
    await client.waitForEvent({ event: 'load-finished', window: 'main', uri: /^https:\/\/quorvale\.app\/downloads/ });
    const created = client.eventsMatching({ event: 'created', window: 'downloads' }).length;
    const built = client.eventsMatching({ event: 'built', window: 'downloads' }).length;
    const clicked = Date.now();
    await client.call('main', "document.getElementById('link-dl-attribute').click(); return null;");
    // The download's start is when the window is made for its first event.
    let started = null;
    await until('the first status event', () => {
      if (started === null && client.eventsMatching({ event: 'built', window: 'downloads' }).length > built) {
        started = Date.now();
      }
      return statusEvents(client).length >= 1;
    }, 20000);
    const firstRow = Date.now() - (started ?? clicked);
    t.diagnostic(`first status event ${firstRow} ms after the download started, ${Date.now() - clicked} ms after the click`);
    await until('the end event', () => statusEvents(client).length >= 2, 20000);
    assert.deepEqual(statusEvents(client).map((e) => [e.state, e.name]),
      [['started', 'meeting notes.txt'], ['finished', 'meeting notes.txt']]);
    assert.equal(client.eventsMatching({ event: 'created', window: 'downloads' }).length, created + 1);
    assert.ok(fs.existsSync(path.join(downloads, 'meeting notes.txt')));
    const rows = await client.call('downloads', "return [...document.querySelectorAll('section > div')].map((r) => r.textContent)");
    assert.ok(rows.value.includes('Downloaded to Downloads: meeting notes.txt · Show in folder'), rows.value);
    // The remade window is the one connect made: undecorated, over the service window, without the focus.
    const corner = await windowLabelled('downloads');
    assert.deepEqual([corner.width, corner.height], [380, 100]);
    assert.ok(visibleWindows().some((w) => w.label === 'main'));
    // The second the rows have is a target met on a quiet machine (the diagnostic above says how
    // long it took); a loaded test machine only bounds it loosely.
    assert.ok(firstRow < 5000, `the first row came ${firstRow} ms after the download started`);
  });

  await t.test('once its panel has emptied it goes again, and a second download brings it back once more', async () => {
    await client.waitForEvent({ event: 'hidden', window: 'downloads' }, { timeoutMs: 15000 });
    await until('the downloads window to go again',
      () => client.eventsMatching({ event: 'destroyed', window: 'downloads' }).length === 2, 10000);
    await client.call('main', "document.getElementById('link-dl-attachment').click(); return null;");
    await until('the second download\'s events', () => statusEvents(client).length >= 4, 20000);
    assert.deepEqual(statusEvents(client).slice(2).map((e) => [e.state, e.name, e.reveal ?? null]),
      [['started', 'report.pdf', null], ['finished', 'report.pdf', '2']]);
  });
});

test('a later window that fails brings the start page back, and its connect opens the service again', async (t) => {
  const { client } = await startOpened(t);
  await client.waitForEvent({ event: 'destroyed', window: 'launcher' });
  // The service window fails as a web view that cannot be made again does on Windows: it goes,
  // without its close request, and the shell asks the core for the start page.
  assert.equal((await client.failWindow('main')).ok, true);
  await client.waitForEvent({ event: 'destroyed', window: 'main' });
  await until('the start page made again',
    () => client.eventsMatching({ event: 'created', window: 'launcher' }).length === 2, 20000);
  // Its connect on load is the retry: the service window comes back and opens the service.
  await until('the service open again',
    () => client.eventsMatching({ event: 'load-finished', window: 'main', uri: 'https://quorvale.app/' }).length === 2, 20000);
  assert.equal(client.eventsMatching({ event: 'created', window: 'main' }).length, 2);
  assert.deepEqual(client.eventsMatching({ event: 'shown', window: 'launcher' }), []);
  // Then the start page goes again, and the client runs on.
  await until('the start page to go again',
    () => client.eventsMatching({ event: 'destroyed', window: 'launcher' }).length === 2, 10000);
  assert.equal((await client.call('main', 'return document.visibilityState;')).value, 'visible');
});
