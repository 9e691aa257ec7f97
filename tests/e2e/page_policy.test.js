'use strict';
// The packed pages' content security policy as WebKitGTK enforces it on the local origin: the start
// page runs no inline script and opens no connection of any kind, to the service or to itself.
const test = require('node:test');
const assert = require('node:assert/strict');
const { startBoth } = require('./harness');

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Run in the start page: each attempt resolves with what came of it; every policy violation the page
// reports is collected with its directive and blocked address.
const attempts = `
  const violations = [];
  document.addEventListener('securitypolicyviolation', (event) =>
    violations.push([event.effectiveDirective, event.blockedURI]));
  const settle = (promise) => promise.then(() => 'done', (error) => 'refused: ' + error.name);
  const service = 'https://quorvale.app/api/policy-probe';
  const outcomes = {};

  const script = document.createElement('script');
  script.textContent = 'window.__inlineRan = true;';
  document.body.append(script);
  const handler = document.createElement('img');
  handler.setAttribute('onerror', 'window.__handlerRan = true;');
  handler.src = 'data:,not-an-image';
  document.body.append(handler);

  outcomes.fetch = await settle(fetch(service + '/fetch'));
  outcomes.fetchOwnOrigin = await settle(fetch('/index.html'));
  outcomes.xhr = await new Promise((resolve) => {
    const request = new XMLHttpRequest();
    request.onload = () => resolve('done');
    request.onerror = () => resolve('refused');
    try {
      request.open('GET', service + '/xhr');
      request.send();
    } catch (error) {
      resolve('refused: ' + error.name);
    }
  });
  outcomes.socket = await new Promise((resolve) => {
    try {
      const socket = new WebSocket('wss://quorvale.app/api/policy-probe/socket');
      socket.onopen = () => resolve('done');
      socket.onerror = () => resolve('refused');
    } catch (error) {
      resolve('refused: ' + error.name);
    }
  });
  outcomes.events = await new Promise((resolve) => {
    try {
      const source = new EventSource(service + '/events');
      source.onopen = () => resolve('done');
      source.onerror = () => { source.close(); resolve('refused'); };
    } catch (error) {
      resolve('refused: ' + error.name);
    }
  });
  // A refused beacon is reported as sent, as a network error would be: the report and the
  // service's log tell.
  navigator.sendBeacon(service + '/beacon', 'x');
  outcomes.image = await new Promise((resolve) => {
    const image = new Image();
    image.onload = () => resolve('done');
    image.onerror = () => resolve('refused');
    image.src = service + '/image';
  });
  // Violation reports are queued as tasks: let them arrive.
  await new Promise((resolve) => setTimeout(resolve, 500));
  return { inlineRan: window.__inlineRan === true, handlerRan: window.__handlerRan === true, outcomes, violations };
`;

test('the start page runs no injected inline script and opens no connection, in WebKit', async (t) => {
  // The start page is kept after the service has opened, to be tried.
  const { client, service } = await startBoth(t, { driver: true, env: { QUORVALE_KEEP_LOCAL_PAGES: '1' } });
  await client.waitForLine(/window launcher: load finished quorvale:\/\/localhost\/index\.html/);
  await client.waitForLine(/window main: load finished https:\/\/quorvale\.app\//);

  const reply = await client.call('launcher', attempts);
  assert.equal(reply.ok, true, JSON.stringify(reply));
  const { inlineRan, handlerRan, outcomes, violations } = reply.value;
  assert.equal(inlineRan, false, 'the inline script ran');
  assert.equal(handlerRan, false, 'the inline event handler ran');
  for (const [kind, outcome] of Object.entries(outcomes))
    assert.ok(outcome.startsWith('refused'), `${kind}: ${outcome}`);

  const directives = new Set(violations.map(([directive]) => directive.replace(/-(elem|attr)$/, '')));
  assert.deepEqual([...directives].sort(), ['connect-src', 'img-src', 'script-src']);
  const blocked = violations.filter(([directive]) => directive === 'connect-src').map(([, uri]) => uri);
  assert.deepEqual(blocked.sort(), ['fetch', 'xhr', 'socket', 'events', 'beacon']
    .map((probe) => `${probe === 'socket' ? 'wss' : 'https'}://quorvale.app/api/policy-probe/${probe}`)
    .concat('quorvale://localhost/index.html').sort());

  // The same requests from the service page reach the service and its log: none of the start
  // page's did.
  const control = await client.call('main', `
    return (await fetch('/api/policy-probe/control')).status;`);
  assert.equal(control.ok, true);
  await sleep(500);
  const probes = service.requests().filter((r) => r.url.startsWith('/api/policy-probe')).map((r) => r.url);
  assert.deepEqual(probes, ['/api/policy-probe/control']);
});
