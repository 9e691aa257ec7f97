'use strict';
// The service window comes back by itself: while it shows its error page it tries the service again,
// on its own timer and at once when the network comes back, with no click.
const test = require('node:test');
const assert = require('node:assert/strict');
const { execFileSync, spawn } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const readline = require('node:readline');
const { startClient, startService, until } = require('./harness');

const errorPage = { event: 'load-finished', window: 'main', uri: /^quorvale:\/\/localhost\/load-error/ };
const serviceLoaded = { event: 'load-finished', window: 'main', uri: /^https:\/\/quorvale\.app\// };

const nextAttempt = (client) => client.call('main', `const line = document.getElementById('next-attempt');
  return line && line.textContent;`).then((reply) => reply.value);

// Starts the client with nothing listening on the service's port: every connection is refused.
async function clientWithoutService(t, options = {}) {
  const client = await startClient({ driver: true, ...options });
  const stops = [() => client.stop()];
  t.after(async () => {
    for (const stop of stops.reverse()) await stop();
  });
  return { client, later: (stop) => stops.push(stop) };
}

// A private bus with a fake logind on it (fake_logind.cpp); a client started with `env` has it as
// its system bus. `send('wake')` says the machine has woken up.
async function startFakeLogind() {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'quorvale-system-bus-'));
  const address = `unix:path=${path.join(dir, 'bus')}`;
  const daemon = spawn('dbus-daemon', ['--session', '--nofork', `--address=${address}`], { stdio: 'ignore' });
  const fake = { child: null, said: [] };
  const stop = async () => {
    for (const child of [fake.child, daemon].filter(Boolean)) {
      if (child.exitCode === null && child.signalCode === null) {
        const exited = new Promise((resolve) => child.once('exit', resolve));
        child.kill('SIGTERM');
        await exited;
      }
    }
    fs.rmSync(dir, { recursive: true, force: true });
  };
  try {
    await until('the private system bus', () => fs.existsSync(path.join(dir, 'bus')), 10000);
    fake.child = spawn(path.join(path.dirname(process.env.QUORVALE_E2E_BINARY), 'quorvale_fake_logind'), [],
      { env: { PATH: process.env.PATH, DBUS_SYSTEM_BUS_ADDRESS: address }, stdio: ['pipe', 'pipe', 'inherit'] });
    fake.child.stdin.on('error', () => {});
    readline.createInterface({ input: fake.child.stdout }).on('line', (line) => fake.said.push(line));
    await until('the fake logind', () => fake.said.includes('ready') || fake.child.exitCode !== null, 10000);
    if (!fake.said.includes('ready')) throw new Error('the fake logind did not start');
  } catch (error) {
    await stop();
    throw error;
  }
  return {
    env: { DBUS_SYSTEM_BUS_ADDRESS: address },
    send: (line) => fake.child.stdin.write(`${line}\n`),
    said: () => fake.said.slice(),
    stop,
  };
}

// Waits until the service window has shown its error page `count` times in all.
function errorPages(client, count) {
  return until(`error page ${count}`, () => client.eventsMatching(errorPage).length >= count, 40000);
}

test('the service window loads the service by itself once it accepts connections again', async (t) => {
  const { client, later } = await clientWithoutService(t, { language: 'de' });
  await errorPages(client, 1);
  // The first wait is a few seconds, said in the window's language and counted down.
  assert.match(await nextAttempt(client), /^Neuer Versuch von selbst in 0:0[45]$/);
  const attemptsBefore = client.eventsMatching({ event: 'load-started', window: 'main', uri: 'https://quorvale.app/' }).length;

  // The first attempt fails as the service is still down, and the next wait is longer.
  await errorPages(client, 2);
  assert.equal(client.eventsMatching({ event: 'load-started', window: 'main', uri: 'https://quorvale.app/' }).length,
    attemptsBefore + 1);
  assert.match(await nextAttempt(client), /^Neuer Versuch von selbst in 0:(0[789]|10)$/);

  const service = await startService({ downloads: 'newer' });
  later(() => service.stop());
  const started = Date.now();
  await client.waitForEvent(serviceLoaded, { timeoutMs: 15000 });
  assert.ok(Date.now() - started <= 11000, `back after ${Date.now() - started} ms`);
  // Loaded as "Try again" loads it: the page scripts ran, and the once-per-run update check was made.
  assert.equal((await client.waitForPage('main', 'return window.__QUORVALE_CLIENT__?.kind;')), 'desktop');
  await client.waitForEvent({ event: 'created', window: 'update' });
  assert.equal(service.requests().filter((r) => r.host === 'get.quorvale.app').length, 1);

  // Nothing is tried while the service page shows: no load of main after the one that came back.
  const loads = client.eventsMatching({ event: 'load-started', window: 'main' }).length;
  await new Promise((resolve) => setTimeout(resolve, 6000));
  assert.equal(client.eventsMatching({ event: 'load-started', window: 'main' }).length, loads);
});

test('a network that comes back, as GIO\'s network monitor reports it, is tried at once', async (t) => {
  const { client, later } = await clientWithoutService(t);
  // The namespace has only its loopback link and no default route: GIO says there is no network,
  // and the timer tries all the same (the first two attempts).
  await errorPages(client, 3);
  // The wait now is at least 16 s: an attempt within a few seconds of the network's return is the
  // network's.
  assert.match(await nextAttempt(client), /^Trying again by itself in 0:(1[6-9]|20)$/);
  const service = await startService();
  later(() => service.stop());

  // A link with a default route: the kernel tells GIO's monitor, which calls the network available.
  const added = Date.now();
  execFileSync('ip', ['link', 'add', 'qvretry0', 'type', 'veth', 'peer', 'name', 'qvretry1']);
  later(() => execFileSync('ip', ['link', 'del', 'qvretry0']));
  for (const link of ['qvretry0', 'qvretry1']) execFileSync('ip', ['link', 'set', link, 'up']);
  execFileSync('ip', ['addr', 'add', '10.213.7.1/30', 'dev', 'qvretry0']);
  execFileSync('ip', ['route', 'add', 'default', 'via', '10.213.7.2', 'dev', 'qvretry0']);

  await client.waitForLine(/system: network available/, 10000);
  await client.waitForEvent(serviceLoaded, { timeoutMs: 10000 });
  assert.ok(Date.now() - added < 10000, `back after ${Date.now() - added} ms`);
});

test('a wake-up from sleep, as logind says it on the system bus, is tried at once', async (t) => {
  const logind = await startFakeLogind();
  const { client, later } = await clientWithoutService(t, { env: logind.env });
  later(() => logind.stop());
  await errorPages(client, 3);
  assert.match(await nextAttempt(client), /^Trying again by itself in 0:(1[6-9]|20)$/);
  const service = await startService();
  later(() => service.stop());

  const woke = Date.now();
  logind.send('sleep');
  logind.send('wake');
  await until('the wake-up said', () => logind.said().includes('wake'), 5000);
  await client.waitForLine(/system: resumed from sleep/, 10000);
  await client.waitForEvent(serviceLoaded, { timeoutMs: 10000 });
  assert.ok(Date.now() - woke < 10000, `back after ${Date.now() - woke} ms`);
  // Going to sleep is no reason to try.
  assert.equal(client.lines.filter((line) => /system: resumed/.test(line)).length, 1);
});
