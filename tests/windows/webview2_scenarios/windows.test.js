// How the WebView2 shell's windows behave as windows: the web view follows its window's bounds,
// visibility, focus and moves; no browser keys or menu; dark app mode.
'use strict';
const assert = require('node:assert/strict');
const { afterEach, test } = require('node:test');
const { bridgeCall, connected, limit, local, startClient, stopClients, until } = require('./harness.js');

// A scenario that failed leaves no client behind.
afterEach(stopClients);

test('the web view follows its window: bounds on resize, visibility with the window', limit, async () => {
  const { client, launcher, main } = await connected();
  const from = (await client.calls()).length;
  // Larger than the window's least size at 150 %.
  await client.call('move_window', { view: main.view, x: 100, y: 80, width: 2000, height: 1400 });
  const resized = await client.waitForCall('new bounds', (c) => c.call === 'put_Bounds' && c.view === main.view, from);
  const window = (await client.views()).find((v) => v.view === main.view);
  assert.deepEqual(window.bounds, resized.bounds);
  const [left, top, right, bottom] = resized.bounds;
  assert.ok(left === 0 && top === 0 && right > 1900 && right <= 2000 && bottom > 1250 && bottom < 1400,
    `client area ${resized.bounds} is not that of the 2000 x 1400 window`);
  // The hidden launcher's web view is hidden with it.
  assert.equal((await client.views()).find((v) => v.view === launcher.view).visible, false);
  await client.call('close_window', { view: main.view });
  assert.equal(await client.finish(), 0);
});

// Alt+Tab and a taskbar click bring the window to the foreground and nothing more; the double's web
// view has a window of its own, which only MoveFocus gives the keyboard focus to.
test('the keyboard focus goes into the web view whenever its window is activated: after another program had it, when that program closes, and on a connect that brings it back', limit, async () => {
  const { client, key, launcher, main } = await connected();
  const focused = async () => (await client.views()).find((v) => v.view === main.view).focused;
  const away = async (what) => {
    assert.equal((await client.call('focus_away')).foreground, true, `${what}: the other program did not get the foreground`);
    assert.equal(await focused(), false, `${what}: the web view kept the focus behind another program`);
  };
  for (const round of [1, 2]) {
    await away(`round ${round}`);
    await client.call('focus_window', { view: main.view });
    await until(`round ${round}: the focus in the web view`, focused, 10000);
  }
  // The other program goes away: the system activates the service window again.
  await away('before it closes');
  await client.call('focus_away', { close: true });
  await until('the focus in the web view once the other program closed', focused, 10000);
  // The start page's connect while the service window exists shows and focuses it.
  await away('before the connect');
  await bridgeCall(client, launcher.view, `${local}/index.html`, { id: 2, key, cmd: 'connect', args: {} });
  await until('the focus in the web view after the connect', focused, 10000);
  await client.call('close_window', { view: main.view });
  assert.equal(await client.finish(), 0);
});

test('every move of a window is reported to its web view, so that pop-ups open where the page is', limit, async () => {
  const { client, main } = await connected();
  const positions = [[300, 200], [40, 500], [41, 500]];
  for (const [x, y] of positions) {
    const from = (await client.calls()).length;
    await client.call('move_window', { view: main.view, x, y });
    await client.waitForCall(`the move to ${x},${y} reported`, (c) => c.call === 'NotifyParentWindowPositionChanged' && c.view === main.view, from);
  }
  // A resize that moves the top-left corner is a move too.
  const from = (await client.calls()).length;
  await client.call('move_window', { view: main.view, x: 10, y: 20, width: 1600, height: 1100 });
  await client.waitForCall('the move with a resize reported', (c) => c.call === 'NotifyParentWindowPositionChanged' && c.view === main.view, from);
  await client.call('close_window', { view: main.view });
  assert.equal(await client.finish(), 0);
});

test('local windows act like an application: no browser keys, menu or pinch-zoom; the service window keeps its menu but not the pinch', limit, async () => {
  const { client, launcher, main, downloads } = await connected();
  const views = await client.views();
  const settingsOf = (view) => views.find((v) => v.view === view.view).settings;
  for (const [name, view] of [['launcher', launcher], ['downloads window', downloads]]) {
    const settings = settingsOf(view);
    assert.equal(settings.AreBrowserAcceleratorKeysEnabled, false, `${name}: browser keys on`);
    assert.equal(settings.AreDefaultContextMenusEnabled, false, `${name}: browser menu on`);
    assert.equal(settings.IsZoomControlEnabled, false, `${name}: zoom keys on`);
    assert.equal(settings.IsPinchZoomEnabled, false, `${name}: pinch-zoom on with the zoom keys off`);
  }
  const service = settingsOf(main);
  assert.equal(service.IsZoomControlEnabled, false);
  assert.equal(service.IsPinchZoomEnabled, false, 'service window: pinch-zoom on with the zoom keys off');
  // The web application's own page: copy, paste and spelling suggestions stay in its menu.
  assert.equal(service.AreDefaultContextMenusEnabled, undefined);
  assert.equal(service.AreBrowserAcceleratorKeysEnabled, undefined);
  await client.call('close_window', { view: main.view });
  assert.equal(await client.finish(), 0);
});

// The user's app mode in the Wine prefix the clients run in: 0 is dark, null removes the value.
function setAppsUseLightTheme(value) {
  const key = 'HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize';
  const args = value === null
    ? ['reg', 'delete', key, '/v', 'AppsUseLightTheme', '/f']
    : ['reg', 'add', key, '/v', 'AppsUseLightTheme', '/t', 'REG_DWORD', '/d', String(value), '/f'];
  const env = { ...process.env };
  if (process.env.QUORVALE_WINE_DISPLAY) env.DISPLAY = process.env.QUORVALE_WINE_DISPLAY;
  require('node:child_process').spawnSync('wine', args, { env, stdio: 'ignore', timeout: 60000 });
}

test('dark app mode: the web views show dark, not white, where no page has painted yet; light mode leaves them', limit, async () => {
  const backgrounds = async (client, view) =>
    (await client.calls()).filter((c) => c.call === 'put_DefaultBackgroundColor' && c.view === view);
  try {
    setAppsUseLightTheme(0);
    const { client, launcher, main, downloads } = await connected();
    for (const [name, view] of [['launcher', launcher], ['service window', main], ['downloads window', downloads]]) {
      const set = await backgrounds(client, view.view);
      assert.deepEqual(set.map((c) => c.color), [[255, 32, 32, 32]], name);
    }
    await client.call('close_window', { view: main.view });
    assert.equal(await client.finish(), 0);
  } finally {
    setAppsUseLightTheme(null);
  }
  const light = await startClient();
  const launcher = await light.viewShowing(`${local}/index.html`);
  assert.deepEqual(await backgrounds(light, launcher.view), []);
  await light.call('close_window', { view: launcher.view });
  assert.equal(await light.finish(), 0);
});

test('a switch of the app mode while the client runs reaches every web view: dark, then light again', limit, async () => {
  const backgrounds = async (client, view) => (await client.calls())
    .filter((c) => c.call === 'put_DefaultBackgroundColor' && c.view === view).map((c) => c.color);
  try {
    setAppsUseLightTheme(1);
    const { client, launcher, main } = await connected();
    assert.deepEqual(await backgrounds(client, main.view), []);
    setAppsUseLightTheme(0);
    for (const view of [launcher, main]) await client.call('setting_change', { view: view.view, area: 'ImmersiveColorSet' });
    // Another setting changes nothing.
    await client.call('setting_change', { view: main.view, area: 'intl' });
    for (const view of [launcher, main]) assert.deepEqual(await backgrounds(client, view.view), [[255, 32, 32, 32]]);
    setAppsUseLightTheme(1);
    await client.call('setting_change', { view: main.view, area: 'ImmersiveColorSet' });
    const light = await backgrounds(client, main.view);
    assert.equal(light.length, 2);
    assert.notDeepEqual(light[1], [255, 32, 32, 32], 'still dark after the switch to light');
    await client.call('close_window', { view: main.view });
    assert.equal(await client.finish(), 0);
  } finally {
    setAppsUseLightTheme(null);
  }
});
