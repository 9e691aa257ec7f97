// Where navigations go in the WebView2 shell: the launcher stays local, and what leaves the service
// window opens in the browser.
'use strict';
const assert = require('node:assert/strict');
const { afterEach, test } = require('node:test');
const { connected, limit, local, recordingBrowser, service, startClient, stopClients, until } = require('./harness.js');

// A scenario that failed leaves no client behind.
afterEach(stopClients);

test('the launcher keeps to the local origin: a dropped file or another address never replaces the start page', limit, async () => {
  const client = await startClient();
  const launcher = await client.viewShowing(`${local}/index.html`);
  const refused = [
    // A file dropped on the window is a navigation the user started.
    ['file:///C:/users/someone/Desktop/report.pdf', true],
    ['file:///Z:/tmp/page.html', false],
    [`${service}/`, true],
    ['https://elsewhere.example/', false],
    ['https://quorvale.localhost:8443/index.html', true],
    ['about:blank', false],
  ];
  for (const [uri, user_initiated] of refused) {
    const navigation = await client.call('navigate', { view: launcher.view, uri, user_initiated });
    assert.equal(navigation.cancelled, true, `${uri} replaced the start page`);
  }
  assert.equal((await client.views()).find((v) => v.view === launcher.view).source, `${local}/index.html`);
  // Its own pages still load.
  const own = await client.call('navigate', { view: launcher.view, uri: `${local}/index.html?retry=1`, user_initiated: false });
  assert.equal(own.cancelled, false);
  await client.call('close_window', { view: launcher.view });
  assert.equal(await client.finish(), 0);
});

test('the browser: what leaves the service window opens there exactly once; nothing else opens anything', limit, async () => {
  const browser = recordingBrowser();
  try {
    const { client, launcher, main } = await connected();
    // [what, window, address, user-initiated, refused, handed to the browser]
    const moves = [
      ['the service itself', main, `${service}/account`, true, false, false],
      ['another host, by the page', main, 'https://elsewhere.example/page', false, true, true],
      ['another host, by the user', main, 'http://other.example/', true, true, true],
      ['mail', main, 'mailto:help@quorvale.app', true, true, true],
      ['a file', main, 'file:///C:/windows/win.ini', false, true, false],
      ['an address with a user name', main, 'https://user@elsewhere.example/', true, true, false],
      ['the start page elsewhere', launcher, 'https://elsewhere.example/from-the-start-page', true, true, false],
    ];
    for (const [what, window, uri, user_initiated, refused] of moves) {
      const result = await client.call('navigate', { view: window.view, uri, user_initiated });
      assert.equal(result.cancelled, refused, what);
    }
    // New windows open nowhere in the client: the service window's in the browser, the start page's nowhere.
    assert.equal((await client.call('new_window', { view: main.view, uri: 'https://popup.example/' })).handled, true);
    assert.equal((await client.call('new_window', { view: launcher.view, uri: 'https://popup.example/start' })).handled, true);
    const expected = [...moves.filter((move) => move[5]).map((move) => move[2]), 'https://popup.example/'].sort();
    await until('every address in the browser', () => browser.opened().length >= expected.length, 60000);
    await client.call('close_window', { view: main.view });
    assert.equal(await client.finish(), 0);
    assert.deepEqual(browser.opened().sort(), expected);
  } finally {
    browser.remove();
  }
});
