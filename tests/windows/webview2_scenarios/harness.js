// Runs the real client under Wine against the WebView2 runtime double and talks to the double over
// its control channel (one JSON line per command and per answer, on 127.0.0.1).
//   QUORVALE_CLIENT_EXE, QUORVALE_DOUBLE_DLL, QUORVALE_DOUBLE_PROBE, QUORVALE_RECORDER_EXE: the built
//   client, double, probe and recorder (CTest sets them)
//   QUORVALE_WINE_DISPLAY: the display step's Xvfb server (scripts/build-windows)
//   QUORVALE_TEST_CERTS: set when the step runs in tests/e2e/namespace.sh's namespaces, where the
//   download site's real name reaches this machine and its test CA is trusted: the certificates' folder
'use strict';
const assert = require('node:assert/strict');
const { spawn } = require('node:child_process');
const fs = require('node:fs');
const net = require('node:net');
const os = require('node:os');
const path = require('node:path');
const { until } = require('../../support/until.js');

const clientExe = process.env.QUORVALE_CLIENT_EXE;
const doubleDll = process.env.QUORVALE_DOUBLE_DLL;
// How long a client may take to reach the double, and the double to answer a command: a client
// that cannot is reported at once, not left to the scenario's own time limit.
const reachLimitMs = 60000;
const answerLimitMs = 90000;

class Client {
  constructor(folder, child, server) {
    this.folder = folder;
    this.child = child;
    this.server = server;
    this.failures = [];
    this.stderr = '';
    this.nextId = 1;
    this.pending = new Map();
    this.journalNext = 0;
    this.journal = [];
    // Standard error goes to a file: a pipe would stay open in a wineserver the client started.
    this.exited = new Promise((resolve) =>
      child.on('exit', (code, signal) => {
        this.stderr = this.errorOutput();
        this.ended = { code, signal };
        resolve({ code, signal });
      }),
    );
    this.connected = new Promise((resolve, reject) => {
      server.once('connection', (socket) => {
        this.socket = socket;
        let buffer = '';
        socket.on('data', (data) => {
          buffer += data.toString();
          for (let end; (end = buffer.indexOf('\n')) >= 0; ) {
            const line = JSON.parse(buffer.slice(0, end));
            buffer = buffer.slice(end + 1);
            if ('hello' in line) resolve();
            else if ('failure' in line) this.failures.push(line.failure);
            else if (this.pending.has(line.id)) {
              this.pending.get(line.id)(line);
              this.pending.delete(line.id);
            }
          }
        });
        socket.on('close', () => {
          for (const answer of this.pending.values()) answer({ ok: false, error: 'the client has gone' });
          this.pending.clear();
        });
        socket.on('error', () => {});
      });
      this.exited.then(({ code, signal }) =>
        reject(new Error(`the client ended (status ${code ?? signal}) before it reached the double: ${this.stderr}`)));
      setTimeout(() => reject(new Error(`the client did not reach the double within ${reachLimitMs / 1000} s: ${this.errorOutput()}`)),
        reachLimitMs).unref();
    });
  }

  // What the client wrote to standard error so far.
  errorOutput() {
    const file = path.join(this.folder, 'stderr.txt');
    return fs.existsSync(file) ? fs.readFileSync(file, 'utf8').replace(/\r/g, '') : '';
  }

  // Throws when the client cannot go on: it ended, or it could not make a window (no desktop). Asked
  // between the checks of every wait, so that such a client fails the scenario at once.
  checkAlive(what) {
    if (this.ended) throw new Error(`the client ended (status ${this.ended.code}) while waiting for ${what}: ${this.stderr}`);
    const output = this.errorOutput();
    if (/could not (start|create window)/.test(output)) throw new Error(`the client could not go on while waiting for ${what}: ${output}`);
  }

  // Sends one command; resolves with its result, rejects with the double's error.
  async call(cmd, args = {}) {
    const id = this.nextId++;
    let timer;
    const answer = new Promise((resolve) => {
      this.pending.set(id, resolve);
      timer = setTimeout(() => {
        this.pending.delete(id);
        resolve({ ok: false, error: `no answer within ${answerLimitMs / 1000} s (the client is stuck): ${this.errorOutput()}` });
      }, answerLimitMs);
    });
    this.socket.write(JSON.stringify({ id, cmd, ...args }) + '\n');
    const reply = await answer;
    clearTimeout(timer);
    if (!reply.ok) throw new Error(`${cmd}: ${reply.error}`);
    return reply.result;
  }

  // Everything the shell did so far, in order (the double's journal).
  async calls() {
    const { entries, next } = await this.call('journal', { from: this.journalNext });
    this.journal.push(...entries);
    this.journalNext = next;
    return this.journal;
  }

  // The first call from journal entry `from` on that matches, once the shell has made it.
  async waitForCall(what, match, from = 0) {
    return until(what, async () => (await this.calls()).slice(from).find(match), undefined,
      { between: (waited) => this.checkAlive(waited) });
  }

  async views() {
    return (await this.call('views')).views;
  }

  // The web view whose source starts with `prefix`, once there is one.
  async viewShowing(prefix) {
    return until(`a web view on ${prefix}`, async () =>
      (await this.views()).find((v) => !v.closed && v.source.startsWith(prefix)),
    undefined, { between: (what) => this.checkAlive(what) });
  }

  // Ends the run: waits for the process and checks the double's log: no failure line, and the
  // checks at exit ran. Returns the exit status.
  async finish() {
    const { code } = await this.exited;
    this.hangUp();
    const log = fs.existsSync(path.join(this.folder, 'webview2_double.log'))
      ? fs.readFileSync(path.join(this.folder, 'webview2_double.log'), 'utf8')
      : '';
    fs.rmSync(this.folder, { recursive: true, force: true });
    const failed = log.split('\n').filter((line) => line.startsWith('FAIL '));
    assert.deepEqual(failed, [], 'the double reported failures');
    assert.match(log, /^END checks at exit done$/m, 'the double did not see the process end');
    return code;
  }

  kill() {
    this.child.kill('SIGKILL');
  }

  // Closes the control channel from this side too: the wineserver may keep the ended client's
  // socket open, and an open connection would keep the test run alive.
  hangUp() {
    this.socket?.destroy();
    this.server.close();
  }
}

const running = new Set();

// Keeps Wine's desktop in use from the first scenario file to the last (desktop_anchor.cpp): without
// it, a client started within a second of the last one's end finds the desktop closing and can make
// no window. Started once per Wine prefix, detached; the prefix's wineserver ends it (wineserver -k).
function holdDesktop() {
  const anchor = process.env.QUORVALE_DESKTOP_ANCHOR;
  if (!anchor || !process.env.WINEPREFIX) return;
  const record = path.join(process.env.WINEPREFIX, 'quorvale-desktop-anchor.pid');
  try {
    process.kill(Number(fs.readFileSync(record, 'utf8')), 0);
    return;
  } catch {
    // None yet, or it ended with its wineserver.
  }
  const env = { ...process.env };
  if (process.env.QUORVALE_WINE_DISPLAY) env.DISPLAY = process.env.QUORVALE_WINE_DISPLAY;
  const child = spawn('wine', [anchor], { env, stdio: 'ignore', detached: true });
  child.unref();
  fs.writeFileSync(record, String(child.pid));
}

// Ends every client still running (after a scenario that failed).
async function stopClients() {
  for (const client of running) {
    client.kill();
    await client.exited;
    client.hangUp();
    fs.rmSync(client.folder, { recursive: true, force: true });
  }
}

// Starts the client in a folder of its own, beside the double under the loader's name. Unless
// `keepLocalPages` is false, the local windows stay for the whole run, as the scenarios of their
// own behaviour need them after the service has opened (the scenarios of their lifetime say false).
// The web view's profile keeps its permission states across runs, as the runtime's does; the
// scenarios share the prefix, so each starts with an empty profile unless `keepProfile` is true.
async function startClient({ fail = '', keepLocalPages = true, keepProfile = false } = {}) {
  assert.ok(clientExe && doubleDll, 'QUORVALE_CLIENT_EXE and QUORVALE_DOUBLE_DLL must be set');
  if (!keepProfile) fs.rmSync(profilePermissionsFile(), { force: true });
  holdDesktop();
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'quorvale-double-'));
  fs.copyFileSync(clientExe, path.join(folder, 'quorvale_desktop.exe'));
  fs.copyFileSync(doubleDll, path.join(folder, 'WebView2Loader.dll'));
  const server = net.createServer();
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const env = { ...process.env, QUORVALE_DOUBLE_CONTROL: String(server.address().port), QUORVALE_DOUBLE_FAIL: fail };
  if (keepLocalPages) env.QUORVALE_KEEP_LOCAL_PAGES = '1';
  if (process.env.QUORVALE_WINE_DISPLAY) env.DISPLAY = process.env.QUORVALE_WINE_DISPLAY;
  const stderr = fs.openSync(path.join(folder, 'stderr.txt'), 'w');
  const child = spawn('wine', [path.join(folder, 'quorvale_desktop.exe')], { env, stdio: ['ignore', 'ignore', stderr] });
  fs.closeSync(stderr);
  const client = new Client(folder, child, server);
  running.add(client);
  child.on('exit', () => running.delete(client));
  try {
    await client.connected;
  } catch (error) {
    // Nothing of it may keep the test run alive: the process, the channel's listener, its folder.
    client.kill();
    client.hangUp();
    fs.rmSync(folder, { recursive: true, force: true });
    throw error;
  }
  return client;
}

// Runs the probe that plants one violation (double_probe.cpp) beside the double; its log's lines.
function runProbe(mode) {
  holdDesktop();
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'quorvale-probe-'));
  try {
    fs.copyFileSync(process.env.QUORVALE_DOUBLE_PROBE, path.join(folder, 'double_probe.exe'));
    fs.copyFileSync(doubleDll, path.join(folder, 'WebView2Loader.dll'));
    const env = { ...process.env };
    if (process.env.QUORVALE_WINE_DISPLAY) env.DISPLAY = process.env.QUORVALE_WINE_DISPLAY;
    const run = require('node:child_process').spawnSync('wine', [path.join(folder, 'double_probe.exe'), mode], {
      env, stdio: 'ignore', timeout: 60000,
    });
    const log = path.join(folder, 'webview2_double.log');
    return { status: run.status, lines: fs.existsSync(log) ? fs.readFileSync(log, 'utf8').split('\n').filter(Boolean) : [] };
  } finally {
    fs.rmSync(folder, { recursive: true, force: true });
  }
}

// Makes the recorder (tests/windows/recorder.cpp, QUORVALE_RECORDER_EXE) the prefix's handler of
// http, https and mailto addresses, as a user's default browser and mail program are registered, so
// that what the client hands to them through ShellExecuteW is seen. Returns `opened()`: the
// addresses handed over so far, one per start, in the order the recorders wrote them.
function recordingBrowser() {
  assert.ok(process.env.QUORVALE_RECORDER_EXE, 'QUORVALE_RECORDER_EXE must be set');
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'quorvale-browser-'));
  const recorder = path.join(folder, 'browser.exe');
  fs.copyFileSync(process.env.QUORVALE_RECORDER_EXE, recorder);
  const command = `"Z:${recorder.replace(/\//g, '\\')}" "%1"`;
  const env = { ...process.env };
  if (process.env.QUORVALE_WINE_DISPLAY) env.DISPLAY = process.env.QUORVALE_WINE_DISPLAY;
  for (const scheme of ['http', 'https', 'mailto']) {
    const run = require('node:child_process').spawnSync('wine',
      ['reg', 'add', `HKCR\\${scheme}\\shell\\open\\command`, '/ve', '/d', command, '/f'],
      { env, stdio: 'ignore', timeout: 60000 });
    assert.equal(run.status, 0, `the ${scheme} handler could not be registered`);
  }
  const calls = path.join(folder, 'calls.txt');
  return {
    opened: () => (fs.existsSync(calls) ? fs.readFileSync(calls, 'utf8').split('\n').filter(Boolean) : []),
    remove: () => fs.rmSync(folder, { recursive: true, force: true }),
  };
}

// Puts the recorder in the place of the prefix's Windows folder's explorer.exe (Wine sets WINDIR to
// that folder for every program), so that what "Show in folder" starts is seen. `calls()`: the
// command lines, one per start; `restore()` puts Wine's own back.
function recordingExplorer() {
  assert.ok(process.env.QUORVALE_RECORDER_EXE && process.env.WINEPREFIX, 'QUORVALE_RECORDER_EXE and WINEPREFIX must be set');
  const windows = path.join(process.env.WINEPREFIX, 'drive_c', 'windows');
  const explorer = path.join(windows, 'explorer.exe');
  const saved = fs.readFileSync(explorer);
  const records = ['calls.txt', 'command-line.txt'].map((name) => path.join(windows, name));
  const clear = () => records.forEach((file) => fs.rmSync(file, { force: true }));
  clear();
  fs.copyFileSync(process.env.QUORVALE_RECORDER_EXE, explorer);
  return {
    calls: () => (fs.existsSync(records[0]) ? fs.readFileSync(records[0], 'utf8').split('\n').filter(Boolean) : []),
    restore: () => {
      fs.writeFileSync(explorer, saved);
      clear();
    },
  };
}

// The Linux path of a path on the prefix's drive C:.
function prefixPath(windowsPath) {
  assert.match(windowsPath, /^C:\\/i);
  return path.join(process.env.WINEPREFIX, 'drive_c', ...windowsPath.slice(3).split('\\'));
}

// The local download site (tests/service/server.js) under its real name on port 443, whose page lists
// a newer version; null without QUORVALE_TEST_CERTS. `requests()`: its request log; `stop()` ends it.
async function startDownloadSite() {
  const certs = process.env.QUORVALE_TEST_CERTS;
  if (!certs) return null;
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'quorvale-site-'));
  const log = path.join(folder, 'requests.jsonl');
  const child = spawn(process.execPath, [path.join(__dirname, '../../service/server.js'), '--certs', certs,
    '--port', '443', '--bind', '127.0.0.1', '--log', log, '--downloads', 'newer'], { stdio: ['ignore', 'pipe', 'inherit'] });
  const exited = new Promise((resolve) => child.once('exit', resolve));
  const stop = async () => {
    if (child.exitCode === null && child.signalCode === null) child.kill('SIGTERM');
    await exited;
    fs.rmSync(folder, { recursive: true, force: true });
  };
  try {
    await new Promise((resolve, reject) => {
      let out = '';
      child.stdout.on('data', (data) => {
        out += data.toString();
        if (out.includes('\n')) (out.startsWith('listening') ? resolve : reject)(new Error(out.trim()));
      });
      child.once('exit', (code) => reject(new Error(`the download site exited with ${code}`)));
      setTimeout(() => reject(new Error('the download site did not say it listens within 20 s')), 20000).unref();
    });
  } catch (error) {
    await stop();
    throw error;
  }
  const requests = () => (fs.existsSync(log) ? fs.readFileSync(log, 'utf8').split('\n').filter(Boolean).map((l) => JSON.parse(l)) : []);
  return { requests, stop };
}

// What the scenario files share: the client's two origins, a scenario's time limit, the runtime's
// values, and the steps many scenarios begin with.
const local = 'https://quorvale.localhost';
const service = 'https://quorvale.app';
const limit = { timeout: 120000 };
// COREWEBVIEW2_WEB_ERROR_STATUS values (WebView2.h).
const webError = {
  UNKNOWN: 0, CERTIFICATE_EXPIRED: 2, SERVER_UNREACHABLE: 6, TIMEOUT: 7, CONNECTION_ABORTED: 9, CONNECTION_RESET: 10,
  DISCONNECTED: 11, CANNOT_CONNECT: 12, HOST_NAME_NOT_RESOLVED: 13, OPERATION_CANCELED: 14, UNEXPECTED_ERROR: 18,
};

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

// The client with its service window, downloads window and launcher (connect called); `options` as
// startClient takes them.
async function connected(options) {
  const client = await startClient(options);
  const launcher = await client.viewShowing(`${local}/index.html`);
  const key = callKey(launcher);
  await bridgeCall(client, launcher.view, `${local}/index.html`, { id: 1, key, cmd: 'connect', args: {} });
  const main = await client.viewShowing(service);
  const downloads = await client.viewShowing(`${local}/download-status.html`);
  await until('the connect reply', async () => (await replies(client, launcher.view)).length > 0);
  return { client, key, launcher, main, downloads };
}

// COREWEBVIEW2_PERMISSION_KIND and COREWEBVIEW2_PERMISSION_STATE values (WebView2.h).
const permissionKind = { MICROPHONE: 1, CAMERA: 2, GEOLOCATION: 3, NOTIFICATIONS: 4, CLIPBOARD_READ: 6 };
const permissionState = { DEFAULT: 0, ALLOW: 1, DENY: 2 };

// The client's data folder on the Linux side: the Wine prefix's C: drive, under the local
// application data of the prefix's one user. It holds the decisions file and the web view's profile.
function dataFolder() {
  assert.ok(process.env.WINEPREFIX, 'WINEPREFIX must be set');
  const users = path.join(process.env.WINEPREFIX, 'drive_c', 'users');
  const [user] = fs.readdirSync(users).filter((name) => name !== 'Public');
  return path.join(users, user, 'AppData', 'Local', 'app.quorvale.desktop');
}

// Where the double keeps the profile's permission states.
function profilePermissionsFile() {
  return path.join(dataFolder(), 'webview2_double_permissions.json');
}

// The client's decisions file. The scenarios share the prefix: each starts from the decisions it
// writes (none: no file).
function decisionsFile(decisions) {
  const file = path.join(dataFolder(), 'permissions.json');
  fs.rmSync(file, { force: true });
  if (decisions) {
    fs.mkdirSync(path.dirname(file), { recursive: true });
    fs.writeFileSync(file, JSON.stringify(decisions));
  }
  return file;
}

// A request the web view raises, and its answer once decided (at once, or when the prompt is answered).
async function permission(client, view, uri, kind) {
  return client.call('permission', { view, uri, kind });
}

async function decision(client, request) {
  return client.waitForCall(`the answer to request ${request}`, (c) => c.call === 'permission decided' && c.request === request);
}

// The status the downloads window was last told ("started", "finished", "failed"), from its scripts.
async function statusScripts(client, downloads, from) {
  return (await client.calls())
    .slice(from)
    .filter((c) => c.call === 'ExecuteScript' && c.view === downloads.view)
    .map((c) => /"(started|finished|failed)"/.exec(c.script)?.[1]);
}

module.exports = {
  bridgeCall, callKey, connected, decision, decisionsFile, limit, local, permission, permissionKind, permissionState,
  prefixPath, recordingBrowser, recordingExplorer, replies, runProbe, service, startClient, startDownloadSite,
  statusScripts, stopClients, until, webError,
};
