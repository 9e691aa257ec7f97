'use strict';
// Start-up and memory of the client against the bare web view (startup_baseline), measured in one
// run: alternating rounds after a warm-up, a fresh profile each time, both against the local
// service. Runs inside bench/startup's display and namespaces.
//
//   node bench/startup.js BUILD_DIR [ROUNDS]
const { spawn, execFileSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const readline = require('node:readline');
const { startService, until } = require('../tests/e2e/harness');

const build = path.resolve(process.argv[2] || 'build');
const rounds = Number(process.argv[3] || 7);
const SERVICE_ROOT = 'https://quorvale.app/';
const SETTLE_MS = 3000; // memory is read this long after the load
const PAGE = 4096;

// Every process below `root`, `root` included.
function processTree(root) {
  const children = new Map();
  for (const entry of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    let stat;
    try {
      stat = fs.readFileSync(`/proc/${entry}/stat`, 'utf8');
    } catch {
      continue; // ended meanwhile
    }
    const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
    if (!children.has(ppid)) children.set(ppid, []);
    children.get(ppid).push(Number(entry));
  }
  const tree = [];
  const queue = [root];
  while (queue.length) {
    const pid = queue.shift();
    tree.push(pid);
    queue.push(...(children.get(pid) || []));
  }
  return tree;
}

function processName(pid) {
  try {
    return fs.readFileSync(`/proc/${pid}/comm`, 'utf8').trim();
  } catch {
    return '';
  }
}

// Resident memory of the processes with each physical page counted once, whoever else maps it:
// the page frame numbers of every resident page, from /proc/PID/pagemap (needs root). Only
// mappings with resident pages are read, so the large reservations of the JavaScript heap cost
// nothing.
function uniqueResidentBytes(pids) {
  const frames = new Set();
  for (const pid of pids) {
    let smaps;
    let fd;
    try {
      smaps = fs.readFileSync(`/proc/${pid}/smaps`, 'utf8');
      fd = fs.openSync(`/proc/${pid}/pagemap`, 'r');
    } catch {
      continue;
    }
    try {
      let range = null;
      for (const line of smaps.split('\n')) {
        const head = /^([0-9a-f]+)-([0-9a-f]+) /.exec(line);
        if (head) {
          range = [parseInt(head[1], 16), parseInt(head[2], 16)];
          continue;
        }
        if (!range || !line.startsWith('Rss:') || /^Rss:\s+0 kB/.test(line)) continue;
        const count = (range[1] - range[0]) / PAGE;
        const buffer = Buffer.alloc(count * 8);
        const read = fs.readSync(fd, buffer, 0, buffer.length, (range[0] / PAGE) * 8);
        for (let offset = 0; offset + 8 <= read; offset += 8) {
          const high = buffer.readUInt32LE(offset + 4);
          if (!(high & 0x80000000)) continue; // not present
          // Bits 0-54: the frame number.
          frames.add((high & 0x7fffff) * 2 ** 32 + buffer.readUInt32LE(offset));
        }
      }
    } catch {
      // the process ended while it was read: what was read counts
    } finally {
      fs.closeSync(fd);
    }
  }
  return frames.size * PAGE;
}

function alive(pid) {
  return fs.existsSync(`/proc/${pid}`);
}

// One start of a contender in a fresh home: start -> first GET /, start -> load finished of the
// service page, then unique memory and process count of its tree SETTLE_MS later.
async function measure(service, contender) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'quorvale-bench-'));
  const env = {
    PATH: process.env.PATH, DISPLAY: process.env.DISPLAY, HOME: dir, LANG: 'C.UTF-8',
    XDG_DATA_HOME: path.join(dir, 'data'), XDG_CONFIG_HOME: path.join(dir, 'config'),
    XDG_CACHE_HOME: path.join(dir, 'cache'), XDG_RUNTIME_DIR: dir, G_MESSAGES_DEBUG: 'Quorvale',
    DBUS_SESSION_BUS_ADDRESS: `unix:path=${path.join(dir, 'no-session-bus')}`, NO_AT_BRIDGE: '1',
  };
  // QUORVALE_KEEP_LOCAL_PAGES=1 measures the client with its local pages kept for the whole run.
  if (process.env.QUORVALE_KEEP_LOCAL_PAGES) env.QUORVALE_KEEP_LOCAL_PAGES = process.env.QUORVALE_KEEP_LOCAL_PAGES;
  const seen = service.requests().length;
  const started = Date.now();
  const child = spawn(contender.command, contender.args, { cwd: dir, detached: true, env,
    stdio: ['ignore', 'pipe', 'pipe'] });
  let loaded = null;
  const lines = [];
  // GLib writes debug messages to standard output.
  for (const stream of [child.stdout, child.stderr]) {
    readline.createInterface({ input: stream }).on('line', (line) => {
      lines.push(line);
      if (loaded === null && /load finished https:\/\/quorvale\.app\//.test(line)) loaded = Date.now();
    });
  }
  try {
    await until(`${contender.name}: the service page's load`, () => loaded !== null, 30000);
    const get = service.requests().slice(seen)
      .find((r) => r.method === 'GET' && r.url === '/' && r.host === 'quorvale.app');
    if (!get) throw new Error(`${contender.name}: no GET / reached the service`);
    await new Promise((resolve) => setTimeout(resolve, SETTLE_MS));
    // QUORVALE_BENCH_TRACE=1 prints each client start's own account of its steps.
    if (process.env.QUORVALE_BENCH_TRACE && contender.name === 'client')
      process.stdout.write(`${lines.filter((line) => /startup \d+ us|load (started|finished)/.test(line)).join('\n')}\n`);
    const tree = processTree(child.pid);
    return {
      get: Date.parse(get.time) - started,
      load: loaded - started,
      memory: uniqueResidentBytes(tree),
      processes: tree.length,
      sandboxed: tree.some((pid) => processName(pid) === 'bwrap'),
    };
  } catch (error) {
    process.stderr.write(`${lines.join('\n')}\n`);
    throw error;
  } finally {
    const tree = alive(child.pid) ? processTree(child.pid) : [];
    try {
      process.kill(-child.pid, 'SIGKILL');
    } catch {
      // already gone
    }
    for (const pid of tree) {
      try {
        process.kill(pid, 'SIGKILL');
      } catch {
        // already gone
      }
    }
    await until(`${contender.name} to end`, () => !tree.some(alive), 10000);
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
};
const spread = (values, scale = 1, digits = 0) => [Math.min(...values), median(values), Math.max(...values)]
  .map((v) => (v / scale).toFixed(digits)).join(' / ');

function strippedSize(file) {
  const stripped = path.join(fs.mkdtempSync(path.join(os.tmpdir(), 'quorvale-strip-')), 'exe');
  execFileSync('strip', ['-o', stripped, file]);
  const size = fs.statSync(stripped).size;
  fs.rmSync(path.dirname(stripped), { recursive: true, force: true });
  return size;
}

async function main() {
  const exe = path.join(build, 'quorvale_desktop');
  const service = await startService({ downloads: 'current' });
  try {
    const client = { name: 'client', command: exe, args: [] };
    // The baseline takes the client's decision on the web process sandbox, read from the warm-up.
    const warm = await measure(service, client);
    const baseline = { name: 'baseline', command: path.join(build, 'bench', 'startup_baseline'),
      args: [...(warm.sandboxed ? ['--sandbox'] : []), SERVICE_ROOT] };
    await measure(service, baseline);
    console.log(`web process sandbox: ${warm.sandboxed ? 'on' : 'off'} (the baseline follows the client)`);

    const results = { client: [], baseline: [] };
    for (let round = 0; round < rounds; round++) {
      // The order alternates too, so that neither always runs on the other's warm caches.
      const order = round % 2 ? [baseline, client] : [client, baseline];
      for (const contender of order) results[contender.name].push(await measure(service, contender));
    }

    console.log(`${rounds} rounds, min / median / max`);
    for (const name of ['baseline', 'client']) {
      const runs = results[name];
      console.log(`${name.padEnd(9)} start -> GET /: ${spread(runs.map((r) => r.get))} ms; ` +
        `start -> load: ${spread(runs.map((r) => r.load))} ms; ` +
        `unique memory: ${spread(runs.map((r) => r.memory), 2 ** 20, 1)} MiB; ` +
        `processes: ${spread(runs.map((r) => r.processes))}`);
    }
    const ratio = (key) => median(results.client.map((r) => r[key])) / median(results.baseline.map((r) => r[key]));
    const size = strippedSize(exe);
    console.log(`start ratio ${ratio('get').toFixed(2)}, memory ratio ${ratio('memory').toFixed(2)}, ` +
      `load ratio ${ratio('load').toFixed(2)}, executable ${size} bytes`);
  } finally {
    await service.stop();
  }
}

main().catch((error) => {
  console.error(error.stack || String(error));
  process.exit(1);
});
