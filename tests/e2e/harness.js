'use strict';
// Starts the local service and the client for end-to-end tests, and reads what the X server shows.
// Runs inside tests/e2e/run's namespaces: the production host names reach the local service.
const { spawn, execFileSync, spawnSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const readline = require('node:readline');

const root = path.resolve(__dirname, '..', '..');
const binary = process.env.QUORVALE_E2E_BINARY;
const certs = process.env.QUORVALE_E2E_CERTS;
// The X tools print window titles in the locale's character set: without a UTF-8 one (a bare
// system has no LANG) "Quorvale · v0.5.7" cannot be read.
const toolEnv = { ...process.env, LC_ALL: 'C.UTF-8' };

function waitUntil(check, timeoutMs, what) {
  const started = Date.now();
  return new Promise((resolve, reject) => {
    const poll = () => {
      let value;
      try {
        value = check();
      } catch (error) {
        return reject(error);
      }
      if (value) return resolve(value);
      if (Date.now() - started > timeoutMs) return reject(new Error(`timed out waiting for ${what}`));
      setTimeout(poll, 50);
    };
    poll();
  });
}

function eventMatches(event, want) {
  return Object.entries(want).every(([key, value]) =>
    (value instanceof RegExp ? typeof event[key] === 'string' && value.test(event[key]) : event[key] === value));
}

function describeEvent(want) {
  return JSON.stringify(want, (key, value) => (value instanceof RegExp ? String(value) : value));
}

// Like waitUntil, for checks that are themselves asynchronous (a call into a page).
async function waitUntilAsync(check, timeoutMs, what) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
}

// The local service on port 443 for both host names; `downloads` picks the download page's answer.
async function startService({ downloads = 'current' } = {}) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'quorvale-service-'));
  const logFile = path.join(dir, 'requests.jsonl');
  const child = spawn(process.execPath, [path.join(root, 'tests/service/server.js'), '--certs', certs, '--port', '443',
    '--bind', '127.0.0.1', '--log', logFile, '--downloads', downloads], { stdio: ['ignore', 'pipe', 'inherit'] });
  const exited = new Promise((resolve) => child.once('exit', resolve));
  const stop = async () => {
    if (child.exitCode === null && child.signalCode === null) {
      child.kill('SIGTERM');
      await exited;
    }
    fs.rmSync(dir, { recursive: true, force: true });
  };
  try {
    await new Promise((resolve, reject) => {
      const lines = readline.createInterface({ input: child.stdout });
      lines.once('line', (line) => (line.startsWith('listening') ? resolve() : reject(new Error(line))));
      child.once('exit', (code) => reject(new Error(`service exited with ${code}`)));
      child.once('error', reject);
      setTimeout(() => reject(new Error('the service did not say it listens within 20 s')), 20000).unref();
    });
  } catch (error) {
    await stop();
    throw error;
  }
  const requests = () => (fs.existsSync(logFile) ? fs.readFileSync(logFile, 'utf8').split('\n').filter(Boolean)
    .map((line) => JSON.parse(line)) : []);
  return {
    requests,
    // The latest layout the service page reported: id -> [left, top, width, height] in CSS pixels.
    async layout() {
      const report = await waitUntil(() => requests().filter((r) => r.url === '/api/layout').pop(), 20000, 'layout');
      return JSON.parse(report.body);
    },
    stop,
  };
}

// A desktop of the client's own: home, XDG folders and a default handler that records what it is
// asked to open, instead of a browser, mail program or file manager.
function makeHome(dir) {
  const data = path.join(dir, 'data');
  const config = path.join(dir, 'config');
  fs.mkdirSync(path.join(data, 'applications'), { recursive: true });
  fs.mkdirSync(config, { recursive: true });
  const opened = path.join(dir, 'opened.txt');
  const recorder = path.join(dir, 'recorder.sh');
  fs.writeFileSync(recorder, `#!/bin/sh\nprintf '%s\\n' "$1" >> '${opened}'\n`, { mode: 0o755 });
  const schemes = [...['http', 'https', 'mailto'].map((s) => `x-scheme-handler/${s}`), 'inode/directory'];
  fs.writeFileSync(path.join(data, 'applications', 'recorder.desktop'),
    `[Desktop Entry]\nType=Application\nName=Recorder\nExec=${recorder} %u\nMimeType=${schemes.join(';')};\n`);
  fs.writeFileSync(path.join(config, 'mimeapps.list'),
    `[Default Applications]\n${schemes.map((s) => `${s}=recorder.desktop`).join('\n')}\n`);
  return { data, config, opened };
}

function sanitizerOptions() {
  const options = {};
  for (const name of ['ASAN_OPTIONS', 'UBSAN_OPTIONS'])
    if (process.env[name]) options[name] = process.env[name];
  return options;
}

// Starts the client (or the driver build with its control channel) in a folder of its own, with
// the stored language file beside it when `language` is given.
// `dir` runs it again in the folder (and so with the profile) of an earlier client.
// `wrap` runs it through a command (and its arguments) that ends by running the client.
async function startClient({ language, driver = false, env = {}, dir: reuse, wrap = [] } = {}) {
  const dir = reuse || fs.mkdtempSync(path.join(os.tmpdir(), 'quorvale-client-'));
  const exe = path.join(dir, 'quorvale_desktop');
  let home;
  try {
    fs.copyFileSync(driver ? `${binary}_driver` : binary, exe);
    fs.chmodSync(exe, 0o755);
    // The web processes' extension, found beside the executable as in the build folder.
    fs.cpSync(path.join(path.dirname(binary), 'web-extensions'), path.join(dir, 'web-extensions'), { recursive: true });
    if (language !== undefined) fs.writeFileSync(path.join(dir, 'desktop-language.txt'), language);
    home = makeHome(dir);
  } catch (error) {
    fs.rmSync(dir, { recursive: true, force: true });
    throw error;
  }
  const [program, ...args] = [...wrap, exe];
  const child = spawn(program, args, {
    cwd: dir,
    detached: true,
    stdio: ['pipe', 'pipe', 'pipe'],
    env: {
      PATH: process.env.PATH, DISPLAY: process.env.DISPLAY, HOME: dir, LANG: 'C.UTF-8',
      XDG_DATA_HOME: home.data, XDG_CONFIG_HOME: home.config, XDG_CACHE_HOME: path.join(dir, 'cache'),
      XDG_RUNTIME_DIR: dir, G_MESSAGES_DEBUG: 'Quorvale', WEBKIT_DISABLE_COMPOSITING_MODE: '1',
      // No session bus: nothing may start one (X11 autolaunch) and leave it running after the test;
      // nor an accessibility bridge, which would complain about the missing bus.
      DBUS_SESSION_BUS_ADDRESS: `unix:path=${path.join(dir, 'no-session-bus')}`, NO_AT_BRIDGE: '1',
      // A sanitizer build writes its reports where tests/e2e/run-sanitized looks for them.
      ...sanitizerOptions(), ...env,
    },
  });
  // Writing to a client that has just ended is not an error of the test's.
  child.stdin.on('error', () => {});
  const lines = [];
  readline.createInterface({ input: child.stderr }).on('line', (line) => lines.push(line));
  const answers = new Map();
  const events = [];
  readline.createInterface({ input: child.stdout }).on('line', (line) => {
    let reply;
    try {
      reply = JSON.parse(line);
    } catch {
      lines.push(line);
      return;
    }
    if (reply && typeof reply.event === 'string') events.push(reply);
    else answers.set(reply.id, reply);
  });
  let ended = null;
  const exited = new Promise((resolve) => {
    child.once('exit', (code, signal) => {
      ended = { code, signal };
      resolve(ended);
    });
    // A client that cannot be started at all ends here too, with the reason.
    child.once('error', (error) => {
      ended = { code: null, signal: null, error: error.message };
      resolve(ended);
    });
  });
  let nextId = 1;
  // A command that ends the client (closing `main`) may see the process go before its answer.
  const send = (command) => {
    const id = nextId++;
    child.stdin.write(`${JSON.stringify({ id, ...command })}\n`);
    return waitUntil(() => answers.get(id) || (ended && { id, ok: true, value: null, ended }), 20000,
      `answer to ${command.op}`);
  };
  return {
    dir,
    pid: child.pid,
    lines,
    exited,
    waitForLine(pattern, timeoutMs = 20000) {
      return waitUntil(() => lines.find((line) => pattern.test(line)), timeoutMs, String(pattern));
    },
    // Driver only: what happened to the windows (see driver.cpp), as the toolkit reported it.
    events,
    // The events that match `want`: each of its members equal, or matched when it is a RegExp.
    eventsMatching: (want) => events.filter((event) => eventMatches(event, want)),
    // Waits for the first event that matches `want`, and `since` skips the events before that index.
    waitForEvent(want, { timeoutMs = 20000, since = 0 } = {}) {
      return waitUntil(() => events.slice(since).find((event) => eventMatches(event, want)), timeoutMs,
        `event ${describeEvent(want)}`);
    },
    opened: () => (fs.existsSync(home.opened) ? fs.readFileSync(home.opened, 'utf8').split('\n').filter(Boolean) : []),
    // Driver only: runs an async function body in a window's page, resolves with {ok, value}.
    call: (window, body) => send({ op: 'call', window, body }),
    close: (window) => send({ op: 'close', window }),
    // Driver only: runs the body in the window's page until it returns a truthy value.
    waitForPage: (window, body, timeoutMs = 20000) => waitUntilAsync(async () => {
      const reply = await send({ op: 'call', window, body });
      return reply.ok && reply.value;
    }, timeoutMs, `${window}: ${body}`),
    // Driver only: loads a page of any origin into a window past its navigation policy.
    loadUnchecked: (window, url) => send({ op: 'load-unchecked', window, url }),
    // Driver only: ends the web process of a window's view, as a crash would.
    terminate: (window) => send({ op: 'terminate', window }),
    show: (window) => send({ op: 'show', window }),
    move: (window, x, y) => send({ op: 'move', window, x, y }),
    position: (window) => send({ op: 'position', window }),
    // Ends the client if it still runs; `keep` leaves its folder for a later start.
    async stop({ keep = false } = {}) {
      if (ended === null && child.exitCode === null && child.signalCode === null) {
        try {
          process.kill(-child.pid, 'SIGKILL');
        } catch {
          // already gone
        }
      }
      await exited;
      // WebKit's web and network processes end shortly after the client and may still write into
      // its data folder meanwhile.
      if (!keep) fs.rmSync(dir, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 });
    },
  };
}

// Driver only: presses the start page's button with its next connect call made to fail natively
// (its language is swapped, on the way to the bridge relay, for one the client does not support),
// so that the launcher comes back with its error text as after a real failure.
const failingConnect = `
    window.addEventListener('quorvale-bridge-call', (event) => {
      const call = JSON.parse(event.detail);
      if (call.cmd !== 'connect' || call.args.language === 'DE') return;
      event.stopImmediatePropagation();
      call.args.language = 'DE';
      window.dispatchEvent(new CustomEvent('quorvale-bridge-call', { detail: JSON.stringify(call) }));
    }, { capture: true });
    document.getElementById('connect').click();
`;

function pressConnectToFail(client) {
  return client.call('launcher', `${failingConnect} return null;`);
}

// Starts the local service and a client for one test, and stops both after it.
// Each is stopped after the test even when the other did not start.
async function startBoth(t, { downloads, ...client } = {}) {
  const service = await startService({ downloads });
  let started = null;
  t.after(async () => {
    if (started) await started.stop();
    await service.stop();
  });
  started = await startClient(client);
  return { service, client: started };
}

// A private session bus with a fake desktop notification service on it (fake_notifications.cpp).
// A client started with `env` uses that bus; `calls()` lists what the fake service was asked and
// `click(id)` clicks a notification.
async function startNotificationService() {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'quorvale-bus-'));
  const socket = path.join(dir, 'bus');
  const address = `unix:path=${socket}`;
  const daemon = spawn('dbus-daemon', ['--session', '--nofork', `--address=${address}`], { stdio: 'ignore' });
  const stopAll = async (...children) => {
    for (const child of children) {
      if (child.exitCode === null && child.signalCode === null) {
        const exited = new Promise((resolve) => child.once('exit', resolve));
        child.kill('SIGTERM');
        await exited;
      }
    }
    fs.rmSync(dir, { recursive: true, force: true });
  };
  await waitUntil(() => fs.existsSync(socket), 10000, 'the session bus');
  const fake = spawn(path.join(path.dirname(binary), 'quorvale_fake_notifications'), [],
    { env: { PATH: process.env.PATH, DBUS_SESSION_BUS_ADDRESS: address }, stdio: ['pipe', 'pipe', 'inherit'] });
  fake.stdin.on('error', () => {});
  const calls = [];
  let ready = false;
  readline.createInterface({ input: fake.stdout }).on('line', (line) => {
    const value = JSON.parse(line);
    if (value === 'ready') ready = true;
    else calls.push(value);
  });
  await waitUntil(() => ready || fake.exitCode !== null, 10000, 'the fake notification service');
  if (!ready) {
    await stopAll(daemon);
    throw new Error('the fake notification service did not start');
  }
  return {
    env: { DBUS_SESSION_BUS_ADDRESS: address },
    calls: () => calls.slice(),
    click: (id) => fake.stdin.write(`invoke ${id}\n`),
    stop: () => stopAll(fake, daemon),
  };
}

// The id of the mapped window whose title is exactly `title`, once there is one.
function windowTitled(title, timeoutMs = 10000) {
  return waitUntil(() => {
    try {
      return execFileSync('xdotool', ['search', '--onlyvisible', '--name', `^${title}$`], { encoding: 'utf8' })
        .split('\n').filter(Boolean)[0];
    } catch {
      return null;
    }
  }, timeoutMs, `a window titled ${title}`);
}

// Mapped top-level windows of the X server with their titles and client-area geometry.
function visibleWindows() {
  let ids = [];
  try {
    ids = execFileSync('xdotool', ['search', '--onlyvisible', '--name', '.'], { encoding: 'utf8', env: toolEnv })
      .split('\n')
      .filter(Boolean);
  } catch {
    return [];
  }
  return ids.map((id) => {
    let info;
    try {
      info = execFileSync('xwininfo', ['-id', id], { encoding: 'utf8', env: toolEnv, stdio: ['ignore', 'pipe', 'ignore'] });
    } catch {
      return null; // gone between the listing and the look at it
    }
    const number = (label) => Number(new RegExp(`${label}:\\s+(-?\\d+)`).exec(info)[1]);
    const title = /xwininfo: Window id: \S+ "(.*)"/.exec(info);
    return { id, title: title ? title[1] : '', x: number('Absolute upper-left X'), y: number('Absolute upper-left Y'),
      width: number('Width'), height: number('Height') };
  }).filter(Boolean).filter((w, i, all) => w.width > 1 && w.height > 1 &&
    // A toplevel may be listed twice (its frame and its client window): keep one per place.
    all.findIndex((o) => o.x === w.x && o.y === w.y && o.width === w.width && o.height === w.height) === i);
}

// The X screen's size in pixels, as { width, height }.
function screenSize() {
  const info = execFileSync('xwininfo', ['-root'], { encoding: 'utf8', env: toolEnv });
  const number = (label) => Number(new RegExp(`${label}:\\s+(\\d+)`).exec(info)[1]);
  return { width: number('Width'), height: number('Height') };
}

// Why web content cannot run in bubblewrap here, probed as the client probes it before turning
// the sandbox on (src/shell/gtk/sandbox.cpp): null where it can, else the reason the client gives
// (the first line bubblewrap wrote). A new machine runs the sandbox; a chroot or a container that
// forbids user namespaces does not, and there the client says so in one line.
let sandboxProbe;
function sandboxUnavailableReason() {
  if (sandboxProbe !== undefined) return sandboxProbe;
  const bubblewrap = '/usr/bin/bwrap';
  const dbusProxy = '/usr/bin/xdg-dbus-proxy';
  const executable = (file) => {
    try {
      fs.accessSync(file, fs.constants.X_OK);
      return fs.statSync(file).isFile();
    } catch {
      return false;
    }
  };
  if (!executable(bubblewrap)) sandboxProbe = `${bubblewrap} is not installed`;
  else if (!executable(dbusProxy)) sandboxProbe = `${dbusProxy} is not installed`;
  else {
    const probe = spawnSync(bubblewrap,
      ['--unshare-all', '--die-with-parent', '--ro-bind', '/', '/', '--proc', '/proc', '--dev', '/dev', 'true'],
      { encoding: 'utf8', stdio: ['ignore', 'ignore', 'pipe'] });
    if (probe.error) sandboxProbe = probe.error.message;
    else if (probe.status === 0) sandboxProbe = null;
    else sandboxProbe = probe.stderr.split('\n')[0] || 'bubblewrap failed';
  }
  return sandboxProbe;
}

// The one line the client writes where web content runs without its sandbox.
const withoutSandbox = /^Quorvale desktop: web content runs without its sandbox: /;

function click(x, y) {
  execFileSync('xdotool', ['mousemove', String(x), String(y), 'click', '1'], { env: toolEnv });
}

function key(...keys) {
  execFileSync('xdotool', ['key', ...keys], { env: toolEnv });
}

module.exports = {
  startService, startClient, startBoth, pressConnectToFail, visibleWindows, screenSize, click, key, waitUntil, waitUntilAsync,
  toolEnv, startNotificationService, windowTitled, sandboxUnavailableReason, withoutSandbox,
};
