'use strict';
// Starts the local service and the client for end-to-end tests, and reads what the X server shows.
// Runs inside tests/e2e/run's namespaces: the production host names reach the local service.
const { spawn, execFile, execFileSync, spawnSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const readline = require('node:readline');
const support = require('../support/until.js');

const root = path.resolve(__dirname, '..', '..');
const binary = process.env.QUORVALE_E2E_BINARY;
const certs = process.env.QUORVALE_E2E_CERTS;
// The X tools print window titles in the locale's character set: without a UTF-8 one (a bare
// system has no LANG) "Quorvale · v0.5.7" cannot be read.
const toolEnv = { ...process.env, LC_ALL: 'C.UTF-8' };

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// The clients started here and not yet stopped. A wait fails at once when one of them has ended
// while the test did not expect it to (it did not close it, await its end or stop it), and a wait
// that times out records what each of them was doing.
const running = new Set();

// Waits until `check` (which may be asynchronous: a call into a page) gives a truthy answer and
// resolves with it (tests/support/until.js). A wait fails at once when a client has ended unexpectedly.
function until(what, check, timeoutMs) {
  return support.until(what, check, timeoutMs, {
    everyMs: 50,
    between: (awaited) => {
      for (const client of running) {
        if (client.endedUnexpectedly()) throw client.endedError(`waiting for ${awaited}`);
      }
    },
    timedOut,
  });
}

function eventMatches(event, want) {
  return Object.entries(want).every(([key, value]) =>
    (value instanceof RegExp ? typeof event[key] === 'string' && value.test(event[key]) : event[key] === value));
}

function describeEvent(want) {
  return JSON.stringify(want, (key, value) => (value instanceof RegExp ? String(value) : value));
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
      const report = await until('layout', () => requests().filter((r) => r.url === '/api/layout').pop(), 20000);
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

// --- The processes of a client -------------------------------------------------------------------
// Every process a client starts (WebKit's network and web processes, through bubblewrap, and the
// programs it opens) inherits its environment, and so this mark; most also stay in its process
// group. Either finds them, also once they have left the tree for another parent.
const treeMark = 'QUORVALE_E2E_CLIENT';

function readProc(pid, file) {
  try {
    return fs.readFileSync(`/proc/${pid}/${file}`, 'utf8');
  } catch {
    return null; // gone, or a process this user may not read
  }
}

// pid, parent, process group, state (R, S, D, Z, T ...) and name of a process, or null once gone.
function processStatus(pid) {
  const stat = readProc(pid, 'stat');
  if (!stat) return null;
  // The name is in parentheses and may itself hold spaces and parentheses.
  const close = stat.lastIndexOf(')');
  const [state, ppid, pgid] = stat.slice(close + 2).split(' ');
  return { pid, ppid: Number(ppid), pgid: Number(pgid), state, name: stat.slice(stat.indexOf('(') + 1, close) };
}

// The live processes of the client whose first process was `leader` and whose folder is `dir`:
// those of its process group and those that carry its mark. Zombies are left out: they hold
// nothing and their parent reaps them.
function clientProcesses(leader, dir) {
  const mark = `\0${treeMark}=${dir}\0`;
  const found = [];
  for (const entry of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(entry) || Number(entry) === process.pid) continue;
    const status = processStatus(Number(entry));
    if (!status || status.state === 'Z' || status.state === 'X') continue;
    if (status.pgid === leader || (`\0${readProc(entry, 'environ') || ''}`).includes(mark)) {
      const cmdline = (readProc(entry, 'cmdline') || '').split('\0').filter(Boolean).join(' ');
      found.push({ ...status, wchan: (readProc(entry, 'wchan') || '').trim(), cmdline });
    }
  }
  return found;
}

function describeProcesses(processes) {
  return processes.map((p) => `  ${p.pid} (parent ${p.ppid}, group ${p.pgid}) state ${p.state}` +
    `${p.wchan && p.wchan !== '0' ? ` in ${p.wchan}` : ''}: ${p.cmdline || p.name}`).join('\n');
}

// Every thread's stack of a process (gdb, which reads the client's debug information; eu-stack
// where gdb is missing), or only its main thread's (eu-stack, much quicker on WebKit's processes),
// within a bound.
function threadStacks(pid, { allThreads = true } = {}) {
  return new Promise((resolve) => {
    const gdb = ['gdb', ['-batch', '-nx', '-p', String(pid), '-ex', allThreads ? 'thread apply all bt' : 'bt']];
    const euStack = ['eu-stack', allThreads ? ['-p', String(pid)] : ['-1', '-p', String(pid)]];
    const run = ([program, args], fallback) => {
      execFile(program, args, { timeout: 60000, maxBuffer: 16 * 1024 * 1024, encoding: 'utf8' },
        (error, stdout, stderr) => {
          if (error && error.code === 'ENOENT' && fallback) return run(fallback);
          if (error && !stdout) return resolve(`(no stack: ${program}: ${error.message.split('\n')[0]} ${stderr || ''})`);
          // gdb's chatter about loading symbols is not the stack.
          resolve(stdout.split('\n').filter((line) => /^(Thread |#\d|TID |\s*#)/.test(line) || line === '')
            .join('\n').replace(/\n{3,}/g, '\n\n').trim());
        });
    };
    if (allThreads) run(gdb, euStack);
    else run(euStack, gdb);
  });
}

// --- Sanitizer reports ---------------------------------------------------------------------------
// The lines that begin a report of AddressSanitizer or UndefinedBehaviorSanitizer. GCC's
// UndefinedBehaviorSanitizer runtime (libubsan, beside libasan) writes its reports to standard error
// whatever log_path says, so the harness looks for them in what each program it started wrote.
const sanitizerReport = /runtime error: |^==\d+==ERROR: (Address|Leak)Sanitizer|^SUMMARY: (Address|Leak|UndefinedBehavior)Sanitizer/;

// Writes what a program wrote into the folder tests/e2e/run-sanitized checks, when it holds a report.
function keepSanitizerReport(reports, name, pid, lines) {
  if (!reports || !lines.some((line) => sanitizerReport.test(line))) return;
  fs.mkdirSync(reports, { recursive: true });
  fs.writeFileSync(path.join(reports, `stderr-${name}.${pid}`), `${lines.join('\n')}\n`);
}

// Passes on what a program the harness started writes to standard error, and keeps it when it
// holds a sanitizer report.
function passStderr(child, name, reports = process.env.QUORVALE_E2E_SANITIZER_REPORTS) {
  const lines = [];
  readline.createInterface({ input: child.stderr }).on('line', (line) => {
    lines.push(line);
    process.stderr.write(`${line}\n`);
  }).once('close', () => keepSanitizerReport(reports, name, child.pid, lines));
}

// --- The display ---------------------------------------------------------------------------------
// Waits until the display takes a connection, as the client will make it: from this process's
// namespaces. A client started before fails with "cannot open the display".
let displayAnswered = false;
async function displayAcceptsConnections(timeoutMs = 20000) {
  if (displayAnswered || !process.env.DISPLAY) return;
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const probe = spawnSync('xwininfo', ['-root'], { encoding: 'utf8', env: toolEnv, timeout: 10000 });
    if (probe.status === 0) {
      displayAnswered = true;
      return;
    }
    if (Date.now() > deadline) {
      throw new Error(`the display ${process.env.DISPLAY} takes no connection: ${probe.error ? probe.error.message : probe.stderr.trim()}`);
    }
    await sleep(100);
  }
}

// --- Waits that time out -------------------------------------------------------------------------
// Records what every running client was doing: its threads' stacks, its processes with their
// states, and its last lines. A hang is then a stack, not a guess.
async function timedOut(what) {
  const records = [];
  for (const client of running) {
    if (!client.endedUnexpectedly()) records.push(await client.record());
  }
  return new Error([`timed out waiting for ${what}`, ...records].join('\n\n'));
}

// How long the processes of a client may outlive it (WebKit's network process writes into the
// client's folder for a moment after the client ended).
const treeBoundMs = 15000;
const lastLineCount = 40;

// Starts the client (or the driver build with its control channel) in a folder of its own, with
// the stored language file beside it when `language` is given.
// `dir` runs it again in the folder (and so with the profile) of an earlier client.
// `wrap` runs it through a command (and its arguments) that ends by running the client.
// `sanitizerReports` names the folder for a sanitizer report in what it writes (default: the one
// tests/e2e/run-sanitized checks).
async function startClient({ language, driver = false, env = {}, dir: reuse, wrap = [],
  sanitizerReports = process.env.QUORVALE_E2E_SANITIZER_REPORTS } = {}) {
  await displayAcceptsConnections();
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
      [treeMark]: dir,
    },
  });
  // Writing to a client that has just ended is not an error of the test's.
  child.stdin.on('error', () => {});
  const lines = [];
  const stderrRead = new Promise((resolve) => readline.createInterface({ input: child.stderr })
    .on('line', (line) => lines.push(line)).once('close', resolve));
  const answers = new Map();
  const events = [];
  const stdoutRead = new Promise((resolve) => readline.createInterface({ input: child.stdout }).on('line', (line) => {
    let reply;
    try {
      reply = JSON.parse(line);
    } catch {
      lines.push(line);
      return;
    }
    if (reply && typeof reply.event === 'string') events.push(reply);
    else answers.set(reply.id, reply);
  }).once('close', resolve));
  // The client has ended once its process has and what it wrote has been read: until the processes
  // it started (which share its output) end too, or for a second at most.
  let ended = null;
  let endExpected = false;
  const exited = new Promise((resolve) => {
    const end = (result) => {
      const read = Promise.all([stderrRead, stdoutRead])
        .then(() => keepSanitizerReport(sanitizerReports, path.basename(program), child.pid, lines));
      Promise.race([read, sleep(1000)]).then(() => {
        ended = result;
        resolve(result);
      });
    };
    child.once('exit', (code, signal) => end({ code, signal }));
    // A client that cannot be started at all ends here too, with the reason.
    child.once('error', (error) => end({ code: null, signal: null, error: error.message }));
  });
  const lastLines = () => lines.slice(-lastLineCount).map((line) => `  | ${line}`).join('\n');
  const state = {
    endedUnexpectedly: () => ended !== null && !endExpected,
    endedError(during) {
      const how = ended.error ? `could not be started (${ended.error})`
        : `ended with ${ended.signal ? `signal ${ended.signal}` : `status ${ended.code}`}`;
      return new Error(`the client ${how} while ${during}; its last lines:\n${lastLines()}`);
    },
    async record() {
      const processes = clientProcesses(child.pid, dir);
      const parts = [`the client (pid ${child.pid}) ${ended ? 'has ended' : 'still runs'}; its processes:`,
        describeProcesses(processes) || '  (none)'];
      if (!ended) parts.push(`every thread's stack of the client:\n${await threadStacks(child.pid)}`);
      for (const other of processes.filter((p) => p.pid !== child.pid && p.name !== 'bwrap')) {
        parts.push(`the main thread's stack of ${other.pid} (${other.name}):\n${await threadStacks(other.pid, { allThreads: false })}`);
      }
      parts.push(`its last lines:\n${lastLines()}`);
      return parts.join('\n');
    },
  };
  running.add(state);
  let nextId = 1;
  // A command that ends the client (closing `main`) may see the process go before its answer; any
  // other command fails at once when the client has ended.
  const send = (command) => {
    const id = nextId++;
    const closing = command.op === 'close';
    if (closing) endExpected = true;
    child.stdin.write(`${JSON.stringify({ id, ...command })}\n`);
    return until(`answer to ${command.op}`,
      () => answers.get(id) || (ended && closing && { id, ok: true, value: null, ended }) ||
        ownOutput(null, `the answer to ${command.op}`), 20000);
  };
  // A wait for what the client itself writes ends at once when it has ended.
  const ownOutput = (value, what) => {
    if (value || !ended) return value;
    throw state.endedError(`waiting for ${what}`);
  };
  // Waits until every process of the client's tree has ended, within a bound; then names those that
  // still run, ends them and fails.
  const treeEnded = async (boundMs) => {
    const deadline = Date.now() + boundMs;
    for (;;) {
      const left = clientProcesses(child.pid, dir);
      if (left.length === 0) return;
      if (Date.now() > deadline) {
        for (const p of left) {
          try {
            process.kill(p.pid, 'SIGKILL');
          } catch {
            // gone meanwhile
          }
        }
        // Ended, they leave the folder alone for the removal that follows.
        const killed = Date.now();
        while (clientProcesses(child.pid, dir).length > 0 && Date.now() - killed < 5000) await sleep(50);
        throw new Error(`processes of the client still ran ${boundMs / 1000} s after it ended:\n${describeProcesses(left)}`);
      }
      await sleep(50);
    }
  };
  return {
    dir,
    pid: child.pid,
    lines,
    // Awaiting the client's end says that the test expects it.
    get exited() {
      endExpected = true;
      return exited;
    },
    waitForLine(pattern, timeoutMs = 20000) {
      return until(String(pattern),
        () => ownOutput(lines.find((line) => pattern.test(line)), String(pattern)), timeoutMs);
    },
    // Driver only: what happened to the windows (see driver.cpp), as the toolkit reported it.
    events,
    // The events that match `want`: each of its members equal, or matched when it is a RegExp.
    eventsMatching: (want) => events.filter((event) => eventMatches(event, want)),
    // Waits for the first event that matches `want`, and `since` skips the events before that index.
    waitForEvent(want, { timeoutMs = 20000, since = 0 } = {}) {
      const what = `event ${describeEvent(want)}`;
      return until(what,
        () => ownOutput(events.slice(since).find((event) => eventMatches(event, want)), what), timeoutMs);
    },
    opened: () => (fs.existsSync(home.opened) ? fs.readFileSync(home.opened, 'utf8').split('\n').filter(Boolean) : []),
    // Driver only: runs an async function body in a window's page, resolves with {ok, value}.
    call: (window, body) => send({ op: 'call', window, body }),
    close: (window) => send({ op: 'close', window }),
    // Driver only: runs the body in the window's page until it returns a truthy value.
    waitForPage: (window, body, timeoutMs = 20000) => until(`${window}: ${body}`, async () => {
      const reply = await send({ op: 'call', window, body });
      return reply.ok && reply.value;
    }, timeoutMs),
    // Driver only: loads a page of any origin into a window past its navigation policy.
    loadUnchecked: (window, url) => send({ op: 'load-unchecked', window, url }),
    // Driver only: ends the web process of a window's view, as a crash would.
    terminate: (window) => send({ op: 'terminate', window }),
    show: (window) => send({ op: 'show', window }),
    move: (window, x, y) => send({ op: 'move', window, x, y }),
    position: (window) => send({ op: 'position', window }),
    // Ends the client if it still runs and waits until every process it started has ended (for
    // `boundMs` at most); `keep` leaves its folder for a later start.
    async stop({ keep = false, boundMs = treeBoundMs } = {}) {
      endExpected = true;
      running.delete(state);
      if (ended === null && child.exitCode === null && child.signalCode === null) {
        try {
          process.kill(-child.pid, 'SIGKILL');
        } catch {
          // already gone
        }
      }
      await exited;
      let failure = null;
      try {
        await treeEnded(boundMs);
      } catch (error) {
        failure = error;
      }
      if (!keep) {
        try {
          fs.rmSync(dir, { recursive: true, force: true });
        } catch (error) {
          failure = failure || error;
        }
      }
      if (failure) throw failure;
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
    try {
      if (started) await started.stop();
    } finally {
      await service.stop();
    }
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
  await until('the session bus', () => fs.existsSync(socket), 10000);
  const fake = spawn(path.join(path.dirname(binary), 'quorvale_fake_notifications'), [],
    { env: { ...sanitizerOptions(), PATH: process.env.PATH, DBUS_SESSION_BUS_ADDRESS: address },
      stdio: ['pipe', 'pipe', 'pipe'] });
  fake.stdin.on('error', () => {});
  passStderr(fake, 'quorvale_fake_notifications');
  const calls = [];
  let ready = false;
  readline.createInterface({ input: fake.stdout }).on('line', (line) => {
    const value = JSON.parse(line);
    if (value === 'ready') ready = true;
    else calls.push(value);
  });
  await until('the fake notification service', () => ready || fake.exitCode !== null, 10000);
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

// The visible window with this label (the GTK shell gives each window its label as its role,
// WM_WINDOW_ROLE), as visibleWindows() describes it, once it is on screen.
function windowLabelled(label, timeoutMs = 10000) {
  return until(`the ${label} window on screen`, () => visibleWindows().find((w) => w.label === label), timeoutMs);
}

// The visible dialog (the permission prompt, which the client opens as a dialog of its own with
// no label), once it is on screen.
function dialogShown(timeoutMs = 10000) {
  return until('a dialog on screen', () => visibleWindows().find((w) => w.dialog), timeoutMs);
}

// Mapped top-level windows of the X server (DISPLAY, or `display`): their label (null for a window
// without one), whether they are dialogs, their titles and client-area geometry.
function visibleWindows(display) {
  const env = display ? { ...toolEnv, DISPLAY: display } : toolEnv;
  let ids = [];
  try {
    ids = execFileSync('xdotool', ['search', '--onlyvisible', '--name', '.'], { encoding: 'utf8', env })
      .split('\n')
      .filter(Boolean);
  } catch {
    return [];
  }
  return ids.map((id) => {
    let info;
    let props;
    try {
      info = execFileSync('xwininfo', ['-id', id], { encoding: 'utf8', env, stdio: ['ignore', 'pipe', 'ignore'] });
      props = execFileSync('xprop', ['-id', id, 'WM_WINDOW_ROLE', '_NET_WM_WINDOW_TYPE'],
        { encoding: 'utf8', env, stdio: ['ignore', 'pipe', 'ignore'] });
    } catch {
      return null; // gone between the listing and the look at it
    }
    const number = (label) => Number(new RegExp(`${label}:\\s+(-?\\d+)`).exec(info)[1]);
    const title = /xwininfo: Window id: \S+ "(.*)"/.exec(info);
    const role = /^WM_WINDOW_ROLE\(STRING\) = "(.*)"$/m.exec(props);
    return { id, label: role ? role[1] : null, dialog: /_NET_WM_WINDOW_TYPE_DIALOG/.test(props),
      title: title ? title[1] : '', x: number('Absolute upper-left X'), y: number('Absolute upper-left Y'),
      width: number('Width'), height: number('Height') };
  }).filter(Boolean).filter((w, i, all) => {
    if (w.width <= 1 || w.height <= 1) return false;
    // A toplevel may be listed twice (its frame and its client window): keep one per place, the
    // one that carries the label.
    const here = all.filter((o) => o.x === w.x && o.y === w.y && o.width === w.width && o.height === w.height);
    return (here.find((o) => o.label !== null) ?? here[0]) === w;
  });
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
  startService, startClient, startBoth, pressConnectToFail, visibleWindows, screenSize, click, key, until,
  toolEnv, startNotificationService, windowLabelled, dialogShown, sandboxUnavailableReason, withoutSandbox, passStderr,
  sanitizerReport,
};
