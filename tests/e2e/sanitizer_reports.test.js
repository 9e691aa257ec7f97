'use strict';
// A sanitizer report fails the sanitized run wherever the runtime writes it, and the run's one
// suppression hides only the report it is for. A stand-in client (sanitizer_plant.cpp, in the
// sanitizers' build only) makes the reports.
const test = require('node:test');
const assert = require('node:assert/strict');
const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { startClient } = require('./harness');

const plant = path.join(path.dirname(process.env.QUORVALE_E2E_BINARY), 'quorvale_sanitizer_plant');
const skip = fs.existsSync(plant) ? false : 'the planted reports are built with the sanitizers only';

// What tests/e2e/run-sanitized gives the client, with the reports kept in `reports`.
function sanitizerEnv(reports, { suppressions = true } = {}) {
  const supp = suppressions ? `:suppressions=${path.join(__dirname, 'ubsan.supp')}` : '';
  return {
    ASAN_OPTIONS: `detect_leaks=0:log_path=${reports}/report`,
    UBSAN_OPTIONS: `print_stacktrace=1:log_path=${reports}/report${supp}`,
  };
}

// Runs the stand-in client through the harness and returns its exit status, the reports it left and
// the verdict the sanitized run gives on them.
async function plantReport(mode, options) {
  const reports = fs.mkdtempSync(path.join(os.tmpdir(), 'quorvale-reports-'));
  try {
    const client = await startClient({ wrap: [plant, mode], env: sanitizerEnv(reports, options), sanitizerReports: reports });
    const { code } = await client.exited;
    await client.stop();
    const files = fs.readdirSync(reports).sort();
    const verdict = spawnSync(path.join(__dirname, 'sanitizer-verdict.sh'), [reports], { encoding: 'utf8' });
    return { code, files, verdict: verdict.status, said: verdict.stderr };
  } finally {
    fs.rmSync(reports, { recursive: true, force: true });
  }
}

test('a report of either sanitizer fails the run, whether it went to a log file or to standard error', { skip }, async () => {
  const cases = [
    // UndefinedBehaviorSanitizer writes to standard error: the harness keeps it.
    { mode: 'ubsan', code: 0, file: /^stderr-quorvale_sanitizer_plant\.\d+$/, said: /runtime error: downcast of address .* which does not point to an object of type 'Derived'/ },
    // AddressSanitizer writes to its log_path and ends the client.
    { mode: 'asan', code: 1, file: /^report\.\d+$/, said: /ERROR: AddressSanitizer: heap-buffer-overflow/ },
    // The false report of a library built without RTTI, when nothing exempts it.
    { mode: 'no-rtti', options: { suppressions: false }, code: 0, file: /^stderr-/, said: /shared_ptr_base\.h:\d+:\d+: runtime error: member call on address .* which does not point to an object of type '_Sp_counted_base'/ },
  ];
  for (const { mode, options, code, file, said } of cases) {
    const result = await plantReport(mode, options);
    assert.equal(result.code, code, mode);
    assert.equal(result.files.length, 1, `${mode}: ${result.files}`);
    assert.match(result.files[0], file, mode);
    assert.equal(result.verdict, 1, `${mode}: the run passed with the report`);
    assert.match(result.said, said, mode);
  }
});

test('the run\'s suppression exempts the release of a library\'s shared object built without RTTI, and nothing else', { skip }, async () => {
  const exempt = await plantReport('no-rtti');
  assert.deepEqual([exempt.code, exempt.files, exempt.verdict], [0, [], 0], exempt.said);
  // The same check on the client's own object still reports.
  const own = await plantReport('ubsan');
  assert.equal(own.verdict, 1);
  assert.match(own.said, /runtime error: member call on address .* which does not point to an object of type 'Derived'/);
});

test('a report in the run\'s output fails the run, as from a program a test started itself', { skip }, () => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'quorvale-reports-'));
  try {
    const reports = path.join(dir, 'reports');
    fs.mkdirSync(reports);
    const log = path.join(dir, 'run.log');
    // What the test runner passes on of a helper's standard error.
    const helper = spawnSync(plant, ['ubsan'], { env: { ...process.env, ...sanitizerEnv(reports) }, encoding: 'utf8' });
    fs.writeFileSync(log, `ok 1 - a test\n${helper.stderr.split('\n').map((line) => `# ${line}`).join('\n')}\n`);
    const verdict = spawnSync(path.join(__dirname, 'sanitizer-verdict.sh'), [reports, log], { encoding: 'utf8' });
    assert.equal(verdict.status, 1, verdict.stderr);
    assert.match(verdict.stderr, /sanitizer report lines in .*run\.log:\n\d+:# .*runtime error: downcast/);
    // The same log without the report passes.
    fs.writeFileSync(log, 'ok 1 - a test\n');
    assert.equal(spawnSync(path.join(__dirname, 'sanitizer-verdict.sh'), [reports, log]).status, 0);
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
});
