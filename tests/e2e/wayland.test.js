'use strict';
// The client under a Wayland compositor: weston with its headless backend, with and without XWayland.
const test = require('node:test');
const assert = require('node:assert/strict');
const { spawn, execFileSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { startBoth, until, visibleWindows } = require('./harness');

const serviceLoaded = { event: 'load-finished', window: 'main', uri: /^https:\/\/quorvale\.app\// };

// A compositor of the test's own; `display` is its XWayland server's X display when asked for.
async function startWeston(t, { xwayland }) {
  const runtime = fs.mkdtempSync('/tmp/quorvale-weston-');
  fs.chmodSync(runtime, 0o700);
  const socket = path.join(runtime, 'wayland-quorvale');
  const compositor = spawn('weston', ['--backend=headless-backend.so', `--socket=${path.basename(socket)}`,
    '--width=1280', '--height=1024', '--idle-time=0', ...(xwayland ? ['--xwayland'] : [])], {
    env: { PATH: process.env.PATH, XDG_RUNTIME_DIR: runtime }, stdio: ['ignore', 'pipe', 'pipe'], detached: true,
  });
  let log = '';
  compositor.stdout.on('data', (chunk) => { log += chunk; });
  compositor.stderr.on('data', (chunk) => { log += chunk; });
  const exited = new Promise((resolve) => compositor.once('exit', resolve));
  t.after(async () => {
    if (compositor.exitCode === null && compositor.signalCode === null) {
      process.kill(-compositor.pid, 'SIGTERM');
      await exited;
    }
    // The client's web processes may still be writing their sandbox files here while they end: the
    // folder goes once they are done, and what cannot go stays behind without failing the test (its
    // other cleanups, the service's among them, still have to run).
    try {
      fs.rmSync(runtime, { recursive: true, force: true, maxRetries: 20, retryDelay: 100 });
    } catch (error) {
      t.diagnostic(`left behind: ${runtime} (${error.code})`);
    }
  });
  await until(`the compositor (${log})`, () => fs.existsSync(socket), 20000);
  const display = xwayland
    ? await until(`XWayland (${log})`, () => (/xserver listening on display (:\d+)/.exec(log) || [])[1], 20000)
    : '';
  return { socket: path.basename(socket), runtime, display };
}

// The service window's page is visible, and the downloads window's once it is shown.
async function assertPagesShown(client) {
  assert.equal((await client.call('main', 'return document.visibilityState;')).value, 'visible');
  assert.equal((await client.show('downloads')).ok, true);
  const shown = await client.call('downloads',
    "if (document.visibilityState !== 'visible') await new Promise((resolve) => " +
    "document.addEventListener('visibilitychange', resolve, { once: true })); return document.visibilityState;");
  assert.equal(shown.value, 'visible');
}

function onDisplay(display, program, args) {
  return execFileSync(program, args, { encoding: 'utf8', env: { ...process.env, DISPLAY: display } });
}

// Weston's own window manager for XWayland places windows itself (a requested position is not
// kept), so what is checked is that the client runs as an X11 client there and knows where its
// windows really are, which it cannot on Wayland itself.
test('with XWayland the client runs through it: its windows show, carry the app id and know their place',
  async (t) => {
    const weston = await startWeston(t, { xwayland: true });
    const { client } = await startBoth(t, {
      driver: true, env: { WAYLAND_DISPLAY: weston.socket, XDG_RUNTIME_DIR: weston.runtime, DISPLAY: weston.display },
    });
    await client.waitForEvent(serviceLoaded);
    await client.waitForEvent({ event: 'load-finished', window: 'downloads' });
    assert.equal((await client.call('main', 'return document.visibilityState;')).value, 'visible');

    assert.equal((await client.show('downloads')).ok, true);
    const id = await until('the downloads window on XWayland',
      () => visibleWindows(weston.display).find((w) => w.label === 'downloads')?.id, 20000);
    assert.equal(onDisplay(weston.display, 'xprop', ['-id', id, 'WM_CLASS']).trim(),
      'WM_CLASS(STRING) = "app.quorvale.desktop", "app.quorvale.desktop"');
    assert.equal((await client.move('downloads', 884, 908)).ok, true);
    const onScreen = () => {
      const info = onDisplay(weston.display, 'xwininfo', ['-id', id]);
      return { x: Number(/Absolute upper-left X:\s+(-?\d+)/.exec(info)[1]),
        y: Number(/Absolute upper-left Y:\s+(-?\d+)/.exec(info)[1]) };
    };
    await new Promise((resolve) => setTimeout(resolve, 1000));
    assert.deepEqual((await client.position('downloads')).value, onScreen());
  });

test('on Wayland alone the client still starts and shows its windows', async (t) => {
  const weston = await startWeston(t, { xwayland: false });
  const { client } = await startBoth(t, {
    driver: true, env: { WAYLAND_DISPLAY: weston.socket, XDG_RUNTIME_DIR: weston.runtime, DISPLAY: '' },
  });
  await client.waitForEvent(serviceLoaded);
  await assertPagesShown(client);
});

// WAYLAND_DISPLAY may name the compositor's socket by its full path, anywhere; the client's own
// runtime folder is another one here, so the socket is found only through that path, and the
// sandboxed web processes need it too.
test('on Wayland with an absolute WAYLAND_DISPLAY the sandboxed pages load and show', async (t) => {
  const weston = await startWeston(t, { xwayland: false });
  const { client } = await startBoth(t, {
    driver: true, env: { WAYLAND_DISPLAY: path.join(weston.runtime, weston.socket), DISPLAY: '' },
  });
  await client.waitForEvent(serviceLoaded);
  await client.waitForEvent({ event: 'load-finished', window: 'downloads' });
  assert.ok(!client.lines.some((line) => /without its sandbox/.test(line)), 'the sandbox is off');
  await assertPagesShown(client);
  assert.ok(!client.lines.some((line) => /web process (crashed|terminated)|crash/i.test(line)),
    client.lines.filter((line) => /crash|terminated/i.test(line)).join('\n'));
});
