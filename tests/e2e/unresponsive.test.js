'use strict';
// The service page that stops answering: after a short wait the user is offered to wait or reload.
const test = require('node:test');
const assert = require('node:assert/strict');
const { execFileSync } = require('node:child_process');
const { startBoth, dialogShown, windowLabelled, key, until, toolEnv, visibleWindows } = require('./harness');

const serviceLoaded = { event: 'load-finished', window: 'main', uri: /^https:\/\/quorvale\.app\// };
const offer = { event: 'unresponsive-offer', window: 'main', subject: 'The page is not responding. Wait for it, or reload it?' };
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Keeps the page's only thread busy for `seconds` (for ever without), once the call has returned,
// and keys typed into the window: WebKit finds a process unresponsive when it does not take input.
async function hang(client, seconds) {
  const until = seconds === undefined ? 'Infinity' : `Date.now() + ${seconds * 1000}`;
  await client.call('main', `window.beforeHang = true;
    setTimeout(() => { const end = ${until}; while (Date.now() < end); window.afterHang = true; }, 100);
    return null;`);
  execFileSync('xdotool', ['windowfocus', (await windowLabelled('main')).id], { env: toolEnv });
  await sleep(300);
  key('Down');
}

async function answer(client, button) {
  await client.waitForEvent(offer, { timeoutMs: 20000 });
  // Without a window manager nothing gives the offer the keyboard: the test does, as a user's click would.
  execFileSync('xdotool', ['windowfocus', (await dialogShown()).id], { env: toolEnv });
  await sleep(200);
  key(`alt+${button}`);
}

test('a page that never answers again is offered, and "Reload" brings back a working page', async (t) => {
  const { client } = await startBoth(t, { driver: true });
  await client.waitForEvent(serviceLoaded);
  const loads = () => client.eventsMatching(serviceLoaded).length;
  const started = Date.now();
  await hang(client);
  await answer(client, 'r');
  // Not at once: the page is given a few seconds of its own first.
  assert.ok(Date.now() - started >= 5000, `offered after ${Date.now() - started} ms`);
  await until('the service loaded again', () => loads() === 2, 20000);
  assert.equal((await client.call('main', 'return [location.href, window.beforeHang ?? null];')).value.join(' '),
    'https://quorvale.app/ ');
  assert.equal(visibleWindows().filter((w) => w.dialog).length, 0);
  assert.equal(client.eventsMatching(offer).length, 1);
  // The process the client ended for the reload is no crash: a crash soon after is the first, and
  // the page comes back rather than the error page for a crash loop.
  const ended = client.events.length;
  await client.terminate('main');
  await client.waitForEvent({ event: 'web-process-ended', window: 'main' }, { since: ended });
  await until('the service after the crash', () => loads() === 3, 20000);
  assert.deepEqual(client.eventsMatching({ event: 'load-finished', window: 'main', uri: /^quorvale:/ }), []);
});

test('"Wait" leaves the page to finish its work, with nothing lost and no second offer', async (t) => {
  const { client } = await startBoth(t, { driver: true });
  await client.waitForEvent(serviceLoaded);
  await hang(client, 16);
  await answer(client, 'w');
  await until('the page answering again', async () =>
    (await client.call('main', 'return window.afterHang ?? false;')).value === true, 30000);
  assert.equal((await client.call('main', 'return window.beforeHang;')).value, true);
  assert.equal(client.eventsMatching(serviceLoaded).length, 1);
  assert.equal(client.eventsMatching(offer).length, 1);
  assert.equal(visibleWindows().filter((w) => w.dialog).length, 0);
});

test('a page that answers again before the user does takes its offer away', async (t) => {
  const { client } = await startBoth(t, { driver: true });
  await client.waitForEvent(serviceLoaded);
  await hang(client, 14);
  await client.waitForEvent(offer, { timeoutMs: 20000 });
  await client.waitForEvent({ event: 'unresponsive-offer-withdrawn', window: 'main' }, { timeoutMs: 20000 });
  await until('the offer gone from the screen', () => visibleWindows().every((w) => !w.dialog), 5000);
  assert.equal((await client.call('main', 'return window.afterHang ?? false;')).value, true);
  assert.equal(client.eventsMatching(serviceLoaded).length, 1);
});
