'use strict';
// The service window's rule (stay on the service, everything else to the browser) is for the
// top-level page: frames load what they load, and the top-level page's own ways off the service
// reach the browser once each without leaving the window.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { startBoth, until } = require('./harness');

const serviceRoot = { event: 'load-finished', window: 'main', uri: 'https://quorvale.app/' };
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

async function openPage(client, path) {
  await client.call('main', `location.assign(${JSON.stringify(path)}); return null;`);
  await client.waitForEvent({ event: 'load-finished', window: 'main', uri: `https://quorvale.app${path}` });
}

test('frames of every kind load in their frames and open nothing', async (t) => {
  const { service, client } = await startBoth(t, { driver: true });
  await client.waitForEvent(serviceRoot);
  await openPage(client, '/frames');
  const frames = await client.call('main', `
    const text = (id, inner) => {
      try {
        const element = document.getElementById(id).contentDocument.getElementById(inner);
        return element ? element.textContent : null;
      } catch {
        return null;
      }
    };
    for (let i = 0; i < 100 && !(text('frame-srcdoc', 'srcdoc') && text('frame-blob', 'made')); i++)
      await new Promise((resolve) => setTimeout(resolve, 100));
    return { srcdoc: text('frame-srcdoc', 'srcdoc'), blob: text('frame-blob', 'made'),
      blank: document.getElementById('frame-blank').contentDocument.URL, page: location.href };`);
  assert.deepEqual(frames.value, { srcdoc: 'Written by the page', blob: 'Made by the page', blank: 'about:blank',
    page: 'https://quorvale.app/frames' });
  await until('the embed from another site to be requested',
    () => service.requests().some((r) => r.host === 'example.org' && r.url === '/player'), 10000);
  await sleep(1000);
  assert.deepEqual(client.opened(), []);
  assert.deepEqual(client.eventsMatching({ event: /-refused$/, subject: /^(https:\/\/example\.org|about:|blob:|data:)/ }), []);

  await t.test('a download of a file the page made starts and lands in the Downloads folder', async () => {
    await client.call('main', "document.getElementById('link-blob-download').click(); return null;");
    const saved = path.join(client.dir, 'Downloads', 'made-by-the-page.txt');
    await until('the download to finish',
      () => fs.existsSync(saved) && fs.readFileSync(saved, 'utf8') === 'made by the page\n', 15000);
    assert.deepEqual(client.eventsMatching({ event: /-refused$/, subject: /^blob:/ }), []);
    assert.equal((await client.call('main', 'return location.href;')).value, 'https://quorvale.app/frames');
  });
});

test('a script redirect and a server redirect off the service reach the browser once each', async (t) => {
  const { service, client } = await startBoth(t, { driver: true });
  await client.waitForEvent(serviceRoot);

  await openPage(client, '/script-out');
  await client.waitForEvent({ event: 'navigation-refused', window: 'main', subject: 'https://example.org/scripted' });
  await client.call('main', "location.assign('/redirect-out'); return null;");
  await client.waitForEvent({ event: 'navigation-refused', window: 'main', subject: 'https://example.org/redirected' });
  await until('both addresses to be opened', () => client.opened().length >= 2, 10000);
  await sleep(1000);
  assert.deepEqual(client.opened(), ['https://example.org/scripted', 'https://example.org/redirected']);
  // Both are decided before their requests: neither address is requested from the window.
  assert.ok(!service.requests().some((r) => r.host === 'example.org' && ['/scripted', '/redirected'].includes(r.url)));
  assert.equal((await client.call('main', 'return location.href;')).value, 'https://quorvale.app/script-out');
  assert.deepEqual(client.eventsMatching({ window: 'main', uri: /^quorvale:\/\/localhost\/load-error/ }), []);
});
