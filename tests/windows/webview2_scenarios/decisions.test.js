// What the WebView2 shell decides on its own, read through the shell's decision seam: the client,
// asked to by QUORVALE_REPORT_DECISIONS, writes each decision on its standard error ("decision" and
// a JSON object with kind, window and subject), the same kinds the GTK end-to-end driver reports.
'use strict';
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { afterEach, test } = require('node:test');

// Every client of this file reports its decisions.
process.env.QUORVALE_REPORT_DECISIONS = '1';
const {
  connected, decision, decisionsFile, limit, local, permission, permissionKind, permissionState, service, startClient,
  stopClients, until,
} = require('./harness.js');

// A scenario that failed leaves no client behind.
afterEach(stopClients);

// The decisions the client has reported so far, in order.
function decisions(client) {
  const file = path.join(client.folder, 'stderr.txt');
  const text = fs.existsSync(file) ? fs.readFileSync(file, 'utf8') : '';
  return text
    .split(/\r?\n/)
    .filter((line) => line.startsWith('decision '))
    .map((line) => JSON.parse(line.slice('decision '.length)));
}

test('decisions: a refused navigation, a refused new window and a refused download are reported with their window and address; what goes ahead is not', limit, async () => {
  const { client, launcher, main } = await connected();
  // [what, command, arguments, the decision reported or null]
  const cases = [
    ['a navigation away from the start page', 'navigate',
      { view: launcher.view, uri: 'https://elsewhere.example/', user_initiated: false },
      { kind: 'navigation-refused', window: 'launcher', subject: 'https://elsewhere.example/' }],
    ["the start page's own page", 'navigate',
      { view: launcher.view, uri: `${local}/index.html?again=1`, user_initiated: false }, null],
    ['the service itself', 'navigate', { view: main.view, uri: `${service}/account`, user_initiated: true }, null],
    ['a new window from the service', 'new_window', { view: main.view, uri: 'https://popup.example/' },
      { kind: 'new-window-refused', window: 'main', subject: 'https://popup.example/' }],
    ['a download from the start page', 'download',
      { view: launcher.view, uri: `${service}/files/report.pdf`, path: 'C:\\temp\\report.pdf' },
      { kind: 'download-refused', window: 'launcher', subject: `${service}/files/report.pdf` }],
  ];
  for (const [, command, args] of cases) await client.call(command, args);
  const expected = cases.map((entry) => entry[3]).filter(Boolean);
  await until('every refusal reported', () => decisions(client).length >= expected.length);
  assert.deepEqual(decisions(client), expected);
  await client.call('close_window', { view: main.view });
  assert.equal(await client.finish(), 0);
});

test('decisions: the permission prompt is reported with its words; an answer the policy gives alone is not', limit, async () => {
  decisionsFile();
  const { client, main } = await connected();
  // Geolocation is never granted: denied without a prompt.
  const denied = await permission(client, main.view, `${service}/`, permissionKind.GEOLOCATION);
  assert.deepEqual([denied.state, denied.deferral], [permissionState.DENY, null]);
  const asked = await permission(client, main.view, `${service}/`, permissionKind.CAMERA);
  assert.equal(asked.deferral, 'open');
  const prompt = await client.call('permission_prompt', { answer: 'block' });
  assert.equal(prompt.text, 'quorvale.app wants to use your camera.');
  assert.equal((await decision(client, asked.request)).state, permissionState.DENY);
  assert.deepEqual(decisions(client), [{ kind: 'permission-prompt', window: 'main', subject: prompt.text }]);
  await client.call('close_window', { view: main.view });
  assert.equal(await client.finish(), 0);
  decisionsFile();
});

test('decisions: nothing is reported unless the environment asks for it', limit, async () => {
  delete process.env.QUORVALE_REPORT_DECISIONS;
  try {
    const client = await startClient();
    const launcher = await client.viewShowing(`${local}/index.html`);
    await client.call('navigate', { view: launcher.view, uri: 'https://elsewhere.example/', user_initiated: false });
    await client.call('close_window', { view: launcher.view });
    assert.equal(await client.finish(), 0);
    assert.doesNotMatch(client.stderr, /^decision /m);
  } finally {
    process.env.QUORVALE_REPORT_DECISIONS = '1';
  }
});

test('decisions: the way a notification reached the user is reported: under Wine, which has no WinRT toasts, the balloon', limit, async () => {
  decisionsFile({ [service]: { notifications: 'allow' } });
  const { client, main } = await connected();
  const shown = await client.call('notification', { view: main.view, origin: `${service}/`, title: 'Mia', body: 'Lunch?' });
  assert.deepEqual([shown.handled, shown.shown], [true, true]);
  await until('the notification reported', () => decisions(client).some((d) => d.kind === 'notification-shown'));
  assert.deepEqual(decisions(client).filter((d) => d.kind === 'notification-shown'),
    [{ kind: 'notification-shown', window: 'main', subject: 'balloon' }]);
  // What the balloon showed is the page's.
  const balloon = (await client.calls()).find((c) => c.call === 'Shell_NotifyIconW' && c.info);
  assert.deepEqual(balloon.info, { title: 'Mia', text: 'Lunch?' });
  await client.call('close_window', { view: main.view });
  assert.equal(await client.finish(), 0);
  decisionsFile();
});
