'use strict';
// The service window decides where its page goes before the page's request is made: an address
// off the service is never requested from the window (no one-time link used up, no cookies sent),
// it is opened in the browser once, and the page stays. Every refused destination answers on the
// tests' network and is logged, so that a request the window made would show.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const http = require('node:http');
const https = require('node:https');
const path = require('node:path');
const { startBoth, until, visibleWindows, click } = require('./harness');
const { startOtherPorts } = require('./other_ports');
const {
  TARGETS, WAYS, REDIRECTED, FROM_FRAME, FROM_OTHER_FRAME,
} = require('../service/navigation_cases');

const certs = process.env.QUORVALE_E2E_CERTS;
const serviceRoot = { event: 'load-finished', window: 'main', uri: 'https://quorvale.app/' };

// A request from the test itself, as a browser would make it: the destination really answers.
function fetchDirectly(address) {
  const url = new URL(address);
  const client = url.protocol === 'https:' ? https : http;
  return new Promise((resolve, reject) => {
    const request = client.get({
      host: '127.0.0.1', port: url.port || (url.protocol === 'https:' ? 443 : 80), path: url.pathname,
      servername: url.hostname, headers: { Host: url.host },
      ca: url.protocol === 'https:' ? fs.readFileSync(path.join(certs, 'ca.pem')) : undefined,
    }, (response) => {
      response.resume();
      response.on('end', () => resolve(response.statusCode));
    });
    request.on('error', reject);
  });
}

test('a page that leaves the service is stopped before its request and opened in the browser once', async (t) => {
  const { service, client } = await startBoth(t, { driver: true });
  const otherPorts = await startOtherPorts(t);
  const requested = () => [...service.requests(), ...otherPorts()].map((r) => `${r.host} ${r.url}`);
  await client.waitForEvent(serviceRoot);

  // Each destination answers and is logged where the window's request would be.
  for (const target of Object.values(TARGETS)) assert.ok((await fetchDirectly(`${target}/reachable`)) < 500);
  for (const seen of ['example.org /guard/other-host/reachable', 'quorvale.app /guard/http/reachable',
    'quorvale.app:8443 /guard/port/reachable', 'quorvale.app /guard/user/reachable'])
    assert.ok(requested().includes(seen), `${seen} in ${requested().join(', ')}`);

  const expected = [];
  // Refusals are handled in order: once this address is seen refused, every earlier one is done.
  const settled = async (name, address) => {
    if (name !== 'user') {
      expected.push(address);
      await until(`${address} to be opened`, () => client.opened().includes(address), 10000);
    }
    await client.waitForEvent({ event: 'navigation-refused', window: 'main', subject: address });
  };
  const open = async (address) => {
    await client.call('main', `location.assign(${JSON.stringify(address)}); return null;`);
    await client.waitForEvent({ event: 'load-finished', window: 'main', uri: `https://quorvale.app${address}` });
  };

  await t.test('its own script as it loads', async () => {
    for (const name of Object.keys(TARGETS)) {
      await open(`/guard/script/${name}`);
      await settled(name, new URL(`${TARGETS[name]}/script`).href);
    }
  });

  await t.test("a button's script, a link and a form sent", async () => {
    await open('/guard/leave');
    for (const way of WAYS.filter((w) => w !== 'script')) {
      for (const name of Object.keys(TARGETS)) {
        const id = `${way}-${name}`;
        const press = way === 'form' ? `document.getElementById('${id}').submit()` : `document.getElementById('${id}').click()`;
        await client.call('main', `${press}; return null;`);
        await settled(name, new URL(`${TARGETS[name]}/${way}`).href);
      }
    }
    assert.equal((await client.call('main', 'return location.href;')).value, 'https://quorvale.app/guard/leave');
  });

  await t.test('a frame of the service that sends the page elsewhere', async () => {
    await client.call('main', `document.getElementById('frame-same').contentDocument.getElementById('top-link').click();
      return null;`);
    await settled('frame', FROM_FRAME);
  });

  await t.test('a server redirect off the service is not followed', async () => {
    const seen = client.events.length;
    await client.call('main', "location.assign('/guard/redirect'); return null;");
    await settled('redirect', REDIRECTED);
    assert.ok(requested().includes('quorvale.app /guard/redirect'));
    assert.deepEqual(client.events.slice(seen).filter((e) => /load-error/.test(e.uri ?? '')), [], 'no error page');
  });

  const stray = requested().filter((r) => /\/guard\/(other-host|http|port|user|redirected|from-frame)/.test(r) &&
    !/\/reachable$/.test(r));
  assert.deepEqual(stray, [], 'no refused address was requested');
  assert.deepEqual(client.opened(), expected, 'each opened once, in order, and nothing with a user name');
  assert.equal((await client.call('main', 'return location.href;')).value, 'https://quorvale.app/guard/leave');

  await t.test('a frame of another site sends the page nowhere unasked, and elsewhere after a click', async () => {
    await open('/guard/other-frame-host');
    await client.waitForPage('main', "return window.frameReports.includes('ready');");
    const main = visibleWindows().find((w) => w.label === 'main');
    const [left, top] = (await client.call('main', `const box = document.getElementById('frame-other')
      .getBoundingClientRect(); return [box.left, box.top];`)).value;
    // A link of the frame's that targets the page: decided as the user's click, before its request.
    click(main.x + left + 150, main.y + top + 40);
    await until('the link to be opened', () => client.opened().includes(FROM_OTHER_FRAME.link), 10000);
    // The frame's script in the click: the page is not told of a navigation that a document of
    // another origin starts; the web process refuses its request before it is made.
    click(main.x + left + 150, main.y + top + 120);
    await until('the button\'s address to be opened', () => client.opened().includes(FROM_OTHER_FRAME.button), 10000);
    assert.deepEqual(client.opened(), [...expected, FROM_OTHER_FRAME.link, FROM_OTHER_FRAME.button]);
    // Without a click WebKit lets no frame of another site send the page anywhere, and with one
    // nothing is requested.
    assert.ok(!requested().some((r) => /\/elsewhere\/(unasked|link|button)$/.test(r)), requested().join(', '));
    assert.equal((await client.call('main', 'return location.href;')).value, 'https://quorvale.app/guard/other-frame-host');
  });
});
