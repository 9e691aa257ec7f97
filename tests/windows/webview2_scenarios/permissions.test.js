// Permission requests in the WebView2 shell: the core's decisions, the prompt and its keyboard, the
// remembered answers.
'use strict';
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { afterEach, test } = require('node:test');
const {
  bridgeCall, callKey, connected, decision, decisionsFile, limit, local, permission, permissionKind, permissionState,
  replies, service, startClient, stopClients, until,
} = require('./harness.js');

// A scenario that failed leaves no client behind.
afterEach(stopClients);

// The client with its service window, connected in `language`.
async function connectedIn(language) {
  const client = await startClient();
  const launcher = await client.viewShowing(`${local}/index.html`);
  await bridgeCall(client, launcher.view, `${local}/index.html`, { id: 1, key: callKey(launcher), cmd: 'connect', args: { language } });
  const main = await client.viewShowing(service);
  await until('the connect reply', async () => (await replies(client, launcher.view)).length > 0);
  return { client, launcher, main };
}

// The decisions file is in the folder the shell gave the web view for its profile.
async function assertDecisionsBeside(client, file) {
  const created = (await client.calls()).find((c) => c.call === 'CreateCoreWebView2EnvironmentWithOptions');
  const folder = path.relative(path.join(process.env.WINEPREFIX, 'drive_c'), path.dirname(file));
  assert.equal(created.user_data_folder.toLowerCase(), `c:\\${folder.split('/').join('\\')}`.toLowerCase());
}

test('permission requests: the core decides, the user answers in a prompt that leaves the page running, answers are remembered', limit, async () => {
  const file = decisionsFile();
  let { client, launcher, main } = await connected();
  await assertDecisionsBeside(client, file);
  // Another origin (a frame of another site), kinds the client never grants, windows of no web
  // application: denied at once, never left to the web view's own prompt.
  const denied = [
    ['another origin', main.view, 'https://widget.example/', permissionKind.CAMERA],
    ['the service on another port', main.view, 'https://quorvale.app:8443/', permissionKind.NOTIFICATIONS],
    ['geolocation', main.view, `${service}/`, permissionKind.GEOLOCATION],
    ['the clipboard', main.view, `${service}/`, permissionKind.CLIPBOARD_READ],
    ['the start page', launcher.view, `${local}/`, permissionKind.NOTIFICATIONS],
  ];
  for (const [what, view, uri, kind] of denied) {
    const answer = await permission(client, view, uri, kind);
    assert.equal(answer.handlers, 1, what);
    assert.equal(answer.state, permissionState.DENY, what);
    assert.equal(answer.deferral, null, `${what}: deferred`);
    assert.equal((await decision(client, answer.request)).saved_in_profile, false, `${what}: kept in the web view's profile`);
  }

  // The service's own page asks: the request waits for the user, and the client goes on serving
  // the page meanwhile.
  const asked = await permission(client, main.view, `${service}/`, permissionKind.NOTIFICATIONS);
  assert.equal(asked.deferral, 'open');
  assert.equal(asked.decided, false, 'answered before the user was asked');
  const going = await client.call('navigate', { view: main.view, uri: `${service}/chat`, user_initiated: true });
  assert.equal(going.cancelled, false);
  const prompt = await client.call('permission_prompt', { answer: 'allow' });
  assert.deepEqual(
    { title: prompt.title, text: prompt.text, allow: prompt.allow, block: prompt.block, owner: prompt.owner_view, enabled: prompt.owner_enabled },
    { title: 'Quorvale', text: 'quorvale.app wants to show notifications.', allow: 'Allow', block: 'Block', owner: main.view, enabled: true },
  );
  const allowed = await decision(client, asked.request);
  assert.equal(allowed.state, permissionState.ALLOW);
  // The web view keeps a grant of notifications (a page checks it before each one), nothing else.
  assert.equal(allowed.saved_in_profile, true, "the web view does not know notifications are granted");

  // Blocked, and a prompt closed without an answer, which denies this request only.
  const camera = await permission(client, main.view, `${service}/chat`, permissionKind.CAMERA);
  assert.equal((await client.call('permission_prompt', { answer: 'block' })).text, 'quorvale.app wants to use your camera.');
  const blocked = await decision(client, camera.request);
  assert.deepEqual([blocked.state, blocked.saved_in_profile], [permissionState.DENY, false]);
  const microphone = await permission(client, main.view, `${service}/chat`, permissionKind.MICROPHONE);
  await client.call('permission_prompt', { answer: 'close' });
  const closed = await decision(client, microphone.request);
  assert.deepEqual([closed.state, closed.saved_in_profile], [permissionState.DENY, false]);

  // Remembered answers decide without a prompt; the closed one asks again.
  const again = await permission(client, main.view, `${service}/chat`, permissionKind.CAMERA);
  assert.equal(again.state, permissionState.DENY);
  assert.equal(again.deferral, null, 'a blocked camera asked again');
  const remembered = [
    [permissionKind.NOTIFICATIONS, permissionState.ALLOW],
    [permissionKind.CAMERA, permissionState.DENY],
  ];
  // In the decisions file format, under the local application data.
  assert.deepEqual(JSON.parse(fs.readFileSync(file, 'utf8')),
    { [service]: { notifications: 'allow', camera: 'block' } });
  const askedAgain = await permission(client, main.view, `${service}/chat`, permissionKind.MICROPHONE);
  assert.equal(askedAgain.deferral, 'open', 'a closed prompt was remembered');
  // The window goes with its prompt still open: the request is denied and its deferral completed
  // (an open one would be left over at exit).
  await client.call('close_window', { view: main.view });
  assert.equal(await client.finish(), 0);

  // The next run, in German, reads the file; the unanswered kind asks again, in the client's language.
  ({ client, main } = await connectedIn('de'));
  for (const [kind, state] of remembered) {
    const next = await permission(client, main.view, `${service}/`, kind);
    assert.equal(next.state, state, `kind ${kind}`);
    assert.equal(next.deferral, null, `kind ${kind} asked again`);
  }
  const microphoneAgain = await permission(client, main.view, `${service}/`, permissionKind.MICROPHONE);
  const german = await client.call('permission_prompt', { answer: 'allow' });
  assert.deepEqual([german.text, german.allow, german.block],
    ['quorvale.app möchte dein Mikrofon verwenden.', 'Erlauben', 'Blockieren']);
  assert.equal((await decision(client, microphoneAgain.request)).state, permissionState.ALLOW);
  assert.deepEqual(JSON.parse(fs.readFileSync(file, 'utf8')),
    { [service]: { notifications: 'allow', camera: 'block', microphone: 'allow' } });
  await client.call('close_window', { view: main.view });
  assert.equal(await client.finish(), 0);
});

// IDYES and IDNO (winuser.h): the prompt's "allow" and "block" buttons.
const promptButton = { ALLOW: 6, BLOCK: 7 };

test('permission prompt from the keyboard: Enter answers with the button that has the focus, Tab moves it, Escape closes', limit, async () => {
  const file = decisionsFile();
  const { client, main } = await connected();
  // [keys, whether the user switched to another program and back first, kind, the answer]. The
  // focus starts on "allow"; back from another program it is on the prompt itself, on no button,
  // and Enter gives the default answer, "allow".
  const cases = [
    [['tab', 'enter'], false, permissionKind.CAMERA, permissionState.DENY],
    // Closed without an answer: denied this time, asked again the next.
    [['escape'], false, permissionKind.NOTIFICATIONS, permissionState.DENY],
    [['tab', 'tab', 'enter'], false, permissionKind.NOTIFICATIONS, permissionState.ALLOW],
    [['enter'], true, permissionKind.MICROPHONE, permissionState.ALLOW],
  ];
  for (const [keys, away, kind, state] of cases) {
    const what = `${away ? 'back from another program, ' : ''}${keys.join(' ')}`;
    const asked = await permission(client, main.view, `${service}/`, kind);
    assert.equal(asked.deferral, 'open', `${what}: not asked`);
    if (away) {
      // Once the prompt is up (no keys yet), another program takes the foreground.
      await client.call('permission_prompt_keys', { keys: [] });
      assert.equal((await client.call('focus_away')).foreground, true, `${what}: the other program did not get the foreground`);
    }
    const pressed = await client.call('permission_prompt_keys', { keys, activate: away });
    assert.equal(pressed.focused, away ? 0 : promptButton.ALLOW, `${what}: the focus was elsewhere`);
    assert.equal(pressed.closed, true, `${what}: the prompt stayed`);
    const answered = await decision(client, asked.request);
    assert.equal(answered.state, state, what);
  }
  await client.call('focus_away', { close: true });
  assert.deepEqual(JSON.parse(fs.readFileSync(file, 'utf8')),
    { [service]: { camera: 'block', notifications: 'allow', microphone: 'allow' } });
  await client.call('close_window', { view: main.view });
  assert.equal(await client.finish(), 0);
  decisionsFile();
});
