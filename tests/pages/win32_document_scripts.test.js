'use strict';
// The scripts the Windows shell registers for document creation, in Chromium (the Windows web
// view's engine, which runs such scripts in frames too): the guard that keeps every script to the
// top-level document, and the bridge with its web-message relay, kept to local top-level pages.
// The wrappers below have the form the shell builds (pinned by its unit test win32_rules_test).

const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { after, before, test } = require('node:test');
const { launchChromium } = require('./support');

const LOCAL_ORIGIN = 'https://quorvale.localhost';
const KEY = 'per-run-key';

const topLevelOnly = (script) => `if (window.top === window) {\n${script}\n}\n`;
const bridgeDocumentScript = (bridge, relay) =>
  `if (window.top === window && location.origin === '${LOCAL_ORIGIN}') {\n${bridge}\n${relay}\n}\n`;

const read = (file) => fs.readFileSync(path.join(__dirname, '..', '..', file), 'utf8');
const BRIDGE = bridgeDocumentScript(
  read('src/shell/page_bridge/bridge.js').replace('@QUORVALE_CALL_KEY@', KEY),
  read('src/shell/win32/relay.js'),
);

// The web view's page-side object: records what the page posts, and lets the test reply.
function fakeWebView() {
  const listeners = [];
  window.__posted = [];
  window.chrome = {
    webview: {
      postMessage: (message) => window.__posted.push(message),
      addEventListener: (type, listener) => type === 'message' && listeners.push(listener),
    },
  };
  window.__reply = (data) => listeners.forEach((listener) => listener({ data }));
}

let browser;
before(async () => {
  browser = await launchChromium();
});
after(() => browser.close());

async function open(t, pages, url, scripts) {
  const context = await browser.newContext();
  t.after(() => context.close());
  await context.route('**/*', (route) => {
    const body = pages[route.request().url()];
    return body === undefined
      ? route.fulfill({ status: 404, body: '' })
      : route.fulfill({ contentType: 'text/html; charset=utf-8', body });
  });
  const page = await context.newPage();
  await page.addInitScript(fakeWebView);
  for (const content of scripts) await page.addInitScript({ content });
  await page.goto(url);
  return page;
}

test('the guard stops every registered script in frames and lets it run in the top-level document', async (t) => {
  const marker = "window.ran = 'yes';";
  const pages = {
    'https://quorvale.app/': '<iframe src="https://quorvale.app/embed"></iframe>',
    'https://quorvale.app/embed': '<p>embedded</p>',
  };
  const ran = async (script) => {
    const page = await open(t, pages, 'https://quorvale.app/', [script]);
    const frame = page.frame({ url: 'https://quorvale.app/embed' });
    await frame.waitForLoadState();
    const read = (target) => target.evaluate(() => window.ran ?? null);
    return { top: await read(page), frame: await read(frame) };
  };
  // Unguarded, the engine runs it in the frame too.
  assert.deepEqual(await ran(marker), { top: 'yes', frame: 'yes' });
  assert.deepEqual(await ran(topLevelOnly(marker)), { top: 'yes', frame: null });
});

test('the bridge exists only in top-level documents of the local origin', async (t) => {
  const pages = {
    [`${LOCAL_ORIGIN}/index.html`]: `<iframe src="${LOCAL_ORIGIN}/frame.html"></iframe>`,
    [`${LOCAL_ORIGIN}/frame.html`]: '<p>frame</p>',
    'https://quorvale.app/': '<p>service</p>',
    'http://quorvale.localhost:8080/index.html': '<p>another port</p>',
  };
  const local = await open(t, pages, `${LOCAL_ORIGIN}/index.html`, [BRIDGE]);
  assert.equal(await local.evaluate(() => typeof window.QUORVALE_BRIDGE), 'object');
  const frame = local.frame({ url: `${LOCAL_ORIGIN}/frame.html` });
  await frame.waitForLoadState();
  assert.equal(await frame.evaluate(() => typeof window.QUORVALE_BRIDGE), 'undefined');
  for (const url of ['https://quorvale.app/', 'http://quorvale.localhost:8080/index.html']) {
    const remote = await open(t, pages, url, [BRIDGE]);
    assert.equal(await remote.evaluate(() => typeof window.QUORVALE_BRIDGE), 'undefined', url);
    assert.equal(await remote.evaluate(() => document.documentElement.outerHTML.includes('per-run-key')), false);
  }
});

test('calls travel as web messages with the key, replies settle their own promise', async (t) => {
  const page = await open(t, { [`${LOCAL_ORIGIN}/index.html`]: '<p>start</p>' }, `${LOCAL_ORIGIN}/index.html`, [BRIDGE]);
  const result = await page.evaluate(async () => {
    const first = window.QUORVALE_BRIDGE.core.invoke('launcher_language');
    const second = window.QUORVALE_BRIDGE.core.invoke('connect', { language: 'de' });
    const posted = window.__posted.map((text) => JSON.parse(text));
    // Replies in the form the shell sends: the call's id, ok, the JSON value as text.
    window.__reply(JSON.stringify({ id: posted[1].id, ok: false, value: '"Unsupported language"' }));
    window.__reply(JSON.stringify({ id: posted[0].id, ok: true, value: '"it"' }));
    window.__reply({ id: posted[0].id, ok: true, value: '"not a string message"' });
    const settled = await Promise.allSettled([first, second]);
    return { posted, settled };
  });
  assert.deepEqual(result.posted, [
    { id: 1, key: KEY, cmd: 'launcher_language' },
    { id: 2, key: KEY, cmd: 'connect', args: { language: 'de' } },
  ]);
  assert.deepEqual(result.settled, [
    { status: 'fulfilled', value: 'it' },
    { status: 'rejected', reason: 'Unsupported language' },
  ]);
});
