'use strict';
// Downloads from the service in WebKitGTK: where the files land (a Downloads folder of the test's
// own), what the corner window shows and where it sits, refused downloads, and "Show in folder"
// reaching a file manager on a private session bus.
const test = require('node:test');
const assert = require('node:assert/strict');
const { execFileSync, spawn } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const readline = require('node:readline');
const { pathToFileURL } = require('node:url');
const { startService, startClient, visibleWindows, until } = require('./harness');
const { patternBytes, NOTES, LARGE_BYTES } = require('../service/download_cases');

const fakeFileManager = path.join(path.dirname(process.env.QUORVALE_E2E_BINARY || ''), 'quorvale_fake_file_manager');
const serviceTitle = 'Quorvale · v0.5.7';

// A client folder whose XDG Downloads folder is one of the test's own, with a blank in its name;
// it does not exist yet, so the client must create it.
function homeWithDownloads() {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'quorvale-client-'));
  const downloads = path.join(dir, 'My Downloads');
  fs.mkdirSync(path.join(dir, 'config'), { recursive: true });
  fs.writeFileSync(path.join(dir, 'config', 'user-dirs.dirs'), `XDG_DOWNLOAD_DIR="${downloads}"\n`);
  return { dir, downloads };
}

// Reads lines of a child's standard output as they come.
function lineReader(child) {
  const lines = [];
  readline.createInterface({ input: child.stdout }).on('line', (line) => lines.push(line));
  return lines;
}

// A session bus of the test's own with the fake file manager on it; stopped after the test.
// `args` go to the fake (`--hang SECONDS`: it answers each call that much later).
async function privateBusWithFileManager(t, dir, args = []) {
  const address = `unix:path=${path.join(dir, 'session-bus')}`;
  const bus = spawn('dbus-daemon', ['--session', '--nofork', '--nopidfile', `--address=${address}`, '--print-address=1'],
    { stdio: ['ignore', 'pipe', 'inherit'] });
  const busLines = lineReader(bus);
  await until('the session bus', () => busLines.length > 0, 10000);
  const manager = spawn(fakeFileManager, args, {
    stdio: ['ignore', 'pipe', 'inherit'],
    env: { PATH: process.env.PATH, DBUS_SESSION_BUS_ADDRESS: address },
  });
  const calls = lineReader(manager);
  await until('the fake file manager', () => calls.includes('ready'), 10000);
  t.after(() => {
    manager.kill();
    bus.kill();
  });
  return {
    address,
    calls: () => calls.filter((line) => line !== 'ready' && line !== 'answered').map((line) => JSON.parse(line)),
    answered: () => calls.includes('answered'),
  };
}

// A real window manager, which decides the focus as a desktop would (without one, X leaves the
// focus wherever it was).
async function startWindowManager(t) {
  const manager = spawn('openbox', ['--sm-disable'], { stdio: 'ignore', env: process.env });
  t.after(() => manager.kill());
  await until('the window manager', () => {
    try {
      return /window id/.test(execFileSync('xprop', ['-root', '_NET_SUPPORTING_WM_CHECK'], { encoding: 'utf8' }));
    } catch {
      return false;
    }
  }, 10000);
}

// The service, and the driver build of the client on the service's downloads page, with every
// status event the downloads page receives recorded in `window.__events` there.
async function startOnDownloadsPage(t, env = {}) {
  const home = homeWithDownloads();
  const service = await startService();
  const client = await startClient({ driver: true, dir: home.dir, env });
  t.after(async () => {
    await client.stop();
    await service.stop();
  });
  await client.waitForEvent({ event: 'load-finished', window: 'main', uri: 'https://quorvale.app/' });
  await until('the downloads page',
    async () => (await client.call('downloads', 'return document.readyState')).value === 'complete', 20000);
  await client.call('downloads', `
    window.__events = [];
    window.addEventListener('quorvale-download-status', (event) => window.__events.push(event.detail));
    return null;`);
  await client.call('main', "location.assign('/downloads'); return null;");
  await client.waitForEvent({ event: 'load-finished', window: 'main', uri: /^https:\/\/quorvale\.app\/downloads/ });
  const events = async () => (await client.call('downloads', 'return window.__events')).value;
  return {
    service,
    client,
    downloads: home.downloads,
    events,
    click: (id) => client.call('main', `document.getElementById(${JSON.stringify(id)}).click(); return null;`),
    async waitForEvents(count) {
      let last = [];
      await until(`${count} status events`, async () => {
        last = await events();
        return last.length >= count;
      }, 60000).catch(() => assert.fail(`events so far: ${JSON.stringify(last)}`));
      return last;
    },
    entries: () => (fs.existsSync(home.downloads) ? fs.readdirSync(home.downloads).sort() : []),
    read: (name) => fs.readFileSync(path.join(home.downloads, name)),
  };
}

const byStateAndName = (events) => events.map((e) => [e.state, e.name, e.reveal ?? null]);

test('downloads land under free names and are announced in the corner window', async (t) => {
  await startWindowManager(t);
  const s = await startOnDownloadsPage(t);

  await t.test('a download link lands under its name, a second one as " (1)"', async () => {
    await s.click('link-dl-attribute');
    await s.waitForEvents(2);
    await s.click('link-dl-attribute');
    const events = await s.waitForEvents(4);
    assert.deepEqual(byStateAndName(events), [
      ['started', 'meeting notes.txt', null], ['finished', 'meeting notes.txt', '1'],
      ['started', 'meeting notes (1).txt', null], ['finished', 'meeting notes (1).txt', '2'],
    ]);
    assert.ok(events.every((e) => e.id === 'https://quorvale.app/files/notes.txt' && e.lang === null));
    assert.deepEqual(s.entries(), ['meeting notes (1).txt', 'meeting notes.txt']);
    assert.equal(s.read('meeting notes (1).txt').toString('utf8'), NOTES);
  });

  await t.test('the corner window shows the rows 20 px inside the service window, without the focus', async () => {
    const windows = await until('the downloads window on screen', () => {
      const shown = visibleWindows();
      return shown.some((w) => w.label === 'downloads') && shown;
    }, 10000);
    const main = windows.find((w) => w.label === 'main');
    const corner = windows.find((w) => w.label === 'downloads');
    assert.deepEqual([corner.width, corner.height], [380, 100]);
    assert.deepEqual([corner.x, corner.y], [main.x + main.width - 380 - 20, main.y + main.height - 100 - 20]);
    const focused = execFileSync('xdotool', ['getwindowfocus', 'getwindowname'], { encoding: 'utf8' }).trim();
    assert.equal(focused, serviceTitle);
    const rows = await s.client.call('downloads', "return [...document.querySelectorAll('section > div')].map((r) => r.textContent)");
    assert.ok(rows.value.includes('Downloaded to Downloads: meeting notes (1).txt · Show in folder'), rows.value);
    // Five seconds after the last change the panel empties and the window hides.
    await until('the window to hide', () => !visibleWindows().some((w) => w.label === 'downloads'), 15000);
    await s.client.waitForEvent({ event: 'hidden', window: 'downloads' });
  });

  await t.test('an attachment response lands', async () => {
    const before = (await s.events()).length;
    await s.click('link-dl-attachment');
    const events = await s.waitForEvents(before + 2);
    assert.deepEqual(byStateAndName(events.slice(before)), [['started', 'report.pdf', null], ['finished', 'report.pdf', '3']]);
    assert.equal(s.read('report.pdf').subarray(0, 5).toString(), '%PDF-');
  });

  await t.test('without a file manager on the bus, "Show in folder" opens the folder', async () => {
    const pressed = await s.client.call('downloads', `
      const button = [...document.querySelectorAll('section button')].find((b) => b.textContent.includes('report.pdf'));
      button.click();
      for (let i = 0; i < 100 && button.disabled; i++) await new Promise((r) => setTimeout(r, 50));
      return button.disabled;`);
    assert.equal(pressed.value, true);
    // GIO hands a local folder to the handler as its path.
    await until('the folder to open', () => s.client.opened().includes(s.downloads), 10000);
  });

  await t.test('two downloads of one name that start together both survive; an older file keeps its bytes', async () => {
    fs.writeFileSync(path.join(s.downloads, 'large.bin'), 'precious');
    const before = (await s.events()).length;
    // The second starts once the first has its destination, long before its file is complete.
    await s.click('link-dl-slow');
    await s.waitForEvents(before + 1);
    await s.click('link-dl-slow');
    const events = (await s.waitForEvents(before + 4)).slice(before);
    const started = events.filter((e) => e.state === 'started').map((e) => e.name).sort();
    assert.deepEqual(started, ['large (1).bin', 'large (2).bin']);
    assert.deepEqual(events.filter((e) => e.state === 'finished').map((e) => e.name).sort(), started);
    assert.equal(s.read('large.bin').toString(), 'precious');
    const expected = patternBytes(0, LARGE_BYTES);
    for (const name of started) assert.ok(s.read(name).equals(expected), name);
  });

  await t.test('a download that fails midway leaves no file and no partial file', async () => {
    const before = (await s.events()).length;
    const entries = s.entries();
    await s.click('link-dl-broken');
    const events = (await s.waitForEvents(before + 2)).slice(before);
    assert.deepEqual(byStateAndName(events), [['started', 'broken.bin', null], ['failed', 'broken.bin', null]]);
    assert.deepEqual(s.entries(), entries);
    // Its name was held only while it ran.
    await s.click('link-dl-broken');
    assert.deepEqual(byStateAndName((await s.waitForEvents(before + 4)).slice(before + 2)),
      [['started', 'broken.bin', null], ['failed', 'broken.bin', null]]);
  });

  await t.test("another origin's page cannot download, and nothing is announced", async () => {
    const before = await s.events();
    const entries = s.entries();
    const loaded = await s.client.loadUnchecked('main', 'https://get.quorvale.app/site/try-download');
    assert.equal(loaded.ok, true);
    await s.client.waitForEvent({ event: 'download-refused', window: 'main', subject: 'https://get.quorvale.app/site/file.bin' });
    assert.ok(s.service.requests().some((r) => r.host === 'get.quorvale.app' && r.url === '/site/file.bin'));
    await new Promise((resolve) => setTimeout(resolve, 1000));
    assert.deepEqual(await s.events(), before);
    assert.deepEqual(s.entries(), entries);
  });
});

test('"Show in folder" reaches the file manager with the file\'s URI', async (t) => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'quorvale-bus-'));
  t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
  const bus = await privateBusWithFileManager(t, dir);
  const s = await startOnDownloadsPage(t, { DBUS_SESSION_BUS_ADDRESS: bus.address });
  await s.click('link-dl-attribute');
  await s.waitForEvents(2);
  const pressed = await s.client.call('downloads', `
    const button = document.querySelector('section button');
    button.click();
    for (let i = 0; i < 100 && button.disabled; i++) await new Promise((r) => setTimeout(r, 50));
    return { text: button.textContent, disabled: button.disabled };`);
  assert.deepEqual(pressed.value, { text: 'Downloaded to Downloads: meeting notes.txt · Show in folder', disabled: true });
  const calls = await until('the ShowItems call', () => bus.calls().length > 0 && bus.calls(), 10000);
  assert.deepEqual(calls, [{
    method: 'ShowItems',
    uris: [pathToFileURL(path.join(s.downloads, 'meeting notes.txt')).href],
    startup: '',
  }]);
});

test('a file manager that hangs for 10 s leaves every window responsive and downloads announced', async (t) => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'quorvale-bus-'));
  t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
  const bus = await privateBusWithFileManager(t, dir, ['--hang', '10']);
  const s = await startOnDownloadsPage(t, { DBUS_SESSION_BUS_ADDRESS: bus.address });
  await s.click('link-dl-attribute');
  await s.waitForEvents(2);
  await s.client.call('downloads', "document.querySelector('section button').click(); return null;");
  await until('the ShowItems call', () => bus.calls().length === 1, 10000);

  // While the file manager has not answered, each window's page answers, more than once, and a
  // new download is announced in the corner window.
  const windows = ['main', 'downloads', 'launcher'];
  for (let round = 0; round < 3; round++) {
    for (const window of windows) {
      const reply = await s.client.call(window, 'return document.readyState;');
      assert.deepEqual([window, reply.ok, reply.value], [window, true, 'complete']);
    }
  }
  await s.click('link-dl-attachment');
  const events = await s.waitForEvents(4);
  assert.deepEqual(byStateAndName(events.slice(2)), [['started', 'report.pdf', null], ['finished', 'report.pdf', '2']]);
  assert.equal(bus.answered(), false, 'the file manager answered before the windows were tried');

  // Its late answer still reaches the page: the button stays used up, as after any success.
  await until('the file manager to answer', () => bus.answered(), 20000);
  const button = await s.client.call('downloads', `
    const button = [...document.querySelectorAll('section button')].find((b) => b.textContent.includes('notes'));
    return button ? button.disabled : 'gone';`);
  assert.notEqual(button.value, false);
});

// Where the corner window is on screen against the service window's corner, once its place has
// stayed the same for two looks (or it hid after one): [dx, dy, width, height], [0, 0, 380, 100]
// when it stands 20 px inside the corner.
async function cornerOffset() {
  let last = null;
  await until('the corner window on screen', async () => {
    const shown = visibleWindows();
    const main = shown.find((w) => w.label === 'main');
    const corner = shown.find((w) => w.label === 'downloads');
    if (!main || !corner) return last !== null;
    const offset = [corner.x - (main.x + main.width - 380 - 20), corner.y - (main.y + main.height - 100 - 20),
      corner.width, corner.height];
    const steady = JSON.stringify(offset) === JSON.stringify(last);
    last = offset;
    return steady;
  }, 10000);
  return last;
}

test('the corner window lands in its corner each time: downloads in a row with hiding between', async (t) => {
  await startWindowManager(t);
  // Three downloads in a row, then a fresh client's first, whose window is realized and shown for
  // the first time. Each shows the window, announces start and end while the window manager takes
  // it in, and lets it hide again (five seconds after the last change).
  const links = ['link-dl-attribute', 'link-dl-attachment', 'link-dl-attribute'];
  for (const [client, downloads] of [[1, 3], [2, 1]]) {
    await t.test(`client ${client}, ${downloads} download(s)`, async (t) => {
      const s = await startOnDownloadsPage(t);
      for (let i = 0; i < downloads; i++) {
        const before = (await s.events()).length;
        await s.click(links[i]);
        await s.waitForEvents(before + 2);
        assert.deepEqual(await cornerOffset(), [0, 0, 380, 100], `download ${i + 1}`);
        if (i + 1 < downloads) {
          await until('the window to hide',
            () => !visibleWindows().some((w) => w.label === 'downloads'), 15000);
        }
      }
    });
  }
});
