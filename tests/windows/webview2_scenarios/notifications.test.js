// Notifications in the WebView2 shell: shown through the notification area, clicked, dropped, and
// the client's icon gone when it ends.
'use strict';
const assert = require('node:assert/strict');
const { afterEach, test } = require('node:test');
const {
  connected, decision, decisionsFile, limit, local, permission, permissionKind, permissionState, service, startClient,
  stopClients, until,
} = require('./harness.js');

// A scenario that failed leaves no client behind.
afterEach(stopClients);

// The notification area's word to the client's notification window (NOTIFYICON_VERSION_4: the
// event in the low word, the icon in the high word).
const notificationArea = { window: 'QuorvaleNotifications', message: 0x8000 + 0x51, BALLOON_USER_CLICK: 0x400 + 5, BALLOON_TIMEOUT: 0x400 + 4 };

test('an older runtime without NotificationReceived: the client runs, and still decides every permission request', limit, async () => {
  decisionsFile();
  const client = await startClient({ fail: 'no_webview_24' });
  const launcher = await client.viewShowing(`${local}/index.html`);
  assert.equal(launcher.events.NotificationReceived, undefined);
  assert.equal(launcher.events.PermissionRequested, 1);
  await client.call('close_window', { view: launcher.view });
  assert.equal(await client.finish(), 0);
});

test('notifications: an allowed one reaches the user, a click brings the service window back; others are dropped', limit, async () => {
  decisionsFile({ [service]: { notifications: 'allow' } });
  const { client, main } = await connected();
  // The page learns it may without a prompt: the web view's profile holds the remembered answer,
  // set from the decisions file at start.
  const allowed = await permission(client, main.view, `${service}/`, permissionKind.NOTIFICATIONS);
  assert.deepEqual([allowed.state, allowed.deferral, allowed.from_profile], [permissionState.ALLOW, null, true]);
  // The page's notification, shown by the client and reported shown to the page.
  const shown = await client.call('notification', { view: main.view, origin: `${service}/`, title: 'Mia', body: 'Lunch?' });
  assert.equal(shown.handlers, 1);
  assert.deepEqual([shown.handled, shown.shown], [true, true], "left to the web view's own notification UI");

  // The user has put the window away; a click on the notification brings it back, in front.
  assert.equal((await client.call('minimize_window', { view: main.view })).minimized, true);
  const from = (await client.calls()).length;
  await client.call('post_message', { class: notificationArea.window, message: notificationArea.message,
    lparam: notificationArea.BALLOON_USER_CLICK | (1 << 16) });
  await client.waitForCall('the click reported to the page', (c) => c.call === 'Notification::ReportClicked' && c.notification === shown.notification, from);
  const state = await until('main restored and in front', async () => {
    const window = await client.call('window_state', { view: main.view });
    return !window.minimized && window.visible && window.foreground && window;
  });
  assert.ok(state);
  assert.ok((await client.calls()).slice(from).some((c) => c.call === 'MoveFocus' && c.view === main.view), 'keys do not reach the page');

  // One the page closes is withdrawn without a word back; one that times out is reported closed.
  const withdrawn = await client.call('notification', { view: main.view, origin: `${service}/`, title: 'Mia', body: 'Never mind' });
  assert.equal((await client.call('notification_close', { notification: withdrawn.notification })).handlers, 1);
  const ignored = await client.call('notification', { view: main.view, origin: `${service}/`, title: 'Tom', body: 'Hi' });
  await client.call('post_message', { class: notificationArea.window, message: notificationArea.message,
    lparam: notificationArea.BALLOON_TIMEOUT | (1 << 16) });
  await client.waitForCall('the time-out reported', (c) => c.call === 'Notification::ReportClosed' && c.notification === ignored.notification);
  const reports = (await client.calls()).filter((c) => c.call.startsWith('Notification::') && c.notification === withdrawn.notification);
  assert.deepEqual(reports.map((c) => c.call), ['Notification::ReportShown']);

  // Another origin's (a frame's, with a grant the web view's profile kept from elsewhere) is shown by nobody.
  await client.call('profile_permission', { view: main.view, origin: 'https://ads.example', kind: permissionKind.NOTIFICATIONS, state: permissionState.ALLOW });
  const foreign = await client.call('notification', { view: main.view, origin: 'https://ads.example/', title: 'Win', body: '!' });
  assert.deepEqual([foreign.handled, foreign.shown], [true, false]);
  await client.call('close_window', { view: main.view });
  assert.equal(await client.finish(), 0);
  decisionsFile();
});

// The icon's other events (NOTIFYICON_VERSION_4): the balloon shown, the pointer resting on the
// icon, the pointer moving over it.
const iconEvents = { BALLOON_SHOW: 0x400 + 2, POPUP_OPEN: 0x400 + 6, MOUSE_MOVE: 0x200 };

// What the notification area hears of the client's icon (its id is 1).
function iconEvent(event) {
  return { class: notificationArea.window, message: notificationArea.message, lparam: event | (1 << 16) };
}

test("notifications: one the notification area refuses is left to the web view's own; the icon's other events end nothing", limit, async () => {
  decisionsFile({ [service]: { notifications: 'allow' } });
  const { client, main } = await connected();
  await permission(client, main.view, `${service}/`, permissionKind.NOTIFICATIONS);
  // No notification area (Explorer not running): the web view shows it in its own way.
  assert.equal((await client.call('notification_area', { refuse: true })).refusing, true);
  const refused = await client.call('notification', { view: main.view, origin: `${service}/`, title: 'Mia', body: 'Lunch?' });
  assert.equal(refused.handlers, 1);
  assert.deepEqual([refused.handled, refused.shown], [false, false], 'a notification taken from the web view that nobody shows');
  assert.equal((await client.call('notification_area', { refuse: false })).icons, 0);
  // The area is back: the next one is the client's again.
  const shown = await client.call('notification', { view: main.view, origin: `${service}/`, title: 'Tom', body: 'Hi' });
  assert.deepEqual([shown.handled, shown.shown], [true, true]);
  assert.equal((await client.call('notification_area')).icons, 1);

  // The balloon appearing and the pointer over the icon leave the notification as it is: a click
  // afterwards still reaches the page, and only then does the icon go.
  const from = (await client.calls()).length;
  await client.call('post_messages', { messages: [
    iconEvent(iconEvents.BALLOON_SHOW), iconEvent(iconEvents.MOUSE_MOVE), iconEvent(iconEvents.POPUP_OPEN),
    iconEvent(notificationArea.BALLOON_USER_CLICK),
  ] });
  await client.waitForCall('the click reported to the page', (c) => c.call === 'Notification::ReportClicked' && c.notification === shown.notification, from);
  const reports = (await client.calls()).filter((c) => c.call.startsWith('Notification::') && c.notification === shown.notification);
  assert.deepEqual(reports.map((c) => c.call), ['Notification::ReportShown', 'Notification::ReportClicked']);
  assert.equal((await client.call('notification_area')).icons, 0);
  await client.call('close_window', { view: main.view });
  assert.equal(await client.finish(), 0);
  assert.equal(client.stderr.split('\n').filter((line) => line.includes('could not show a notification')).length, 1, client.stderr);
  decisionsFile();
});

// The double fails a run that ends with an icon of the client's left in the notification area.
test('notifications: the client ends with one shown, or clicked as the service window closes: its icon goes with it', limit, async () => {
  decisionsFile({ [service]: { notifications: 'allow' } });
  for (const clicked of [false, true]) {
    const { client, main } = await connected();
    await permission(client, main.view, `${service}/`, permissionKind.NOTIFICATIONS);
    const shown = await client.call('notification', { view: main.view, origin: `${service}/`, title: 'Mia', body: 'Lunch?' });
    assert.deepEqual([shown.handled, shown.shown], [true, true]);
    assert.equal((await client.call('notification_area')).icons, 1);
    // The click is read after the service window has gone: there is no window to bring back.
    const close = { view: main.view, message: 0x10 }; // WM_CLOSE
    await client.call('post_messages', { messages: clicked ? [close, iconEvent(notificationArea.BALLOON_USER_CLICK)] : [close] });
    assert.equal(await client.finish(), 0, `clicked: ${clicked}`);
    assert.equal(/notification clicked: .*main/.test(client.stderr), clicked, client.stderr);
  }
  decisionsFile();
});

// The web view keeps a notification grant in its profile from run to run; the client's decisions
// file is what counts: at start the profile's state is set from it.
test('notifications: permissions.json deleted or blocking takes back the grant the web view kept; the page is asked again', limit, async () => {
  // A run where the user grants them: the web view keeps the grant, and the page's notification is shown.
  decisionsFile();
  {
    const { client, main } = await connected();
    const asked = await permission(client, main.view, `${service}/`, permissionKind.NOTIFICATIONS);
    await client.call('permission_prompt', { answer: 'allow' });
    assert.equal((await decision(client, asked.request)).saved_in_profile, true);
    const shown = await client.call('notification', { view: main.view, origin: `${service}/`, title: 'Mia', body: 'Lunch?' });
    assert.deepEqual([shown.handled, shown.shown], [true, true]);
    await client.call('close_window', { view: main.view });
    assert.equal(await client.finish(), 0);
  }
  // [the decisions file of the next run, the profile's state set at start, what the page's request meets]
  const cases = [
    ['deleted', undefined, permissionState.DEFAULT, 'asked'],
    ['blocking', { [service]: { notifications: 'block' } }, permissionState.DENY, 'denied by the profile'],
  ];
  for (const [what, decisions, profileState, met] of cases) {
    decisionsFile(decisions);
    const { client, main } = await connected({ keepProfile: true });
    // The runtime makes no notification for the page any more: nothing reaches anyone.
    const refused = await client.call('notification', { view: main.view, origin: `${service}/`, title: 'Mia', body: 'Again?' });
    assert.equal(refused.refused, true, `${what}: the web view still holds the grant`);
    const request = await permission(client, main.view, `${service}/`, permissionKind.NOTIFICATIONS);
    if (met === 'asked') {
      assert.deepEqual([request.handlers, request.deferral], [1, 'open'], `${what}: the page was not asked again`);
      assert.equal((await client.call('permission_prompt', { answer: 'block' })).text, 'quorvale.app wants to show notifications.');
      assert.equal((await decision(client, request.request)).state, permissionState.DENY);
    } else {
      assert.deepEqual([request.from_profile, request.state], [true, permissionState.DENY], what);
    }
    const set = (await client.calls()).filter((c) => c.call === 'SetPermissionState' && c.kind === permissionKind.NOTIFICATIONS);
    assert.deepEqual(set.map((c) => [c.origin, c.state]), [[service, profileState]], what);
    await client.call('close_window', { view: main.view });
    assert.equal(await client.finish(), 0);
  }
  decisionsFile();
});

test('notifications: a runtime that cannot set the profile, or fails to, keeps the grant it saved and the client still loads the service', limit, async () => {
  for (const [fail, said] of [
    ['no_profile_permissions', /cannot set a profile's permissions/],
    ['profile_permissions_fail', /notifications permission could not be set/],
  ]) {
    decisionsFile();
    {
      const { client, main } = await connected();
      await permission(client, main.view, `${service}/`, permissionKind.NOTIFICATIONS);
      await client.call('permission_prompt', { answer: 'allow' });
      await client.call('close_window', { view: main.view });
      assert.equal(await client.finish(), 0);
    }
    decisionsFile();
    const { client, main } = await connected({ fail, keepProfile: true });
    // As before: the web view answers the page itself, and the client shows nothing its file does not allow.
    const request = await permission(client, main.view, `${service}/`, permissionKind.NOTIFICATIONS);
    assert.deepEqual([request.from_profile, request.state], [true, permissionState.ALLOW], fail);
    const dropped = await client.call('notification', { view: main.view, origin: `${service}/`, title: 'Mia', body: 'Lunch?' });
    assert.deepEqual([dropped.handled, dropped.shown], [true, false], fail);
    await client.call('close_window', { view: main.view });
    assert.equal(await client.finish(), 0);
    assert.equal(client.stderr.split('\n').filter((line) => said.test(line)).length, 1, client.stderr);
  }
  decisionsFile();
});

test("notifications where the system offers toasts: one under the client's id, kept until clicked, dismissed or closed by the page; none left behind", limit, async () => {
  decisionsFile({ [service]: { notifications: 'allow' } });
  const { client, main } = await connected();
  await client.call('toasts', { offer: true, setting: 0 });
  const notify = (title, body) => client.call('notification', { view: main.view, origin: `${service}/`, title, body });
  // The page's texts are text in the toast, whatever markup they carry; no icon in the notification area.
  const first = await notify('Mia <b>&amp;</b>', '</text><action content="x"/>');
  assert.deepEqual([first.handled, first.shown], [true, true]);
  let system = await client.call('toasts');
  assert.equal(system.application_id, 'app.quorvale.desktop');
  assert.equal(system.toasts[0].xml, '<toast><visual><binding template="ToastGeneric"><text>Mia &lt;b&gt;&amp;amp;&lt;/b&gt;</text>'
    + '<text>&lt;/text&gt;&lt;action content=&quot;x&quot;/&gt;</text></binding></visual></toast>');
  assert.equal((await client.call('notification_area')).icons, 0, 'an icon left in the notification area');

  // A click (in the toast or in the notification centre) brings the put-away window back.
  assert.equal((await client.call('minimize_window', { view: main.view })).minimized, true);
  let from = (await client.calls()).length;
  assert.equal((await client.call('toasts', { toast: 1, event: 'activated' })).handlers, 1);
  await client.waitForCall('the click reported to the page', (c) => c.call === 'Notification::ReportClicked' && c.notification === first.notification, from);
  assert.ok(await until('main restored and in front', async () => {
    const window = await client.call('window_state', { view: main.view });
    return !window.minimized && window.visible && window.foreground;
  }));

  // Moved into the notification centre when its time on screen is over, it is still there: the page
  // hears nothing until the user dismisses it.
  const second = await notify('Tom', 'Hi');
  await client.call('toasts', { toast: 2, event: 'dismissed', reason: 2 }); // TimedOut
  await client.call('toasts', { toast: 2, event: 'dismissed', reason: 0 }); // UserCanceled
  await client.waitForCall('the dismissal reported', (c) => c.call === 'Notification::ReportClosed' && c.notification === second.notification);
  const reports = (await client.calls()).filter((c) => c.call.startsWith('Notification::') && c.notification === second.notification);
  assert.deepEqual(reports.map((c) => c.call), ['Notification::ReportShown', 'Notification::ReportClosed']);

  // One the page closes is taken away, without a word back.
  const third = await notify('Mia', 'Never mind');
  from = (await client.calls()).length;
  await client.call('notification_close', { notification: third.notification });
  await client.waitForCall('the toast taken off the screen', (c) => c.call === 'ToastNotifier::Hide' && c.toast === 3, from);
  system = await client.call('toasts');
  // [toast, off the screen, in the notification centre]: the clicked and the dismissed ones are gone
  // from the centre by the user's hand, the closed one by the client's.
  assert.deepEqual(system.toasts.map((t) => [t.toast, t.hidden, t.in_centre]),
    [[1, false, false], [2, true, false], [3, true, false]]);

  // One the system could not show is over for the page too.
  const failed = await notify('Tom', 'Lost?');
  await client.call('toasts', { toast: 4, event: 'failed' });
  await client.waitForCall('the failure reported closed', (c) => c.call === 'Notification::ReportClosed' && c.notification === failed.notification);

  // One still shown when the client ends goes with it (the double fails a run that leaves it).
  await notify('Ana', 'Still there?');
  await client.call('close_window', { view: main.view });
  assert.equal(await client.finish(), 0);
  decisionsFile();
});

test('notifications where toasts are turned off for the client: the balloon of the notification area', limit, async () => {
  decisionsFile({ [service]: { notifications: 'allow' } });
  const { client, main } = await connected();
  await client.call('toasts', { offer: true, setting: 1 }); // DisabledForApplication
  const shown = await client.call('notification', { view: main.view, origin: `${service}/`, title: 'Mia', body: 'Lunch?' });
  assert.deepEqual([shown.handled, shown.shown], [true, true]);
  assert.deepEqual((await client.call('toasts')).toasts, []);
  assert.equal((await client.call('notification_area')).icons, 1);
  await client.call('close_window', { view: main.view });
  assert.equal(await client.finish(), 0);
  decisionsFile();
});
