'use strict';
// A day of chat in a few minutes: one client (the driver build) through CYCLES rounds of what a day
// brings: a download that lands and one that breaks off, a notification and its click, a reload of
// the service page, the update prompt's page loaded again, and every tenth round (at least 12 s
// after the last) the service page's web process ended under it and the page recovered. Prints the
// client process's resident memory, open file descriptors and threads (and the resident memory of
// its web processes) after the warm-up and at the end, and the growth between them. Runs inside
// bench/soak's display and namespaces.
//
//   node bench/soak.js BUILD_DIR [CYCLES]
const fs = require('node:fs');
const path = require('node:path');
const { startService, startClient, startNotificationService, until } = require('../tests/e2e/harness');

const cycles = Number(process.argv[3] || 300);
const WARM_UP = Math.max(1, Math.min(30, Math.floor(cycles / 5)));
const CRASH_EVERY = 10; // rounds, and at least CRASH_APART_MS apart: past the repeated-crash interval
const CRASH_APART_MS = 12000;
const serviceRoot = { event: 'load-finished', window: 'main', uri: 'https://quorvale.app/' };

function statusField(pid, name) {
  const match = new RegExp(`^${name}:\\s+(\\d+)`, 'm').exec(fs.readFileSync(`/proc/${pid}/status`, 'utf8'));
  return match ? Number(match[1]) : 0;
}

function children(pid) {
  const found = [];
  for (const entry of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${entry}/stat`, 'utf8');
      if (Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]) === pid) found.push(Number(entry));
    } catch {
      // ended meanwhile
    }
  }
  return found;
}

function descendants(pid) {
  const all = [];
  for (let queue = children(pid); queue.length;) {
    const next = queue.shift();
    all.push(next);
    queue.push(...children(next));
  }
  return all;
}

function sample(pid) {
  let webRss = 0;
  for (const child of descendants(pid)) {
    try {
      webRss += statusField(child, 'VmRSS');
    } catch {
      // ended meanwhile
    }
  }
  return {
    rssKiB: statusField(pid, 'VmRSS'),
    fds: fs.readdirSync(`/proc/${pid}/fd`).length,
    threads: statusField(pid, 'Threads'),
    webProcessesRssKiB: webRss,
  };
}

async function main() {
  const service = await startService({ downloads: 'newer' });
  const bus = await startNotificationService();
  const dir = fs.mkdtempSync(path.join(require('node:os').tmpdir(), 'quorvale-soak-'));
  // Notifications already allowed, as a user who answered the prompt once.
  const profile = path.join(dir, 'data', 'app.quorvale.desktop');
  fs.mkdirSync(profile, { recursive: true });
  fs.writeFileSync(path.join(profile, 'permissions.json'),
    JSON.stringify({ 'https://quorvale.app': { notifications: 'allow' } }));
  // Downloads land in a folder of the run's own.
  const downloads = path.join(dir, 'Downloads');
  fs.mkdirSync(downloads);
  fs.mkdirSync(path.join(dir, 'config'), { recursive: true });
  fs.writeFileSync(path.join(dir, 'config', 'user-dirs.dirs'), `XDG_DOWNLOAD_DIR="${downloads}"\n`);
  const client = await startClient({ driver: true, dir, env: bus.env });
  lines = client.lines;
  const stopAll = async () => {
    await client.stop();
    await bus.stop();
    await service.stop();
  };
  try {
    await client.waitForEvent(serviceRoot);
    await client.waitForEvent({ event: 'load-finished', window: 'update' });
    let before = null;
    let lastCrash = 0;
    for (let round = 1; round <= cycles; round++) {
      const since = client.events.length;
      // A download that lands and one that breaks off, from the downloads page.
      await client.call('main', "location.assign('/downloads'); return null;");
      await client.waitForEvent({ event: 'load-finished', window: 'main', uri: /\/downloads$/ }, { since });
      const landed = fs.readdirSync(downloads).length;
      await client.call('main', `document.getElementById('link-dl-attachment').click();
        document.getElementById('link-dl-broken').click(); return null;`);
      await until(`the download (in the folder: ${fs.readdirSync(downloads).join(', ')})`,
        () => fs.readdirSync(downloads).length > landed, 20000);
      // Kept from filling the disk: the names are made unique, so the folder only grows.
      for (const name of fs.readdirSync(downloads)) fs.rmSync(path.join(downloads, name), { force: true });

      // A notification and its click.
      const notified = bus.calls().filter((c) => c.call === 'Notify').length;
      await client.call('main', `new Notification('Round ${round}', { body: 'A message' }); return null;`);
      const shown = await until('the notification',
        () => bus.calls().filter((c) => c.call === 'Notify')[notified], 10000);
      bus.click(shown.id);
      await client.waitForEvent({ event: 'notification-clicked', subject: String(shown.id) }, { since });

      // The service page reloaded, or its web process ended and the page recovered.
      const reloaded = client.events.length;
      if (round % CRASH_EVERY === 0 && Date.now() - lastCrash > CRASH_APART_MS) {
        lastCrash = Date.now();
        await client.terminate('main');
      }
      else await client.call('main', "location.assign('/'); return null;");
      // A crash reloads the page the window showed.
      await client.waitForEvent({ event: 'load-finished', window: 'main', uri: /^https:\/\/quorvale\.app\// },
        { since: reloaded });

      // The update prompt's page loaded again.
      const prompt = client.events.length;
      await client.call('update', 'location.reload(); return null;');
      await client.waitForEvent({ event: 'load-finished', window: 'update' }, { since: prompt });

      // Only the events of the rounds still to come are looked at.
      client.events.splice(0, client.events.length);
      if (round === WARM_UP) before = sample(client.pid);
    }
    const after = sample(client.pid);
    const row = (name, values) => console.log(`${name.padEnd(10)} ${Object.entries(values)
      .map(([key, value]) => `${key} ${value}`).join(', ')}`);
    row(`round ${WARM_UP}`, before);
    row(`round ${cycles}`, after);
    const growth = Object.fromEntries(Object.keys(after).map((key) => [key, after[key] - before[key]]));
    row('growth', growth);
  } finally {
    await stopAll();
  }
}

let lines = [];
main().catch((error) => {
  console.error(lines.slice(-40).join('\n'));
  console.error(error);
  process.exitCode = 1;
});
