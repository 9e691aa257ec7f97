'use strict';
// The once-per-run update check and its prompt.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const http = require('node:http');
const net = require('node:net');
const os = require('node:os');
const path = require('node:path');
const { startBoth, visibleWindows, screenSize, until, windowLabelled, sandboxUnavailableReason } = require('./harness');

test('a newer listed installer opens the prompt once, over the service window', async (t) => {
  const { service, client } = await startBoth(t, { downloads: 'newer', driver: true });
  await client.waitForEvent({ event: 'created', window: 'update' });
  const prompt = await windowLabelled('update', 10000);
  assert.deepEqual([prompt.width, prompt.height], [480, 300]);
  const screen = screenSize();
  assert.deepEqual([prompt.x, prompt.y], [(screen.width - 480) / 2, (screen.height - 300) / 2]);
  const text = await client.waitForPage('update', `const message = document.getElementById('message');
    return message ? message.textContent : '';`);
  assert.equal(text, 'Version 0.10.0 is available. You have 0.5.7.');

  // Later loads in the service window start no second check. The check starts on the UI thread
  // when a load has finished: a call answered from there after the load's event comes after it.
  await client.call('main', "location.assign('/about'); return null;");
  await client.waitForEvent({ event: 'load-finished', window: 'main', uri: /^https:\/\/quorvale\.app\/about/ });
  await client.call('main', 'return null;');
  assert.equal(client.eventsMatching({ event: 'created', window: 'update' }).length, 1);
  assert.equal(service.requests().filter((r) => r.host === 'get.quorvale.app').length, 1);
  const check = service.requests().find((r) => r.host === 'get.quorvale.app');
  assert.deepEqual([check.method, check.url, check.userAgent, check.cookie], ['GET', '/site/downloads', null, null],
    'one plain GET with no user agent or cookie of our own');

  // "Later" closes the prompt and leaves the service window.
  await client.call('update', "document.getElementById('later').click(); return null;");
  await client.waitForEvent({ event: 'destroyed', window: 'update' });
  assert.ok(visibleWindows().some((w) => w.label === 'main'));
});

test('"Open downloads" hands the download page to the browser and closes the prompt', async (t) => {
  const { client } = await startBoth(t, { downloads: 'newer', driver: true });
  await client.waitForEvent({ event: 'load-finished', window: 'update', uri: 'quorvale://localhost/update.html' });
  await client.waitForPage('update', "return document.getElementById('download').textContent;");
  await client.call('update', "document.getElementById('download').click(); return null;");
  await client.waitForEvent({ event: 'destroyed', window: 'update' });
  // The handler is started, not waited for: it writes what it was given a moment later.
  await until('the browser to be handed the page', () => client.opened().length > 0, 10000);
  assert.deepEqual(client.opened(), ['https://get.quorvale.app/site/downloads']);
});

test('a download page answering 404 opens nothing and writes nothing', async (t) => {
  const { service, client } = await startBoth(t, { downloads: 'notfound', driver: true });
  await client.waitForEvent({ event: 'load-finished', window: 'main', uri: /^https:\/\/quorvale\.app\// });
  await until('the check', () => service.requests().some((r) => r.host === 'get.quorvale.app'), 15000);
  // The check ends without a sign of its own: what can be waited for is its request, then a call
  // answered by the UI thread, where a prompt would have been built.
  await client.waitForPage('main', 'return document.readyState === "complete";');
  assert.deepEqual(client.eventsMatching({ window: 'update' }), []);
  // Nothing but the shell's own debug lines on standard error (and the platform's complaints that
  // this machine has no accessibility bus, and in the sandbox no session bus behind WebKit's proxy),
  // and, where bubblewrap cannot run, the client's one line that says so.
  const unavailable = sandboxUnavailableReason();
  assert.deepEqual(client.lines.filter((l) => l.trim() &&
    !/Quorvale-DEBUG|a11y bus|accessibility bus|^\*\* \(process:\d+\): WARNING \*\*: [\d:.]+: Failed to connect to bus: /
      .test(l)), unavailable ? [`Quorvale desktop: web content runs without its sandbox: ${unavailable}`] : []);
});

// An HTTPS proxy of the test's own (CONNECT only) that records the target of each tunnel.
async function startProxy(t) {
  const tunnels = [];
  const sockets = new Set();
  const proxy = http.createServer((req, res) => {
    tunnels.push(`${req.method} ${req.url}`);
    res.writeHead(405).end();
  });
  proxy.on('connect', (req, socket, head) => {
    tunnels.push(req.url);
    const [host, port] = req.url.split(':');
    const upstream = net.connect(Number(port), host, () => {
      socket.write('HTTP/1.1 200 Connection Established\r\n\r\n');
      upstream.write(head);
      upstream.pipe(socket);
      socket.pipe(upstream);
    });
    for (const end of [socket, upstream]) {
      sockets.add(end);
      end.on('error', () => {});
      end.on('close', () => sockets.delete(end));
    }
    upstream.on('close', () => socket.destroy());
    socket.on('close', () => upstream.destroy());
  });
  await new Promise((resolve) => proxy.listen(3128, '127.0.0.1', resolve));
  t.after(() => new Promise((resolve) => {
    for (const socket of sockets) socket.destroy();
    proxy.close(resolve);
  }));
  return { tunnels: () => tunnels.slice() };
}

test('the check takes the proxy set in the desktop\'s settings, as the service window does', async (t) => {
  const proxy = await startProxy(t);
  // A desktop whose proxy is set in its settings only (GSettings, kept in a key file here), not in
  // the environment.
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'quorvale-client-'));
  const settings = path.join(dir, 'config', 'glib-2.0', 'settings');
  fs.mkdirSync(settings, { recursive: true });
  fs.writeFileSync(path.join(settings, 'keyfile'),
    "[system/proxy]\nmode='manual'\n\n[system/proxy/https]\nhost='127.0.0.1'\nport=3128\n");
  const { service, client } = await startBoth(t, {
    downloads: 'newer', driver: true, dir, env: { GSETTINGS_BACKEND: 'keyfile', XDG_CURRENT_DESKTOP: 'GNOME' },
  });
  await client.waitForEvent({ event: 'created', window: 'update' });
  await client.waitForPage('update', "return document.getElementById('message').textContent !== '';");
  assert.equal(service.requests().filter((r) => r.host === 'get.quorvale.app').length, 1);
  const tunnels = proxy.tunnels();
  assert.ok(tunnels.includes('get.quorvale.app:443'), `tunnels: ${tunnels}`);
  assert.ok(tunnels.includes('quorvale.app:443'), `the service window went direct; tunnels: ${tunnels}`);
});
