'use strict';
// Frames in the service window work as in a browser: a user's link or form inside a frame (another
// site's, the service's own, blank, srcdoc, data: or blob:) that targets that frame loads there,
// with its data, and nothing reaches the browser; what a frame sends to the top-level page is
// decided before its request (the browser gets it once after a user's action, and no request for it
// is made). Every destination answers on the tests' network and is logged, so that a request made
// shows in the log.
const test = require('node:test');
const assert = require('node:assert/strict');
const { startBoth, until, visibleWindows, click } = require('./harness');
const { startOtherPorts } = require('./other_ports');
const { OTHER, OTHER_ROWS, ROW_HEIGHT, TOP_HTTP } = require('../service/embed_cases');

const serviceRoot = { event: 'load-finished', window: 'main', uri: 'https://quorvale.app/' };
const page = 'https://quorvale.app/embed/frames';
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

test('frames keep their own navigations, and the top-level page is decided before its requests', async (t) => {
  const { service, client } = await startBoth(t, { driver: true });
  const otherPorts = await startOtherPorts(t);
  await client.waitForEvent(serviceRoot);
  const requests = (pathname) => service.requests().filter((r) => r.host === 'example.org' && r.url === `/embed/${pathname}`);
  const fresh = async () => {
    const seen = client.events.length;
    await client.call('main', `location.assign(${JSON.stringify(page)}); return null;`);
    await client.waitForEvent({ event: 'load-finished', window: 'main', uri: page }, { since: seen });
    await client.waitForPage('main', `return window.frameReports.includes('GET /embed/start') &&
      window.frameReports.includes('GET /embed/sibling') && document.getElementById('frame-blob').contentDocument
      ?.getElementById('blob-link') !== null;`);
  };
  // The place on the screen of a point inside one of the page's frames.
  const onScreen = async (frame, x, y) => {
    const main = visibleWindows().find((w) => w.label === 'main');
    const [left, top] = (await client.call('main', `const box = document.getElementById(${JSON.stringify(frame)})
      .getBoundingClientRect(); return [box.left, box.top];`)).value;
    return [main.x + left + x, main.y + top + y];
  };
  const pressRow = async (row) => click(...(await onScreen('frame-other', 100, OTHER_ROWS.indexOf(row) * ROW_HEIGHT + ROW_HEIGHT / 2)));
  const loadedInFrame = (report) =>
    client.waitForPage('main', `return window.frameReports.includes(${JSON.stringify(report)});`, 10000);
  const stillOnPage = async () => assert.equal((await client.call('main', 'return location.href;')).value, page);
  const refusedEarlier = (address) => client.waitForEvent({ event: 'navigation-refused', window: 'main', subject: address });

  await t.test("another site's frame: a user's link and form stay in the frame, with the form's data", async () => {
    await fresh();
    await pressRow('own-link');
    await loadedInFrame('GET /embed/next');
    await fresh();
    await pressRow('own-form');
    await loadedInFrame('POST /embed/pay');
    assert.deepEqual(requests('pay').map((r) => [r.method, r.body]), [['POST', 'card=4242+4242']]);
    await stillOnPage();
  });

  await t.test('a frame navigates its sibling by name, in that frame', async () => {
    await fresh();
    await pressRow('sibling-link');
    await loadedInFrame('GET /embed/by-name');
    await stillOnPage();
  });

  await t.test('frames of the page\'s own, blank, srcdoc, data: and blob: frames keep their links and forms', async () => {
    const inFrame = { 'frame-same': ['own-link', 'from-own'], 'frame-srcdoc': ['srcdoc-link', 'from-srcdoc'],
      'frame-blank': ['blank-link', 'from-blank'], 'frame-blob': ['blob-link', 'from-blob'] };
    for (const [frame, [link, pathname]] of Object.entries(inFrame)) {
      await fresh();
      // A script run by the driver counts as the user's action.
      await client.call('main', `document.getElementById(${JSON.stringify(frame)}).contentDocument
        .getElementById(${JSON.stringify(link)}).click(); return null;`);
      await loadedInFrame(`GET /embed/${pathname}`);
    }
    await fresh();
    await client.call('main', `document.getElementById('frame-same').contentDocument.getElementById('own-form')
      .requestSubmit(); return null;`);
    await loadedInFrame('POST /embed/from-own-form');
    assert.deepEqual(requests('from-own-form').map((r) => r.body), ['name=Ada']);
    // The data: frame is of no origin the page can reach into: a real click.
    await fresh();
    click(...(await onScreen('frame-data', 100, 30)));
    await loadedInFrame('GET /embed/from-data');
    await stillOnPage();
  });

  await t.test('a server redirect off the service in a frame is followed in that frame', async () => {
    await fresh();
    await client.call('main', "document.getElementById('frame-same').contentDocument.getElementById('away-link').click(); return null;");
    await loadedInFrame('GET /embed/redirected');
    assert.ok(service.requests().some((r) => r.host === 'quorvale.app' && r.url === '/embed/away'));
    await stillOnPage();
  });

  await sleep(500);
  assert.deepEqual(client.opened(), [], 'nothing reached the browser for a frame\'s own navigations');
  assert.deepEqual(client.eventsMatching({ event: /-refused$/ }), []);

  await t.test("another site's frame sends the page elsewhere only by the user's action, decided before the request", async () => {
    const expected = [];
    // The last over plain HTTP, whose request carries no Sec-Fetch headers.
    const rows = { 'top-link': `${OTHER}/top-link`, 'top-form': `${OTHER}/top-form`, 'top-script': `${OTHER}/top-script`,
      'top-http': TOP_HTTP };
    for (const [row, address] of Object.entries(rows)) {
      await fresh();
      await pressRow(row);
      await refusedEarlier(address);
      expected.push(address);
      await until(`${row} to be opened`, () => client.opened().length === expected.length, 10000);
      await stillOnPage();
    }
    assert.deepEqual(client.opened(), expected, 'each opened once, in order');
    assert.deepEqual(otherPorts().filter((r) => r.url === '/embed/top-http'), [], 'the plain-HTTP one was requested');
    assert.deepEqual(['top-link', 'top-form', 'top-script'].flatMap(requests), [], 'none was requested');
  });
});
