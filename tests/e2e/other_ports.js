'use strict';
// The local service's other doors for the navigation tests: HTTPS on port 8443 and plain HTTP on
// port 80, with a request log of their own.
const { spawn } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const readline = require('node:readline');

const root = path.resolve(__dirname, '..', '..');
const certs = process.env.QUORVALE_E2E_CERTS;

// Starts them for test `t` (stopped after it); resolves with a function that reads their log.
async function startOtherPorts(t) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'quorvale-ports-'));
  const log = path.join(dir, 'requests.jsonl');
  const child = spawn(process.execPath, [path.join(root, 'tests/service/server.js'), '--certs', certs, '--port', '8443',
    '--http-port', '80', '--bind', '127.0.0.1', '--log', log], { stdio: ['ignore', 'pipe', 'ignore'] });
  const exited = new Promise((resolve) => child.once('exit', resolve));
  t.after(async () => {
    if (child.exitCode === null && child.signalCode === null) {
      child.kill('SIGTERM');
      await exited;
    }
    fs.rmSync(dir, { recursive: true, force: true });
  });
  await new Promise((resolve, reject) => {
    readline.createInterface({ input: child.stdout }).once('line', resolve);
    child.once('exit', (code) => reject(new Error(`the other ports' server exited with ${code}`)));
  });
  return () => (fs.existsSync(log) ? fs.readFileSync(log, 'utf8').split('\n').filter(Boolean)
    .map((line) => JSON.parse(line)) : []);
}

module.exports = { startOtherPorts };
