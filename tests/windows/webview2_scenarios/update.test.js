// The update prompt in the WebView2 shell, against the local download site.
'use strict';
const assert = require('node:assert/strict');
const { afterEach, test } = require('node:test');
const {
  bridgeCall, callKey, connected, limit, local, recordingBrowser, replies, startDownloadSite, stopClients, until,
} = require('./harness.js');

// A scenario that failed leaves no client behind.
afterEach(stopClients);

test('the update prompt: a newer version opens it over the service window; "Later" closes it, "Open downloads" also opens the download page in the browser, once', limit, async (t) => {
  const site = await startDownloadSite();
  if (!site) {
    t.skip('the download site needs its real name on this machine: run the display step as root (tests/e2e/namespace.sh)');
    return;
  }
  const browser = recordingBrowser();
  try {
    for (const [round, answer] of ['dismiss_update', 'open_update_downloads'].entries()) {
      const { client, main } = await connected();
      // The check runs once the service page has loaded: one request, then the prompt, owned by main.
      const prompt = await client.viewShowing(`${local}/update.html`);
      assert.equal(prompt.window.owner, main.window.handle, answer);
      const key = callKey(prompt);
      await bridgeCall(client, prompt.view, `${local}/update.html`, { id: 1, key, cmd: 'update_info', args: {} });
      const info = await until('the update info', async () => (await replies(client, prompt.view)).find((r) => JSON.parse(r.message).id === 1));
      assert.equal(JSON.parse(JSON.parse(info.message).value).available, '0.10.0', info.message);

      // The page's button closes its own window: the close is done after the message's handler returned.
      await bridgeCall(client, prompt.view, `${local}/update.html`, { id: 2, key, cmd: answer, args: {} });
      await until('the prompt closed', async () => {
        const view = (await client.views()).find((v) => v.view === prompt.view);
        return !view || view.closed;
      });
      // The page went with its window: a reply, if it came first, said the call worked.
      const reply = (await replies(client, prompt.view)).find((r) => JSON.parse(r.message).id === 2);
      assert.ok(!reply || JSON.parse(reply.message).ok, reply?.message);
      const left = (await client.views()).find((v) => v.view === main.view);
      assert.ok(!left.closed && left.window.visible, `${answer}: the service window went with the prompt`);
      await client.call('close_window', { view: main.view });
      assert.equal(await client.finish(), 0, answer);
      const checks = site.requests().filter((r) => r.host === 'get.quorvale.app' && r.url === '/site/downloads');
      assert.equal(checks.length, round + 1, 'one check per run');
    }
    assert.deepEqual(browser.opened(), ['https://get.quorvale.app/site/downloads']);
  } finally {
    browser.remove();
    await site.stop();
  }
});
