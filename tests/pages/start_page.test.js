'use strict';
// The start page in headless Chromium with a recording stand-in for the native bridge.

const assert = require('node:assert/strict');
const { after, before, test } = require('node:test');
const { launchChromium, openLocalPage } = require('./support');

const TEXTS = {
  en: {
    eyebrow: 'YOUR COMMUNITY, CLOSER',
    button: 'Open Quorvale →',
    connecting: 'Connecting to Quorvale…',
    error: 'Could not open Quorvale. Please try again.',
    retry: 'If Quorvale does not load, check your internet connection and try again. ' +
      'You can also visit quorvale.app in your browser.',
  },
  de: {
    eyebrow: 'DEINE GEMEINSCHAFT, NÄHER',
    button: 'Quorvale öffnen →',
    connecting: 'Verbindung zu Quorvale wird hergestellt…',
    error: 'Quorvale konnte nicht geöffnet werden. Bitte versuche es erneut.',
    native: 'Öffne diese Startseite in der Quorvale-Desktop-App.',
  },
  fr: { eyebrow: 'VOTRE COMMUNAUTÉ, PLUS PROCHE', button: 'Ouvrir Quorvale →', connecting: 'Connexion à Quorvale…' },
  it: { eyebrow: 'LA TUA COMUNITÀ, PIÙ VICINA', button: 'Apri Quorvale →', connecting: 'Connessione a Quorvale…' },
  ru: { eyebrow: 'ВАШЕ СООБЩЕСТВО СТАЛО БЛИЖЕ', button: 'Открыть Quorvale →', connecting: 'Подключение к Quorvale…' },
};

let browser;
before(async () => {
  browser = await launchChromium();
});
after(() => browser.close());

test('the stored language wins over the browser language, which falls back to English', async (t) => {
  const cases = [
    { locale: 'en-US', stored: { resolve: null }, expected: 'en' },
    { locale: 'de_AT', stored: { resolve: null }, expected: 'de' },
    { locale: 'de-CH', stored: { resolve: null }, expected: 'de' },
    { locale: 'pt-BR', stored: { resolve: null }, expected: 'en' },
    { locale: 'pt-BR', stored: { resolve: 'it' }, expected: 'it' },
    { locale: 'en-US', stored: { resolve: 'ru' }, expected: 'ru' },
    { locale: 'fr-FR', stored: { reject: 'no language' }, expected: 'fr' },
    { locale: 'fr-FR', stored: { resolve: 'pt' }, expected: 'fr' },
  ];
  for (const { locale, stored, expected } of cases) {
    await t.test(`${locale}, stored ${JSON.stringify(stored)}`, async (t) => {
      const view = await openLocalPage(t, browser, 'index.html', { locale, answers: { launcher_language: stored } });
      assert.deepEqual(await view.waitForCalls(2), [
        { command: 'launcher_language' },
        { command: 'connect', args: { language: expected } },
      ]);
      assert.equal(await view.page.getAttribute('html', 'lang'), expected);
      await view.expectText('#eyebrow', TEXTS[expected].eyebrow);
      await view.expectText('#connect', TEXTS[expected].button);
      await view.expectText('#status', TEXTS[expected].connecting);
    });
  }
});

test('the page fills every text of the language and shows the version and the service host', async (t) => {
  const view = await openLocalPage(t, browser, 'index.html', {
    answers: { launcher_language: { resolve: 'ru' }, connect: { resolve: null } },
  });
  await view.expectText('#status', 'Если Quorvale не загружается, проверьте подключение к Интернету и повторите ' +
    'попытку. Вы также можете открыть quorvale.app в браузере.');
  await view.expectText('#intro', 'Ваши разговоры. Ваши близкие. Место, где можно оставаться на связи.');
  await view.expectText('#hint', 'Войдите с существующей учётной записью Quorvale. Требуется подключение к Интернету.');
  await view.expectText('footer', 'Для компьютера · v0.5.7 · quorvale.app');
});

test('without a version the footer shows nothing after the v', async (t) => {
  const view = await openLocalPage(t, browser, 'index.html', {
    answers: { launcher_language: { resolve: null } },
    overrides: { 'version.js': '' },
  });
  await view.waitForCalls(2);
  await view.expectText('footer', 'Desktop · v · quorvale.app');
});

test('the page runs under the content security policy', async (t) => {
  const view = await openLocalPage(t, browser, 'index.html', { answers: { launcher_language: { resolve: null } } });
  await view.waitForCalls(2);
  const inlineRan = await view.page.evaluate(() => {
    const script = document.createElement('script');
    script.textContent = 'window.inlineRan = true;';
    document.body.append(script);
    return window.inlineRan === true;
  });
  assert.equal(inlineRan, false, 'the policy must block inline scripts');
  assert.equal(view.problems.length, 1);
  assert.match(view.problems[0], /Content Security Policy/);
  view.problems.length = 0;
});

test('clicks before and during the automatic connect start no further call', async (t) => {
  const view = await openLocalPage(t, browser, 'index.html', { locale: 'de-DE', answers: {} });
  await view.waitForCalls(1);
  await view.page.click('#connect');
  await view.idle();
  assert.deepEqual(await view.calls(), [{ command: 'launcher_language' }], 'no click handler before the language');

  await view.settle('launcher_language', 'resolve', null);
  await view.waitForCalls(2);
  assert.equal(await view.page.isDisabled('#connect'), true);
  await view.page.click('#connect', { force: true });
  await view.page.dispatchEvent('#connect', 'click');
  await view.idle();
  assert.equal((await view.calls()).length, 2);
  await view.expectText('#status', TEXTS.de.connecting);
});

test('a start page loaded again does not open the service by itself; its button still does', async (t) => {
  const view = await openLocalPage(t, browser, 'index.html', { locale: 'en-US', answers: { launcher_language: { resolve: 'de' } } });
  await view.waitForCalls(2);
  await view.page.reload();
  await view.waitForCalls(1);
  await view.expectText('#connect', TEXTS.de.button);
  await view.idle();
  assert.deepEqual(await view.calls(), [{ command: 'launcher_language' }]);
  await view.page.click('#connect');
  assert.deepEqual((await view.waitForCalls(2))[1], { command: 'connect', args: { language: 'de' } });
});

test('after a failed connect the button is usable and retries with the same language', async (t) => {
  const view = await openLocalPage(t, browser, 'index.html', {
    locale: 'en-US',
    answers: { launcher_language: { resolve: 'de' } },
  });
  await view.waitForCalls(2);
  await view.settle('connect', 'reject', 'The service window could not be created');
  await view.expectText('#status', TEXTS.de.error);
  assert.equal(await view.page.isEnabled('#connect'), true);

  await view.page.click('#connect');
  assert.deepEqual((await view.waitForCalls(3))[2], { command: 'connect', args: { language: 'de' } });
  await view.expectText('#status', TEXTS.de.connecting);
  await view.settle('connect', 'resolve', null);
  await view.expectText('#status', 'Wenn Quorvale nicht lädt, prüfe deine Internetverbindung und versuche es ' +
    'erneut. Du kannst quorvale.app auch in deinem Browser öffnen.');
  assert.equal(await view.page.isEnabled('#connect'), true);
});

test('outside the client the page loads in the browser language and points to the client', async (t) => {
  const bridges = [
    { name: 'no bridge', options: {} },
    { name: 'bridge without core', options: { rawBridge: {} } },
    { name: 'invoke not a function', options: { rawBridge: { core: { invoke: 'connect' } } } },
  ];
  for (const { name, options } of bridges) {
    await t.test(name, async (t) => {
      const view = await openLocalPage(t, browser, 'index.html', { locale: 'de-DE', ...options });
      await view.expectText('#status', TEXTS.de.native);
      await view.expectText('#eyebrow', TEXTS.de.eyebrow);
      await view.expectText('footer', 'Desktop · v0.5.7 · quorvale.app');
      await view.page.evaluate(() => {
        document.getElementById('status').textContent = '';
      });
      await view.page.click('#connect');
      await view.expectText('#status', TEXTS.de.native);
      assert.equal(await view.page.isEnabled('#connect'), true);
    });
  }
});

test('status and footer colours follow the colour scheme', async (t) => {
  const schemes = [
    { colorScheme: 'light', body: 'rgb(244, 247, 251)', status: 'rgb(49, 90, 120)', footer: 'rgb(106, 127, 143)' },
    { colorScheme: 'dark', body: 'rgb(18, 32, 46)', status: 'rgb(170, 192, 211)', footer: 'rgb(170, 192, 211)' },
  ];
  const view = await openLocalPage(t, browser, 'index.html', { answers: { launcher_language: { resolve: null } } });
  await view.waitForCalls(2);
  const colour = (selector, property) =>
    view.page.$eval(selector, (element, name) => getComputedStyle(element)[name], property);
  for (const { colorScheme, body, status, footer } of schemes) {
    await view.page.emulateMedia({ colorScheme });
    assert.deepEqual(
      [await colour('body', 'backgroundColor'), await colour('#status', 'color'), await colour('footer', 'color')],
      [body, status, footer],
      colorScheme,
    );
  }
});
