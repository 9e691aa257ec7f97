'use strict';
// Windows come back when their web process ends under them.
const test = require('node:test');
const assert = require('node:assert/strict');
const { startBoth, waitUntil } = require('./harness');

const serviceLoaded = /window main: load finished https:\/\/quorvale\.app\//;

test('the service window loads the service again, and shows the error page when its process ends again soon',
  async (t) => {
    const { client } = await startBoth(t, { driver: true });
    const loads = () => client.lines.filter((l) => serviceLoaded.test(l)).length;
    await client.waitForLine(serviceLoaded);

    assert.equal((await client.terminate('main')).ok, true);
    await client.waitForLine(/window main: web process was ended; reloading https:\/\/quorvale\.app\//);
    await waitUntil(() => loads() === 2, 20000, 'the service again');
    assert.equal((await client.call('main', 'return location.href;')).value, 'https://quorvale.app/');

    await client.terminate('main');
    await client.waitForLine(/window main: web process was ended again; showing the error page/);
    await client.waitForLine(/window main: load finished quorvale:\/\/localhost\/load-error/);
    const retry = await client.call('main', "return document.getElementById('retry').textContent;");
    assert.equal(retry.value, 'Try again');
    assert.equal(loads(), 2);

    await client.call('main', "document.getElementById('retry').click(); return null;");
    await waitUntil(() => loads() === 3, 20000, 'the service after "Try again"');
  });

test('the local windows load their pages again when their shared process ends', async (t) => {
  const { client } = await startBoth(t, { driver: true });
  await client.waitForLine(serviceLoaded);
  await client.waitForLine(/window downloads: load finished quorvale:\/\/localhost\/download-status\.html/);
  const connects = () => client.lines.filter((l) => /window main: load started/.test(l)).length;
  const before = connects();

  await client.terminate('launcher');
  for (const [label, page] of [['launcher', 'index.html'], ['downloads', 'download-status.html']]) {
    await client.waitForLine(new RegExp(`window ${label}: web process was ended; reloading quorvale://localhost/${page}`));
    const finished = new RegExp(`window ${label}: load finished quorvale://localhost/${page}$`);
    await waitUntil(() => client.lines.filter((l) => finished.test(l)).length === 2, 20000, `${label} again`);
  }
  assert.equal((await client.call('launcher', 'return document.title;')).value, 'Quorvale');
  assert.equal((await client.call('downloads', 'return document.title;')).value, 'Quorvale downloads');
  // The start page loaded again does not open the service again: the service window stays where it was.
  assert.equal(connects(), before);
});
