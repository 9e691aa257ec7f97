'use strict';
// The update prompt in headless Chromium with a recording stand-in for the native bridge.

const assert = require('node:assert/strict');
const { after, before, test } = require('node:test');
const { launchChromium, openLocalPage } = require('./support');
const { LANGUAGES, PROMPT, englishOnly } = require('./texts');

const TEXTS = {
  en: ['Update available', 'Version 0.6.0 is available. You have 0.5.7.', 'Later', 'Open downloads'],
  de: ['Update verfügbar', 'Version 0.6.0 ist verfügbar. Installiert ist 0.5.7.', 'Später', 'Downloads öffnen'],
  fr: ['Mise à jour disponible', 'La version 0.6.0 est disponible. Vous utilisez 0.5.7.', 'Plus tard',
    'Ouvrir les téléchargements'],
  ru: ['Доступно обновление', 'Доступна версия 0.6.0. У вас установлена 0.5.7.', 'Позже', 'Открыть загрузки'],
};

const INFO = { available: '0.6.0', installed: '0.5.7', language: null };

let browser;
before(async () => {
  browser = await launchChromium();
});
after(() => browser.close());

function openPrompt(t, info, options = {}) {
  return openLocalPage(t, browser, 'update.html', { answers: { update_info: { resolve: info } }, ...options });
}

async function shownTexts(view) {
  return Promise.all(['#title', '#message', '#later', '#download'].map((selector) => view.text(selector)));
}

test('the answer language wins; otherwise the browser language, then English', async (t) => {
  const cases = [
    { language: 'de', locale: 'en-US', expected: 'de' },
    { language: 'ru', locale: 'fr-FR', expected: 'ru' },
    { language: null, locale: 'pt_BR', expected: 'en' },
    { language: null, locale: 'pt-BR', expected: 'en' },
    { language: null, locale: 'de-AT', expected: 'de' },
    { language: null, locale: 'de_AT', expected: 'de' },
    { language: '', locale: 'fr-FR', expected: 'fr' },
    { language: 'pt', locale: 'de-DE', expected: 'en' },
  ];
  for (const { language, locale, expected } of cases) {
    await t.test(`language ${JSON.stringify(language)}, browser ${locale}`, async (t) => {
      const view = await openPrompt(t, { ...INFO, language }, { locale });
      await view.expectText('#title', TEXTS[expected][0]);
      assert.deepEqual(await shownTexts(view), TEXTS[expected]);
      assert.equal(await view.page.getAttribute('html', 'lang'), expected);
    });
  }
});

test('the message takes the first {new} and then the first {old} of the result', async (t) => {
  const cases = [
    { available: '0.6.0', installed: '0.5.7', message: 'Version 0.6.0 is available. You have 0.5.7.' },
    { available: '0.6.0-{old}', installed: '0.5.7', message: 'Version 0.6.0-0.5.7 is available. You have {old}.' },
    { available: '1.0.0', installed: '{new}', message: 'Version 1.0.0 is available. You have {new}.' },
    { available: "$&$'", installed: '<b>0.5.7</b>', message: "Version $&$' is available. You have <b>0.5.7</b>." },
  ];
  for (const { available, installed, message } of cases) {
    await t.test(`${available} over ${installed}`, async (t) => {
      const view = await openPrompt(t, { available, installed, language: 'en' });
      await view.expectText('#message', message);
    });
  }
});

test('a failed download opening shows the failure text; a second press that succeeds ends there', async (t) => {
  const view = await openPrompt(t, { ...INFO, language: 'de' });
  await view.expectText('#title', TEXTS.de[0]);
  await view.page.click('#download');
  assert.deepEqual(await view.waitForCalls(2), [{ command: 'update_info' }, { command: 'open_update_downloads' }]);
  assert.equal(await view.page.isDisabled('#download'), true);

  await view.settle('open_update_downloads', 'reject', 'No browser');
  await view.expectText('#message', 'Die Downloadseite konnte nicht geöffnet werden. Bitte erneut versuchen.');
  assert.equal(await view.page.isEnabled('#download'), true);

  await view.page.click('#download');
  assert.deepEqual((await view.waitForCalls(3))[2], { command: 'open_update_downloads' });
  await view.settle('open_update_downloads', 'resolve', null);
  await view.idle();
  assert.equal(await view.page.isDisabled('#download'), true, 'nothing more after success');
  await view.expectText('#message', 'Die Downloadseite konnte nicht geöffnet werden. Bitte erneut versuchen.');
});

test('with no available version the prompt dismisses itself and shows nothing', async (t) => {
  const answers = [
    { available: null, installed: '0.5.7', language: 'de' },
    { available: '', installed: '0.5.7', language: 'de' },
    { installed: '0.5.7', language: 'de' },
  ];
  for (const info of answers) {
    await t.test(JSON.stringify(info), async (t) => {
      const view = await openPrompt(t, info, { answers: { update_info: { resolve: info }, dismiss_update: {} } });
      assert.deepEqual(await view.waitForCalls(2), [{ command: 'update_info' }, { command: 'dismiss_update' }]);
      await view.settle('dismiss_update', 'resolve');
      await view.idle();
      assert.deepEqual(await shownTexts(view), ['', '', '', '']);
      assert.equal(await view.page.getAttribute('html', 'lang'), 'en');
    });
  }
});

test('without a usable bridge or update info the page stays blank', async (t) => {
  const cases = [
    { name: 'no bridge', options: {} },
    { name: 'bridge without core', options: { rawBridge: {} } },
    { name: 'invoke not a function', options: { rawBridge: { core: { invoke: 1 } } } },
    { name: 'update_info rejects', options: { answers: { update_info: { reject: 'failed' } } }, calls: 1 },
  ];
  for (const { name, options, calls } of cases) {
    await t.test(name, async (t) => {
      const view = await openLocalPage(t, browser, 'update.html', { locale: 'de-DE', ...options });
      if (calls) {
        assert.deepEqual(await view.waitForCalls(calls), [{ command: 'update_info' }]);
      }
      await view.idle();
      assert.deepEqual(await shownTexts(view), ['', '', '', '']);
      await view.expectText('.brand', 'Quorvale');
      assert.equal(await view.page.getAttribute('html', 'lang'), 'en');
    });
  }
});

test('Enter right after opening means "Later", and a failed dismissal leaves the prompt as it was', async (t) => {
  const view = await openPrompt(t, INFO, {
    answers: { update_info: { resolve: INFO }, dismiss_update: { reject: 'window gone' } },
  });
  await view.expectText('#later', 'Later');
  assert.equal(await view.page.evaluate(() => document.activeElement.id), 'later');
  await view.page.keyboard.press('Enter');
  assert.deepEqual(await view.waitForCalls(2), [{ command: 'update_info' }, { command: 'dismiss_update' }]);
  await view.idle();
  assert.deepEqual(await shownTexts(view), TEXTS.en);
});

const withVersions = (message) => message.replace('{new}', INFO.available).replace('{old}', INFO.installed);

test('every text of each language is shown, and outside English no English one', async (t) => {
  for (const language of LANGUAGES) {
    await t.test(language, async (t) => {
      const texts = PROMPT[language];
      const english = englishOnly(PROMPT, language).map(withVersions);
      const view = await openPrompt(t, { ...INFO, language }, {
        answers: { update_info: { resolve: { ...INFO, language } }, open_update_downloads: { reject: 'no browser' } },
      });
      const shows = async (message) => {
        await view.expectText('#message', message);
        assert.deepEqual(
          await Promise.all(['#title', '#instruction', '#later', '#download'].map((selector) => view.text(selector))),
          [texts.title, texts.instruction, texts.later, texts.download],
        );
        const shown = await view.page.locator('body').innerText();
        assert.deepEqual(english.filter((text) => shown.includes(text)), [], `English texts on the ${language} prompt`);
      };
      await shows(withVersions(texts.message));
      assert.equal(await view.page.getAttribute('html', 'lang'), language);
      await view.page.click('#download');
      await shows(texts.failed);
    });
  }
});

test('screen readers hear a dialog named by its title and described by its message and instruction', async (t) => {
  const view = await openPrompt(t, { ...INFO, language: 'es' }, {
    answers: { update_info: { resolve: { ...INFO, language: 'es' } }, open_update_downloads: { reject: 'no browser' } },
  });
  await view.expectText('#title', PROMPT.es.title);
  const dialog = async () => (await view.accessibleNodes()).filter((node) => node.role === 'alertdialog');
  const message = withVersions(PROMPT.es.message);
  assert.deepEqual(await dialog(), [
    { role: 'alertdialog', name: PROMPT.es.title, description: `${message} ${PROMPT.es.instruction}` },
  ]);
  // The message is a live region: a change of its text is announced.
  assert.equal(await view.page.getByRole('status').textContent(), message);
  await view.page.click('#download');
  await view.expectText('#message', PROMPT.es.failed);
  assert.equal(await view.page.getByRole('status').textContent(), PROMPT.es.failed);
  assert.deepEqual((await dialog())[0].description, `${PROMPT.es.failed} ${PROMPT.es.instruction}`);
});

test('Tab shows the focus ring on both buttons in both colour schemes; a pressed button looks disabled', async (t) => {
  const view = await openPrompt(t, INFO, { answers: { update_info: { resolve: INFO } } });
  await view.expectText('#later', 'Later');
  await view.page.mouse.click(1, 1);
  for (const id of ['later', 'download']) {
    await view.page.keyboard.press('Tab');
    for (const colorScheme of ['light', 'dark']) {
      await view.page.emulateMedia({ colorScheme });
      const ring = await view.focusRing();
      assert.deepEqual(ring, { id, focusVisible: true, outline: 'solid 2px rgb(255, 255, 255)', offset: '3px',
        background: 'rgb(23, 36, 51)' }, `${id}, ${colorScheme}`);
    }
  }
  // The prompt is dark in either mode, and so are its scroll bars and controls.
  assert.equal(await view.page.evaluate(() => getComputedStyle(document.documentElement).colorScheme), 'dark');
  await view.page.keyboard.press('Enter');
  await view.waitForCalls(2);
  assert.deepEqual(await view.page.$eval('#download', (button) => {
    const style = getComputedStyle(button);
    return [button.disabled, style.opacity, style.cursor];
  }), [true, '0.65', 'wait']);
  await view.settle('open_update_downloads', 'reject', 'no browser');
  await view.expectText('#message', PROMPT.en.failed);
  assert.equal(await view.page.evaluate(() => document.activeElement.id), 'download', 'the focus is back for a retry');
});
