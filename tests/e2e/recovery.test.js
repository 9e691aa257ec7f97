'use strict';
// Windows come back when their web process ends under them.
const test = require('node:test');
const assert = require('node:assert/strict');
const { startBoth, until } = require('./harness');

const serviceLoaded = { event: 'load-finished', window: 'main', uri: /^https:\/\/quorvale\.app\// };

test('the service window loads the service again, and shows the error page when its process ends again soon',
  async (t) => {
    const { client } = await startBoth(t, { driver: true });
    const loads = () => client.eventsMatching(serviceLoaded).length;
    await client.waitForEvent(serviceLoaded);

    assert.equal((await client.terminate('main')).ok, true);
    await client.waitForEvent({ event: 'web-process-ended', window: 'main' });
    await until('the service again', () => loads() === 2, 20000);
    assert.equal((await client.call('main', 'return location.href;')).value, 'https://quorvale.app/');

    const ended = client.events.length;
    await client.terminate('main');
    await client.waitForEvent({ event: 'web-process-ended', window: 'main' }, { since: ended });
    await client.waitForEvent({ event: 'load-finished', window: 'main', uri: /^quorvale:\/\/localhost\/load-error/ },
      { since: ended });
    const retry = await client.call('main', "return document.getElementById('retry').textContent;");
    assert.equal(retry.value, 'Try again');
    // After a crash loop only "Try again" leaves the page: no attempt of its own is announced.
    assert.equal((await client.call('main', "return document.getElementById('next-attempt');")).value, null);
    assert.equal(loads(), 2);

    await client.call('main', "document.getElementById('retry').click(); return null;");
    await until('the service after "Try again"', () => loads() === 3, 20000);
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
    await until(`${label} again`, () => client.eventsMatching(finished).length === 2, 20000);
  }
  assert.equal((await client.call('launcher', 'return document.title;')).value, 'Quorvale');
  assert.equal((await client.call('downloads', 'return document.title;')).value, 'Quorvale downloads');
  // The start page loaded again does not open the service again: the service window stays where it was.
  assert.equal(connects(), before);
});

test('the local windows are left as they are, with one line each, when their process ends again soon', async (t) => {
  const { client } = await startBoth(t, { driver: true });
  await client.waitForEvent(serviceLoaded);
  await client.waitForEvent({ event: 'load-finished', window: 'downloads', uri: 'quorvale://localhost/download-status.html' });
  const pages = [['launcher', 'index.html'], ['downloads', 'download-status.html']];
  const notice = (label) => new RegExp(`window ${label} ended its web process twice within 10 s`);

  // The first end: both windows that share the process load their pages again.
  const first = client.events.length;
  await client.terminate('launcher');
  const firstEnd = Date.now();
  for (const [label, page] of pages) {
    await client.waitForEvent({ event: 'web-process-ended', window: label }, { since: first });
    await client.waitForEvent({ event: 'load-finished', window: label, uri: `quorvale://localhost/${page}` },
      { since: first });
  }
  assert.ok(Date.now() - firstEnd < 9000, 'the pages came back too slowly to end their process again within 10 s');

  // The second end, soon after: nothing is loaded again, and each window says so once. The pages
  // loaded again need not share one process any more, so each window's process is ended (a view
  // whose process has already gone is left alone by the call).
  const second = client.events.length;
  for (const [label] of pages) {
    await client.terminate(label);
    await client.waitForEvent({ event: 'web-process-ended', window: label }, { since: second });
    await client.waitForLine(notice(label));
  }
  // A reload would have started within this time (the first one above started at once).
  await new Promise((resolve) => setTimeout(resolve, 2000));
  for (const [label] of pages) {
    const since = client.events.slice(second).filter((event) => event.window === label);
    assert.deepEqual(since.filter((event) => event.event !== 'web-process-ended'), [], label);
    assert.equal(client.lines.filter((line) => notice(label).test(line)).length, 1, client.lines.join('\n'));
  }
  // The service window keeps its page and its process.
  assert.deepEqual(client.eventsMatching({ event: 'web-process-ended', window: 'main' }), []);
  assert.equal((await client.call('main', 'return location.href;')).value, 'https://quorvale.app/');
});
