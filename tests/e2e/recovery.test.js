'use strict';
// Windows come back when their web process ends under them.
const test = require('node:test');
const assert = require('node:assert/strict');
const { startBoth, waitUntil } = require('./harness');

const serviceLoaded = { event: 'load-finished', window: 'main', uri: /^https:\/\/quorvale\.app\// };

test('the service window loads the service again, and shows the error page when its process ends again soon',
  async (t) => {
    const { client } = await startBoth(t, { driver: true });
    const loads = () => client.eventsMatching(serviceLoaded).length;
    await client.waitForEvent(serviceLoaded);

    assert.equal((await client.terminate('main')).ok, true);
    await client.waitForEvent({ event: 'web-process-ended', window: 'main' });
    await waitUntil(() => loads() === 2, 20000, 'the service again');
    assert.equal((await client.call('main', 'return location.href;')).value, 'https://quorvale.app/');

    const ended = client.events.length;
    await client.terminate('main');
    await client.waitForEvent({ event: 'web-process-ended', window: 'main' }, { since: ended });
    await client.waitForEvent({ event: 'load-finished', window: 'main', uri: /^quorvale:\/\/localhost\/load-error/ },
      { since: ended });
    const retry = await client.call('main', "return document.getElementById('retry').textContent;");
    assert.equal(retry.value, 'Try again');
    assert.equal(loads(), 2);

    await client.call('main', "document.getElementById('retry').click(); return null;");
    await waitUntil(() => loads() === 3, 20000, 'the service after "Try again"');
  });

test('the local windows load their pages again when their shared process ends', async (t) => {
  const { client } = await startBoth(t, { driver: true });
  await client.waitForEvent(serviceLoaded);
  await client.waitForEvent({ event: 'load-finished', window: 'downloads', uri: 'quorvale://localhost/download-status.html' });
  const connects = () => client.eventsMatching({ event: 'load-started', window: 'main' }).length;
  const before = connects();

  const ended = client.events.length;
  await client.terminate('launcher');
  for (const [label, page] of [['launcher', 'index.html'], ['downloads', 'download-status.html']]) {
    await client.waitForEvent({ event: 'web-process-ended', window: label }, { since: ended });
    await client.waitForEvent({ event: 'load-started', window: label, uri: `quorvale://localhost/${page}` },
      { since: ended });
    const finished = { event: 'load-finished', window: label, uri: `quorvale://localhost/${page}` };
    await waitUntil(() => client.eventsMatching(finished).length === 2, 20000, `${label} again`);
  }
  assert.equal((await client.call('launcher', 'return document.title;')).value, 'Quorvale');
  assert.equal((await client.call('downloads', 'return document.title;')).value, 'Quorvale downloads');
  // The start page loaded again does not open the service again: the service window stays where it was.
  assert.equal(connects(), before);
});
