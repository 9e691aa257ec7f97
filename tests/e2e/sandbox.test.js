'use strict';
// Web content in WebKit's bubblewrap sandbox, and a client that still starts where it cannot run.
const test = require('node:test');
const assert = require('node:assert/strict');
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { startBoth, sandboxUnavailableReason, withoutSandbox } = require('./harness');

// The processes below `pid`: [{pid, ppid, name}].
function descendants(pid) {
  const all = execFileSync('ps', ['-e', '-o', 'pid=,ppid=,comm='], { encoding: 'utf8' }).split('\n')
    .filter(Boolean).map((line) => {
      const [p, pp, ...name] = line.trim().split(/\s+/);
      return { pid: Number(p), ppid: Number(pp), name: name.join(' ') };
    });
  const found = [];
  const below = new Set([pid]);
  for (let grew = true; grew;) {
    grew = false;
    for (const process of all) {
      if (below.has(process.ppid) && !below.has(process.pid)) {
        below.add(process.pid);
        found.push(process);
        grew = true;
      }
    }
  }
  return found;
}

test('web content runs inside bubblewrap under the client where bubblewrap can run', async (t) => {
  const { client } = await startBoth(t, { driver: true });
  await client.waitForEvent({ event: 'load-finished', window: 'main', uri: /^https:\/\/quorvale\.app\// });
  const tree = descendants(client.pid);
  const unavailable = sandboxUnavailableReason();
  if (unavailable) {
    // Here bubblewrap cannot make its namespaces (a chroot, a container): the client says so in
    // one line, with bubblewrap's own reason, and runs its web content as it is.
    assert.deepEqual(client.lines.filter((l) => withoutSandbox.test(l)),
      [`Quorvale desktop: web content runs without its sandbox: ${unavailable}`]);
    assert.equal(tree.filter((p) => p.name === 'bwrap').length, 0, JSON.stringify(tree));
    t.diagnostic(`bubblewrap cannot run here (${unavailable}): checked the client's fallback`);
    return;
  }
  const sandboxes = tree.filter((p) => p.name === 'bwrap');
  assert.ok(sandboxes.length > 0, JSON.stringify(tree));
  // Every web process runs inside a bubblewrap of the client's.
  const webProcesses = tree.filter((p) => p.name.startsWith('WebKitWebProces'));
  assert.ok(webProcesses.length >= 2, JSON.stringify(tree));
  const sandboxed = new Set(sandboxes.map((p) => p.pid));
  const inside = (p) => {
    for (let at = p; at; at = tree.find((q) => q.pid === at.ppid)) if (sandboxed.has(at.ppid)) return true;
    return false;
  };
  assert.ok(webProcesses.every(inside), JSON.stringify(tree));
  assert.ok(!client.lines.some((l) => withoutSandbox.test(l)));
});

// Starts a client whose /usr/bin/bwrap is `script`, in a mount namespace of this client's own, and
// waits until both windows have loaded.
async function startWithBubblewrap(t, script) {
  const fake = path.join(fs.mkdtempSync('/tmp/quorvale-bwrap-'), 'bwrap');
  t.after(() => fs.rmSync(path.dirname(fake), { recursive: true, force: true }));
  fs.writeFileSync(fake, `#!/bin/sh\n${script}`, { mode: 0o755 });
  const { client } = await startBoth(t, {
    driver: true,
    wrap: ['unshare', '--mount', '--propagation', 'private', 'sh', '-c',
      `mount --bind '${fake}' /usr/bin/bwrap && exec "$0"`],
  });
  await client.waitForEvent({ event: 'load-finished', window: 'main', uri: /^https:\/\/quorvale\.app\// });
  await client.waitForEvent({ event: 'load-finished', window: 'launcher', uri: 'quorvale://localhost/index.html' });
  return client;
}

test('where bubblewrap cannot run, the client starts without the sandbox and says so once', async (t) => {
  // What bubblewrap answers in a container that forbids user namespaces.
  const client = await startWithBubblewrap(t, 'echo "bwrap: No permissions to create new namespace, likely because ' +
    'the kernel does not allow non-privileged user namespaces." >&2\nexit 1\n');
  assert.deepEqual(client.lines.filter((l) => withoutSandbox.test(l)), [
    'Quorvale desktop: web content runs without its sandbox: bwrap: No permissions to create new namespace, ' +
      'likely because the kernel does not allow non-privileged user namespaces.',
  ]);
  assert.equal(descendants(client.pid).filter((p) => p.name === 'bwrap').length, 0);
});

test('the start waits for bubblewrap to end, not for every process that holds its output', async (t) => {
  // A process left holding bubblewrap's error output (as one the client starts meanwhile can) keeps
  // the output open for two minutes after bubblewrap has ended; it leaves the client's session, and
  // this test ends it.
  const held = path.join(fs.mkdtempSync('/tmp/quorvale-held-'), 'pid');
  t.after(() => {
    try { process.kill(Number(fs.readFileSync(held, 'utf8')), 'SIGKILL'); } catch { /* ended already */ }
    fs.rmSync(path.dirname(held), { recursive: true, force: true });
  });
  const client = await startWithBubblewrap(t, `env -u QUORVALE_E2E_CLIENT setsid sleep 120 &\necho $! > '${held}'\n` +
    'echo "bwrap: cannot run here" >&2\nexit 1\n');
  assert.deepEqual(client.lines.filter((l) => withoutSandbox.test(l)),
    ['Quorvale desktop: web content runs without its sandbox: bwrap: cannot run here']);
});
