'use strict';
// The service window: it opens the service, stays on its origin and sends every other address to
// the desktop's default handler; a failed connect brings the start page back.
const test = require('node:test');
const assert = require('node:assert/strict');
const {
  startService, startClient, startBoth, pressConnectToFail, visibleWindows, screenSize, click, until, windowLabelled,
} = require('./harness');

const serviceRoot = { event: 'load-finished', window: 'main', uri: 'https://quorvale.app/' };

test('the service window opens on the service root while the launcher stays hidden', async (t) => {
  const { service, client } = await startBoth(t, { driver: true });
  await client.waitForEvent(serviceRoot);
  assert.ok(service.requests().some((r) => r.host === 'quorvale.app' && r.method === 'GET' && r.url === '/'));
  assert.deepEqual(client.eventsMatching({ event: 'shown', window: 'launcher' }), []);
  // The service is the window's first page: nothing to go back to.
  assert.equal((await client.call('main', 'return history.length;')).value, 1);
  const windows = await until('a mapped window', () => {
    const shown = visibleWindows();
    return shown.length > 0 && shown;
  }, 10000);
  assert.deepEqual(windows.map((w) => [w.title, w.width, w.height]), [['Quorvale · v0.5.7', 1180, 820]]);

  const layout = await service.layout();
  const main = windows[0];
  const clickLink = (id) => {
    const [left, top, width, height] = layout[id];
    click(main.x + left + Math.min(20, width / 2), main.y + top + height / 2);
  };

  // Opens are handed on in order: once a link clicked afterwards has been opened, an open that
  // was to come from an earlier step would be there too.
  const openedAfterwards = async () => {
    const count = client.opened().length;
    clickLink('link-other-host');
    await until('the link clicked afterwards to be opened', () => client.opened().length > count, 10000);
  };

  await t.test('addresses off the service open in the default handler, not in the window', async () => {
    const cases = [
      ['link-other-host', 'https://example.org/page'],
      ['link-http', 'http://quorvale.app/plain'],
      ['link-8443', 'https://quorvale.app:8443/alt'],
      ['link-mailto', 'mailto:hello@quorvale.app'],
      ['link-blank', 'https://quorvale.app/new-window'],
      ['button-open', 'https://example.org/popup'],
    ];
    for (const [id, address] of cases) {
      clickLink(id);
      await until(`${address} to be opened`, () => client.opened().includes(address), 10000);
    }
    assert.deepEqual(client.opened(), cases.map(([, address]) => address), 'each opened once, in order');
    const served = service.requests().map((r) => r.url);
    for (const url of ['/plain', '/alt', '/new-window']) assert.ok(!served.includes(url));
  });

  await t.test('an address with a user name opens nothing', async () => {
    clickLink('link-userinfo');
    await client.waitForEvent({ event: 'navigation-refused', window: 'main', subject: 'https://user@quorvale.app/secret' });
    await openedAfterwards();
    assert.ok(!client.opened().some((a) => a.includes('secret')));
  });

  await t.test('a link on the service stays in the window', async () => {
    clickLink('link-same');
    await client.waitForEvent({ event: 'load-finished', window: 'main', uri: /^https:\/\/quorvale\.app\/about/ });
  });

  await t.test('a frame from another site loads in its frame without opening the browser', async () => {
    await client.call('main', "location.assign('/embed'); return null;");
    await client.waitForEvent({ event: 'load-finished', window: 'main', uri: /^https:\/\/quorvale\.app\/embed/ });
    await until('the embed to be requested',
      () => service.requests().some((r) => r.host === 'example.org' && r.url === '/player'), 10000);
    // Back on the root page, whose link serves as the signal that the embed's page is done with.
    const seen = client.events.length;
    await client.call('main', "location.assign('/'); return null;");
    await client.waitForEvent(serviceRoot, { since: seen });
    await openedAfterwards();
    assert.ok(!client.opened().includes('https://example.org/player'));
    assert.deepEqual(client.eventsMatching({ event: /-refused$/, subject: 'https://example.org/player' }), []);
  });
});

test('a failed connect shows the launcher with its error text', async (t) => {
  const { client } = await startBoth(t, { driver: true });
  await client.waitForEvent(serviceRoot);
  await pressConnectToFail(client);
  const reply = await client.call('launcher', `
    const status = document.getElementById('status');
    for (let i = 0; i < 100 && !/Could not/.test(status.textContent); i++) await new Promise((r) => setTimeout(r, 100));
    return { status: status.textContent, disabled: document.getElementById('connect').disabled };`);
  assert.deepEqual(reply.value, { status: 'Could not open Quorvale. Please try again.', disabled: false });
  await client.waitForEvent({ event: 'shown', window: 'launcher' });
  const launcher = await windowLabelled('launcher', 10000);
  assert.equal(launcher.title, 'Quorvale · v0.5.7');
  // Centred on the screen.
  const screen = screenSize();
  assert.equal(launcher.x, (screen.width - 640) / 2);
  assert.equal(launcher.y, (screen.height - 580) / 2);
});

test('an unreachable service shows an error page that neither hides the launcher nor starts the update check', async (t) => {
  const client = await startClient({ driver: true, language: 'de' });
  let service = null;
  t.after(async () => {
    await client.stop();
    if (service) await service.stop();
  });
  await client.waitForEvent({ event: 'load-finished', window: 'main', uri: /^quorvale:\/\/localhost\/load-error/ });
  const page = await client.call('main', `return { title: document.querySelector('h1').textContent,
    retry: document.getElementById('retry').textContent, href: document.getElementById('retry').href };`);
  assert.deepEqual(page.value, { title: 'Quorvale ist nicht erreichbar', retry: 'Erneut versuchen',
    href: 'https://quorvale.app/' });
  // The launcher stays as connect left it: hidden, never shown again, not closed.
  assert.deepEqual(client.eventsMatching({ window: 'launcher', event: /^(shown|hidden|destroyed)$/ }), []);

  // Once the service is up, trying again opens it, and only then is the once-per-run check made:
  // a check started by the error page would have failed and used up the run's only check.
  service = await startService({ downloads: 'newer' });
  await client.call('main', "document.getElementById('retry').click(); return null;");
  await client.waitForEvent(serviceRoot);
  await client.waitForEvent({ event: 'created', window: 'update' });
  assert.equal(service.requests().filter((r) => r.host === 'get.quorvale.app').length, 1);
});

test('the sign-in kept in the service\'s cookies lasts from one run to the next', async (t) => {
  const service = await startService();
  let client = await startClient({ driver: true });
  t.after(async () => {
    await client.stop();
    await service.stop();
  });
  await client.waitForEvent(serviceRoot);
  const first = service.requests().find((r) => r.url === '/' && r.host === 'quorvale.app');
  assert.equal(first.cookie, null);
  // The client may end before it answers the request that ends it.
  await Promise.race([client.close('main').catch(() => {}), client.exited]);
  assert.equal((await client.exited).code, 0);
  await client.stop({ keep: true });

  client = await startClient({ driver: true, dir: client.dir });
  await client.waitForEvent(serviceRoot);
  const second = service.requests().filter((r) => r.url === '/' && r.host === 'quorvale.app').pop();
  assert.match(second.cookie || '', /quorvale_session=[0-9a-f]{24}/);
});
