'use strict';
// No window navigates to a dropped file: the start window keeps to the local origin and the service
// window keeps refusing file addresses.
const test = require('node:test');
const assert = require('node:assert/strict');
const { spawn, execFileSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const readline = require('node:readline');
const { startBoth, pressConnectToFail, visibleWindows, windowLabelled } = require('./harness');

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// A real drag with the pointer from the drag source's window (top-left corner) to x, y, until the
// client reports an event matching `seen`: on a busy machine a drag can be lost before it starts.
async function dropOn(client, x, y, seen) {
  const move = (px, py) => execFileSync('xdotool', ['mousemove', String(px), String(py)]);
  for (let attempt = 1; ; attempt++) {
    move(50, 50);
    await sleep(200);
    move(60, 60);
    await sleep(200);
    execFileSync('xdotool', ['mousedown', '1']);
    await sleep(200);
    for (let step = 1; step <= 12; step++) {
      move(Math.round(60 + ((x - 60) * step) / 12), Math.round(60 + ((y - 60) * step) / 12));
      await sleep(150);
    }
    await sleep(500);
    execFileSync('xdotool', ['mouseup', '1']);
    try {
      return await client.waitForEvent(seen, { timeoutMs: 8000 });
    } catch (error) {
      if (attempt === 3) throw error;
    }
  }
}

test('a file dropped on the start window or on the service window changes nothing', async (t) => {
  const { client } = await startBoth(t, { driver: true });
  await client.waitForEvent({ event: 'load-finished', window: 'main', uri: 'https://quorvale.app/' });
  await pressConnectToFail(client);
  await client.waitForEvent({ event: 'shown', window: 'launcher' });
  const launcher = await windowLabelled('launcher', 10000);

  const file = path.join(client.dir, 'dropped.txt');
  fs.writeFileSync(file, 'a file from the desktop\n');
  const source = spawn(path.join(path.dirname(process.env.QUORVALE_E2E_BINARY), 'quorvale_drag_source'), [file],
    { stdio: ['ignore', 'pipe', 'inherit'] });
  t.after(() => source.kill());
  await new Promise((resolve) => readline.createInterface({ input: source.stdout }).once('line', resolve));

  await dropOn(client, launcher.x + 320, launcher.y + 400, { event: 'navigation-refused', window: 'launcher', subject: /^file:\/\/.*dropped\.txt$/ });
  await sleep(500);
  assert.equal((await client.call('launcher', 'return location.href;')).value, 'quorvale://localhost/index.html');

  // Beside the start window, on the service window.
  const main = visibleWindows().find((w) => w.label === 'main');
  await dropOn(client, main.x + 1100, main.y + 700, { event: 'navigation-refused', window: 'main', subject: /^file:\/\/.*dropped\.txt$/ });
  await sleep(500);
  assert.equal((await client.call('main', 'return location.href;')).value, 'https://quorvale.app/');
  assert.deepEqual(client.eventsMatching({ event: 'load-started', uri: /^file:/ }), []);
});
