'use strict';
// The service page scripts in headless Chromium: where they act at all, the client description,
// the removal of the service's install offers, the desktop version label and the language seed.
// Translation limits and the music playlist buttons have files of their own.

const assert = require('node:assert/strict');
const { after, before, test } = require('node:test');
const { launchChromium } = require('./support');
const { SERVICE_ROOT, openServicePage } = require('./page_scripts_support');

let browser;
before(async () => {
  browser = await launchChromium();
});
after(() => browser.close());

const html = (body, lang = 'en') =>
  `<!doctype html><html lang="${lang}"><head><meta charset="utf-8"><title>Quorvale</title></head>` +
  `<body>${body}</body></html>`;

// Something for every script to act on, and the page's own view of what happened.
const PROBE_BODY = `
  <button data-install-quorvale>Install</button>
  <div id="install-dialog">Install Quorvale?</div>
  <a id="install-link" href="/?install=1">Get the app</a>
  <p id="profile-app-version">Web 3.1</p>
  <button id="music-playlists-btn">Music</button>
  <button id="profile-playlists-btn">Playlists</button>
  <script>
    window.serviceApi = async () => ({ messages: [], hasMore: false });
    window.api = window.serviceApi;
    let state = { me: { id: 7 }, musicPlaylistsEnabled: true, conversations: [{ id: 1, lastMessage: null }],
      messages: [], activeId: null, ws: null };
    window.prompts = 0;
    window.addEventListener('beforeinstallprompt', () => { window.prompts += 1; });
  </script>`;

function probe(frame) {
  return frame.evaluate(() => {
    window.dispatchEvent(new Event('beforeinstallprompt', { cancelable: true }));
    return {
      client: typeof window.__QUORVALE_CLIENT__,
      installControls: document.querySelectorAll('[data-install-quorvale], #install-dialog, #install-link').length,
      desktopLabel: document.getElementById('profile-desktop-version')?.textContent ?? null,
      apiWrapped: window.api !== window.serviceApi,
      buttonsHidden: ['music-playlists-btn', 'profile-playlists-btn'].map((id) => document.getElementById(id).hidden),
      prompts: window.prompts,
      seeded: localStorage.getItem('quorvale-ui-lang'),
    };
  });
}

const UNTOUCHED = {
  client: 'undefined',
  installControls: 3,
  desktopLabel: null,
  apiWrapped: false,
  buttonsHidden: [false, false],
  prompts: 1,
  seeded: null,
};

test('the scripts act only in the top-level document of the service origin', async (t) => {
  const cases = [
    {
      name: 'service page',
      url: SERVICE_ROOT,
      expected: {
        client: 'object',
        installControls: 0,
        desktopLabel: 'Desktop version 0.5.7',
        apiWrapped: true,
        buttonsHidden: [true, true],
        prompts: 0,
        seeded: 'it',
      },
    },
    { name: 'another host', url: 'https://other.example/', expected: UNTOUCHED },
    { name: 'a subdomain', url: 'https://www.quorvale.app/', expected: UNTOUCHED },
    { name: 'plain http', url: 'http://quorvale.app/', expected: UNTOUCHED },
    { name: 'another port', url: 'https://quorvale.app:8443/', expected: UNTOUCHED },
  ];
  for (const { name, url, expected } of cases) {
    await t.test(name, async (t) => {
      const page = await openServicePage(t, browser, { url, pages: { [url]: html(PROBE_BODY) }, seed: 'it' });
      await page.clock.runFor(1000);
      assert.deepEqual(await probe(page), expected);
    });
  }

  await t.test('a frame of the service page', async (t) => {
    const frameUrl = `${SERVICE_ROOT}embed`;
    const page = await openServicePage(t, browser, {
      pages: {
        [SERVICE_ROOT]: html(`<iframe src="/embed"></iframe>`),
        [frameUrl]: html(PROBE_BODY),
      },
    });
    await page.clock.runFor(1000);
    assert.equal(await page.evaluate(() => typeof window.__QUORVALE_CLIENT__), 'object');
    assert.deepEqual(await probe(page.frame({ url: frameUrl })), UNTOUCHED);
  });
});

test('the client description is a frozen, fixed window property', async (t) => {
  const page = await openServicePage(t, browser, {
    pages: { [SERVICE_ROOT]: html(`<script>window.__QUORVALE_CLIENT__ = { kind: 'web' };</script>`) },
  });
  const result = await page.evaluate(() => {
    const client = window.__QUORVALE_CLIENT__;
    const { writable, configurable } = Object.getOwnPropertyDescriptor(window, '__QUORVALE_CLIENT__');
    return {
      value: { ...client },
      writable,
      configurable,
      frozen: Object.isFrozen(client),
      assigned: Reflect.set(window, '__QUORVALE_CLIENT__', { kind: 'web' }),
      redefined: Reflect.defineProperty(window, '__QUORVALE_CLIENT__', { value: { kind: 'web' } }),
      deleted: Reflect.deleteProperty(window, '__QUORVALE_CLIENT__'),
      fieldChanged: Reflect.set(client, 'version', '9.9.9'),
      unchanged: window.__QUORVALE_CLIENT__ === client && client.version === '0.5.7',
    };
  });
  assert.deepEqual(result, {
    value: { kind: 'desktop', version: '0.5.7' },
    writable: false,
    configurable: false,
    frozen: true,
    assigned: false,
    redefined: false,
    deleted: false,
    fieldChanged: false,
    unchanged: true,
  });
});

test('install controls and same-origin install links are gone when the page has loaded', async (t) => {
  // [id, markup with the id, whether it goes]
  const elements = [
    ['attribute', '<button id="attribute" data-install-quorvale>Install</button>', true],
    ['class', '<span id="class" class="promo auth-install">Install</span>', true],
    ['install-dialog', '<div id="install-dialog"><a id="inside-dialog" href="/">Later</a></div>', true],
    ['alert-install-line', '<p id="alert-install-line">Install the app</p>', true],
    ['button-text', '<button id="button-text" data-i18n="install.button">Install</button>', true],
    ['installed-text', '<button id="installed-text" data-i18n="install.installedButton">Installed</button>', true],
    ['other-text', '<button id="other-text" data-i18n="install.help">Help</button>', false],
    ['query', '<a id="query" href="/download?install=1">Get</a>', true],
    ['empty-value', '<a id="empty-value" href="/?install=">Get</a>', true],
    ['no-value', '<a id="no-value" href="?install">Get</a>', true],
    ['absolute', '<a id="absolute" href="https://quorvale.app/x?a=1&amp;install=yes#top">Get</a>', true],
    ['other-origin', '<a id="other-origin" href="https://other.example/?install=1">Get</a>', false],
    ['plain-http', '<a id="plain-http" href="http://quorvale.app/?install=1">Get</a>', false],
    ['similar-name', '<a id="similar-name" href="/?installer=1">Get</a>', false],
    ['in-fragment', '<a id="in-fragment" href="/#install=1">Get</a>', false],
    ['unresolvable', '<a id="unresolvable" href="https://[bad/?install=1">Get</a>', false],
    ['no-address', '<a id="no-address">Get</a>', false],
  ];
  const body = `<main id="app">${elements.map(([, markup]) => markup).join('\n')}</main>`;
  const page = await openServicePage(t, browser, { pages: { [SERVICE_ROOT]: html(body) } });
  const present = await page.evaluate(() => [...document.querySelectorAll('[id]')].map((element) => element.id));
  assert.deepEqual(present, ['app', ...elements.filter(([, , goes]) => !goes).map(([id]) => id)]);
});

test('install controls that appear or change later are removed at once', async (t) => {
  const page = await openServicePage(t, browser, {
    pages: {
      [SERVICE_ROOT]: html(`
        <main id="app">
          <a id="profile-link" href="/profile">Profile</a>
          <a id="help-link" href="/help">Help</a>
          <span id="badge" class="badge">New</span>
          <div id="panel">Panel</div>
          <button id="menu-button" data-i18n="menu.open">Menu</button>
        </main>`),
    },
  });
  const cases = [
    {
      name: 'an added link',
      change: () => document.getElementById('app').insertAdjacentHTML('beforeend', '<a id="added" href="/?install">x</a>'),
      gone: ['added'],
      kept: [],
    },
    {
      name: 'a link inside an added block',
      change: () => document.getElementById('app').insertAdjacentHTML(
        'beforeend', '<nav id="nav"><a id="nested" href="/?install=1">x</a><a id="other" href="/about">y</a></nav>'),
      gone: ['nested'],
      kept: ['nav', 'other'],
    },
    {
      name: 'an address changed to install',
      change: () => document.getElementById('profile-link').setAttribute('href', '/profile?install='),
      gone: ['profile-link'],
      kept: [],
    },
    {
      name: 'an address changed to install on another origin',
      change: () => document.getElementById('help-link').setAttribute('href', 'https://other.example/?install=1'),
      gone: [],
      kept: ['help-link'],
    },
    {
      name: 'a gained class',
      change: () => document.getElementById('badge').classList.add('auth-install'),
      gone: ['badge'],
      kept: [],
    },
    {
      name: 'a gained id',
      change: () => { document.getElementById('panel').id = 'alert-install-line'; },
      gone: ['alert-install-line'],
      kept: [],
    },
    {
      name: 'a changed text key',
      change: () => document.getElementById('menu-button').setAttribute('data-i18n', 'install.installedButton'),
      gone: ['menu-button'],
      kept: [],
    },
    {
      name: 'a gained marker attribute',
      change: () => document.getElementById('app').setAttribute('data-install-quorvale', ''),
      gone: ['app'],
      kept: [],
    },
  ];
  for (const { name, change, gone, kept } of cases) {
    // The clock stands still: the removal owes nothing to timers.
    await page.evaluate(change);
    const connected = await page.evaluate(
      (ids) => ids.map((id) => document.getElementById(id) !== null), [...gone, ...kept]);
    assert.deepEqual(connected, [...gone.map(() => false), ...kept.map(() => true)], name);
  }
});

test('the page never sees the offer to install itself', async (t) => {
  const page = await openServicePage(t, browser, {
    pages: {
      [SERVICE_ROOT]: html(`<script>
        window.seen = [];
        window.addEventListener('beforeinstallprompt', () => seen.push('capture'), true);
        window.addEventListener('beforeinstallprompt', () => seen.push('bubble'));
        window.onbeforeinstallprompt = () => seen.push('handler');
      </script>`),
    },
  });
  const result = await page.evaluate(() => {
    const event = new Event('beforeinstallprompt', { cancelable: true });
    return { dispatched: window.dispatchEvent(event), defaultPrevented: event.defaultPrevented, seen: window.seen };
  });
  assert.deepEqual(result, { dispatched: false, defaultPrevented: true, seen: [] });
});

test('the profile shows the desktop version in the interface language, written only when it changes', async (t) => {
  const page = await openServicePage(t, browser, {
    pages: {
      [SERVICE_ROOT]: html(`
        <main id="app"></main>
        <script>
          // Counts every write to the label after the page's own start.
          window.labelWrites = 0;
          new MutationObserver((records) => {
            labelWrites += records.filter((record) => record.target.id === 'profile-desktop-version').length;
          }).observe(document, { childList: true, subtree: true, characterData: true });
        </script>`, 'it'),
    },
  });
  const label = () => page.evaluate(() => {
    const element = document.getElementById('profile-desktop-version');
    return element && {
      tag: element.tagName,
      className: element.className,
      text: element.textContent,
      before: element.nextElementSibling?.id,
      writes: window.labelWrites,
    };
  });

  assert.equal(await label(), null, 'no label without the service version');
  await page.evaluate(() => {
    document.getElementById('app').innerHTML = '<section><h2>Profile</h2><p id="profile-app-version">Web 3.1</p></section>';
  });
  assert.deepEqual(await label(), {
    tag: 'P',
    className: 'muted profile-app-version',
    text: 'Versione desktop 0.5.7',
    before: 'profile-app-version',
    writes: 1,
  });

  await page.evaluate(() => document.documentElement.setAttribute('lang', 'ru'));
  assert.deepEqual(await label(), {
    tag: 'P',
    className: 'muted profile-app-version',
    text: 'Версия для компьютера 0.5.7',
    before: 'profile-app-version',
    writes: 2,
  });
  await page.evaluate(() => document.getElementById('app').append(document.createElement('hr')));
  assert.equal((await label()).writes, 2, 'an unrelated change writes nothing');

  const languages = [
    ['de', 'Desktop-Version'],
    ['fr', 'Version de bureau'],
    ['es', 'Versión de escritorio'],
    ['en', 'Desktop version'],
    ['pt', 'Desktop version'],
    ['', 'Desktop version'],
  ];
  for (const [lang, text] of languages) {
    await page.evaluate((value) => document.documentElement.setAttribute('lang', value), lang);
    assert.equal((await label()).text, `${text} 0.5.7`, `lang "${lang}"`);
  }

  // The service's own language helper wins over the document's attribute.
  await page.evaluate(() => {
    window.I18n = { getLanguage: () => 'it' };
    document.documentElement.setAttribute('lang', 'fr');
  });
  assert.equal((await label()).text, 'Versione desktop 0.5.7');
});

test('the language seed fills an empty interface language and never replaces one', async (t) => {
  const cases = [
    { name: 'nothing stored', storage: undefined, seed: 'it', expected: 'it' },
    { name: 'a chosen language', storage: { 'quorvale-ui-lang': 'de' }, seed: 'ru', expected: 'de' },
    { name: 'another key stored', storage: { 'quorvale-theme': 'dark' }, seed: 'fr', expected: 'fr' },
  ];
  for (const { name, storage, seed, expected } of cases) {
    await t.test(name, async (t) => {
      const page = await openServicePage(t, browser, { pages: { [SERVICE_ROOT]: html('') }, storage, seed });
      assert.equal(await page.evaluate(() => localStorage.getItem('quorvale-ui-lang')), expected);
    });
  }

  await t.test('storage that is switched off', async (t) => {
    const page = await openServicePage(t, browser, {
      pages: { [SERVICE_ROOT]: html('') },
      seed: 'es',
      beforeScripts: () => {
        Object.defineProperty(window, 'localStorage', {
          get() {
            throw new DOMException('Storage is disabled', 'SecurityError');
          },
        });
      },
    });
    // Uncaught page errors fail the test; the page itself runs on.
    assert.equal(await page.evaluate(() => document.readyState), 'complete');
  });
});
