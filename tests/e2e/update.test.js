'use strict';
// The once-per-run update check and its prompt.
const test = require('node:test');
const assert = require('node:assert/strict');
const { startBoth, visibleWindows, waitUntil } = require('./harness');


const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

test('a newer listed installer opens the prompt once, over the service window', async (t) => {
  const { service, client } = await startBoth(t, { downloads: 'newer', driver: true });
  await client.waitForLine(/window update created/);
  const prompt = await waitUntil(() => visibleWindows().find((w) => w.title === 'Quorvale'), 10000, 'the prompt');
  assert.deepEqual([prompt.width, prompt.height], [480, 300]);
  assert.deepEqual([prompt.x, prompt.y], [(1280 - 480) / 2, (1024 - 300) / 2]);
  let text = '';
  for (let i = 0; i < 100 && !text; i++) {
    const reply = await client.call('update', `const message = document.getElementById('message');
      return message ? message.textContent : '';`);
    text = reply.ok ? reply.value : '';
    if (!text) await sleep(100);
  }
  assert.equal(text, 'Version 0.10.0 is available. You have 0.5.7.');

  // Later loads in the service window start no second check.
  await client.call('main', "location.assign('/about'); return null;");
  await client.waitForLine(/window main: load finished https:\/\/quorvale\.app\/about/);
  await sleep(1500);
  assert.equal(client.lines.filter((l) => /window update created/.test(l)).length, 1);
  assert.equal(service.requests().filter((r) => r.host === 'get.quorvale.app').length, 1);
  const check = service.requests().find((r) => r.host === 'get.quorvale.app');
  assert.deepEqual([check.method, check.url, check.userAgent, check.cookie], ['GET', '/site/downloads', null, null],
    'one plain GET with no user agent or cookie of our own');

  // "Later" closes the prompt and leaves the service window.
  await client.call('update', "document.getElementById('later').click(); return null;");
  await client.waitForLine(/window update destroyed/);
  assert.ok(visibleWindows().some((w) => w.width === 1180));
});

test('"Open downloads" hands the download page to the browser and closes the prompt', async (t) => {
  const { client } = await startBoth(t, { downloads: 'newer', driver: true });
  await client.waitForLine(/window update: load finished quorvale:\/\/localhost\/update\.html/);
  await client.call('update', `
    for (let i = 0; i < 100 && !document.getElementById('download').textContent; i++) {
      await new Promise((resolve) => setTimeout(resolve, 100));
    }
    document.getElementById('download').click();
    return null;`);
  await client.waitForLine(/window update destroyed/);
  assert.deepEqual(client.opened(), ['https://get.quorvale.app/site/downloads']);
});

test('a download page answering 404 opens nothing and writes nothing', async (t) => {
  const { service, client } = await startBoth(t, { downloads: 'notfound' });
  await client.waitForLine(/window main: load finished https:\/\/quorvale\.app\//);
  await waitUntil(() => service.requests().some((r) => r.host === 'get.quorvale.app'), 15000, 'the check');
  await sleep(1500);
  assert.ok(!client.lines.some((l) => /window update/.test(l)));
  // Nothing but the shell's own debug lines on standard error (and the platform's complaints that
  // this machine has no accessibility bus, and in the sandbox no session bus behind WebKit's proxy).
  assert.deepEqual(client.lines.filter((l) => l.trim() &&
    !/Quorvale-DEBUG|a11y bus|accessibility bus|^\*\* \(process:\d+\): WARNING \*\*: [\d:.]+: Failed to connect to bus: /
      .test(l)), []);
});
