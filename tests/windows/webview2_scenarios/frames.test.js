// Frames in the WebView2 shell: a frame's own navigations and what it sends to the top.
'use strict';
const assert = require('node:assert/strict');
const { afterEach, test } = require('node:test');
const { connected, limit, recordingBrowser, service, stopClients, until } = require('./harness.js');

// A scenario that failed leaves no client behind.
afterEach(stopClients);

test('frames: a frame\'s own navigations are the frame\'s, and what a frame sends to the top is decided at NavigationStarting', limit, async () => {
  const browser = recordingBrowser();
  try {
    const { client, main } = await connected();
    // A child frame's navigations raise FrameNavigationStarting only: a user's link or form inside
    // an embed of another site, of the service, or of a page-made frame is no top-level navigation.
    const frameMoves = [
      ["another site's frame, a link", 'https://pay.example/checkout/next', true],
      ["another site's frame, a form sent", 'https://pay.example/checkout/pay', true],
      ["the service's frame, to another site", 'https://maps.example/place', true],
      ['a blank, srcdoc, data: or blob: frame, to another site', 'https://poll.example/vote', true],
      ["a frame's server redirect off the service", 'https://elsewhere.example/redirected', false],
      ['a frame that navigates another frame by name', 'https://pay.example/in-the-other-frame', false],
    ];
    for (const [what, uri, user_initiated] of frameMoves) {
      const result = await client.call('frame_navigate', { view: main.view, uri, user_initiated, redirected: /redirect/.test(what) });
      assert.equal(result.cancelled, false, what);
    }
    // What a frame sends to the top-level page is the top-level document's navigation: decided before
    // its request, in the browser once, the page staying.
    const topMoves = [
      ["a target=_top link in another site's frame", 'https://pay.example/top-link', true],
      ["a form to _top in another site's frame", 'https://pay.example/top-form', true],
      ["window.top.location set in a click in another site's frame", 'https://pay.example/top-script', false],
      ["a target=_top link in the service's frame", 'https://elsewhere.example/from-frame', true],
    ];
    for (const [what, uri, user_initiated] of topMoves) {
      const result = await client.call('navigate', { view: main.view, uri, user_initiated });
      assert.equal(result.cancelled, true, what);
    }
    const expected = topMoves.map((move) => move[1]).sort();
    await until('every top-level address in the browser', () => browser.opened().length >= expected.length, 60000);
    assert.equal((await client.views()).find((v) => v.view === main.view).source, `${service}/`);
    await client.call('close_window', { view: main.view });
    assert.equal(await client.finish(), 0);
    assert.deepEqual(browser.opened().sort(), expected, 'a frame\'s own navigation reached the browser');
  } finally {
    browser.remove();
  }
});
