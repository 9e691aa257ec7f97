'use strict';
// Permission prompts and desktop notifications of the service window: only the service's own
// top-level page may ask, the user answers in a native prompt, the answer is remembered from one run
// to the next, and notifications reach the desktop's notification service (a fake one on a private
// session bus here).
const test = require('node:test');
const assert = require('node:assert/strict');
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { startService, startClient, startNotificationService, dialogShown, click, key, until, windowLabelled } =
  require('./harness');

const serviceRoot = { event: 'load-finished', window: 'main', uri: 'https://quorvale.app/' };
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Starts the service, a notification service and a client on its bus; all stop after the test.
async function startAll(t, { language } = {}) {
  const service = await startService();
  const bus = await startNotificationService();
  const started = { client: await startClient({ driver: true, env: bus.env, language }) };
  t.after(async () => {
    await started.client.stop();
    await bus.stop();
    await service.stop();
  });
  await started.client.waitForEvent(serviceRoot);
  return { service, bus, started };
}

// Asks in the page without waiting for the answer; `answer()` polls for it.
async function ask(client, expression) {
  await client.call('main', `window.answer = undefined;
    ${expression}.then((value) => { window.answer = String(value); }, (error) => { window.answer = 'error ' + error.name; });
    return null;`);
  return async () => {
    for (let i = 0; i < 150; i++) {
      const { value } = await client.call('main', 'return window.answer ?? null;');
      if (value !== null) return value;
      await sleep(100);
    }
    throw new Error(`no answer to ${expression}`);
  };
}

async function answerPrompt(client, message, button) {
  await client.waitForEvent({ event: 'permission-prompt', window: 'main', subject: message });
  // Without a window manager nothing gives the prompt the keyboard: the test does, as a user's click would.
  execFileSync('xdotool', ['windowfocus', (await dialogShown()).id]);
  await sleep(200);
  key(`alt+${button}`);
}

const notificationState = `return { permission: Notification.permission,
  query: (await navigator.permissions.query({ name: 'notifications' })).state };`;

test('allowed notifications reach the desktop, a click focuses the window and tells the page, and the answer lasts', async (t) => {
  const { bus, started } = await startAll(t);
  let client = started.client;
  assert.deepEqual((await client.call('main', notificationState)).value, { permission: 'default', query: 'prompt' });

  const answer = await ask(client, 'Notification.requestPermission()');
  await client.waitForEvent({ event: 'permission-prompt' });
  // The prompt leaves the page working while the user decides.
  assert.equal((await client.call('main', "return document.querySelector('h1').textContent;")).value, 'Quorvale');
  await answerPrompt(client, 'quorvale.app wants to show notifications.', 'a');
  assert.equal(await answer(), 'granted');

  await client.call('main', `window.clicks = 0;
    window.shown = new Notification('New message', { body: 'Hello from Room 1' });
    window.shown.onclick = () => { window.clicks += 1; };
    return null;`);
  const shown = await until('the notification', () => bus.calls().find((c) => c.call === 'Notify'), 10000);
  assert.deepEqual({ ...shown, id: undefined }, { call: 'Notify', id: undefined, app_name: 'Quorvale',
    app_icon: 'app.quorvale.desktop', summary: 'New message', body: 'Hello from Room 1',
    actions: ['default', 'Quorvale'], desktop_entry: 'app.quorvale.desktop' });

  bus.click(shown.id);
  await client.waitForEvent({ event: 'notification-clicked', window: 'main', subject: String(shown.id) });
  const clicked = await until('the page to hear the click', async () => {
    const { value } = await client.call('main', 'return { clicks: window.clicks, focused: document.hasFocus() };');
    return value.clicks === 1 && value;
  }, 10000);
  assert.deepEqual(clicked, { clicks: 1, focused: true });

  await client.call('main', `window.second = new Notification('Another');
    await new Promise((resolve) => setTimeout(resolve, 500)); window.second.close(); return null;`);
  const second = await until('a second one', () => bus.calls().filter((c) => c.call === 'Notify')[1], 10000);
  await until('the page closing it to withdraw it',
    () => bus.calls().some((c) => c.call === 'CloseNotification' && c.id === second.id), 10000);

  const dir = client.dir;
  await client.stop({ keep: true });
  const decisions = JSON.parse(fs.readFileSync(path.join(dir, 'data', 'app.quorvale.desktop', 'permissions.json')));
  assert.deepEqual(decisions, { 'https://quorvale.app': { notifications: 'allow' } });

  client = await startClient({ driver: true, dir, env: bus.env });
  started.client = client;
  await client.waitForEvent(serviceRoot);
  assert.deepEqual((await client.call('main', notificationState)).value, { permission: 'granted', query: 'granted' });
  const again = await ask(client, 'Notification.requestPermission()');
  assert.equal(await again(), 'granted');
  assert.deepEqual(client.eventsMatching({ event: 'permission-prompt' }), []);
});

test('blocked notifications leave the page with "denied", this run and the next', async (t) => {
  const { bus, started } = await startAll(t);
  let client = started.client;
  const answer = await ask(client, 'Notification.requestPermission()');
  await answerPrompt(client, 'quorvale.app wants to show notifications.', 'b');
  assert.equal(await answer(), 'denied');
  assert.equal((await client.call('main', 'return Notification.permission;')).value, 'denied');

  const dir = client.dir;
  await client.stop({ keep: true });
  client = await startClient({ driver: true, dir, env: bus.env });
  started.client = client;
  await client.waitForEvent(serviceRoot);
  // WebKit shows a refusal to a page only once the page has asked in this run, so that sites cannot
  // tell who blocked them; asking again gets the refusal without a prompt.
  const again = await ask(client, 'Notification.requestPermission()');
  assert.equal(await again(), 'denied');
  assert.deepEqual((await client.call('main', notificationState)).value, { permission: 'denied', query: 'denied' });
  assert.deepEqual(client.eventsMatching({ event: 'permission-prompt' }), []);
});

test('a microphone request is prompted in the client\'s language and, allowed, gives the page a track', async (t) => {
  const { started: { client } } = await startAll(t, { language: 'de' });
  const answer = await ask(client, 'navigator.mediaDevices.getUserMedia({ audio: true }).then((s) => s.getAudioTracks().length)');
  await answerPrompt(client, 'quorvale.app möchte dein Mikrofon verwenden.', 'e');
  assert.equal(await answer(), '1');

  // The camera is a permission of its own.
  const camera = await ask(client, 'navigator.mediaDevices.getUserMedia({ video: true }).then((s) => s.getVideoTracks().length)');
  await answerPrompt(client, 'quorvale.app möchte deine Kamera verwenden.', 'b');
  assert.equal(await camera(), 'error NotAllowedError');
});

test('a frame from another origin cannot prompt nor obtain a permission', async (t) => {
  const { started: { client } } = await startAll(t);
  await client.call('main', "location.assign('/permissions'); return null;");
  await client.waitForEvent({ event: 'load-finished', window: 'main', uri: /^https:\/\/quorvale\.app\/permissions/ });
  const layout = await until('the frame to load', async () => {
    const { value } = await client.call('main', `const report = window.frameReports.find((r) => r.what === 'layout');
      if (!report) return null;
      const frame = document.getElementById('frame-asker').getBoundingClientRect();
      const [left, top, width, height] = report.value.split(',').map(Number);
      return [frame.left + left + width / 2, frame.top + top + height / 2];`);
    return value;
  }, 15000);
  const main = await windowLabelled('main', 10000);
  click(Math.round(main.x + layout[0]), Math.round(main.y + layout[1]));
  const reports = await until('the frame\'s three answers', async () => {
    const { value } = await client.call('main', `return window.frameReports.filter((r) => r.what !== 'layout');`);
    return value.length === 3 && value;
  }, 15000);
  const answers = Object.fromEntries(reports.map((r) => [r.what, r.value]));
  assert.equal(answers.notification, 'denied');
  assert.match(answers.microphone, /^error /);
  assert.match(answers.clipboard, /^error /);
  await sleep(500);
  assert.deepEqual(client.eventsMatching({ event: 'permission-prompt' }), []);
  assert.deepEqual((await client.call('main', notificationState)).value, { permission: 'default', query: 'prompt' });
});
