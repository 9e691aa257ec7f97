'use strict';
// The start page in headless Chromium with a recording stand-in for the native bridge.

const assert = require('node:assert/strict');
const { after, before, test } = require('node:test');
const { launchChromium, openLocalPage } = require('./support');
const { HOST, LANGUAGES, START_PAGE, englishOnly } = require('./texts');

const TEXTS = START_PAGE;
const buttonText = (language) => `${TEXTS[language].connect} →`;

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
      await view.expectText('#connect', buttonText(expected));
      await view.expectText('#status', TEXTS[expected].connecting);
    });
  }
});

test('every text of each language is shown, and outside English no English one', async (t) => {
  for (const language of LANGUAGES) {
    await t.test(language, async (t) => {
      const texts = TEXTS[language];
      const english = englishOnly(TEXTS, language);
      const view = await openLocalPage(t, browser, 'index.html', {
        answers: { launcher_language: { resolve: language } },
      });
      const shows = async (status) => {
        await view.expectText('#status', status);
        assert.deepEqual(
          await Promise.all(['#eyebrow', '#intro', '#hint', 'footer', '#connect'].map((s) => view.text(s))),
          [texts.eyebrow, texts.intro, texts.hint, `${texts.desktop} · v0.5.7 · ${HOST}`, buttonText(language)],
        );
        const shown = await view.page.locator('body').innerText();
        assert.deepEqual(english.filter((text) => shown.includes(text)), [], `English texts on the ${language} page`);
      };
      assert.deepEqual((await view.waitForCalls(2))[1], { command: 'connect', args: { language } });
      assert.equal(await view.page.getAttribute('html', 'lang'), language);
      await shows(texts.connecting);
      await view.settle('connect', 'reject', 'failed');
      await shows(texts.error);
      await view.page.click('#connect');
      await view.waitForCalls(3);
      await view.settle('connect', 'resolve');
      await shows(texts.retry);
      // Outside the client the same page points to it.
      await view.page.evaluate(() => delete window.QUORVALE_BRIDGE);
      await view.page.click('#connect');
      await shows(texts.native);
    });
  }
});

test('screen readers hear the button by its text, the status as a live region and the logo not at all', async (t) => {
  const view = await openLocalPage(t, browser, 'index.html', { answers: { launcher_language: { resolve: 'es' } } });
  await view.waitForCalls(2);
  const spoken = async () => (await view.accessibleNodes())
    .filter((node) => ['button', 'status', 'image', 'img', 'heading'].includes(node.role))
    .map(({ role, name }) => [role, name]);
  // A live region is announced when its text changes: it has to be one before and after.
  const statusRole = () => view.page.getByRole('status').evaluate((e) => [e.id, e.getAttribute('aria-live')]);
  assert.deepEqual(await statusRole(), ['status', 'polite']);
  assert.deepEqual(await spoken(), [['heading', 'Quorvale'], ['button', 'Abrir Quorvale'], ['status', '']]);
  await view.settle('connect', 'reject', 'failed');
  await view.expectText('#status', TEXTS.es.error);
  assert.deepEqual(await statusRole(), ['status', 'polite']);
  assert.equal(await view.page.getByRole('status').textContent(), TEXTS.es.error);
  assert.deepEqual(await spoken(), [['heading', 'Quorvale'], ['button', 'Abrir Quorvale'], ['status', '']]);
});

test('after a failed connect the button has the focus, so Enter retries, and gets it back after each failure', async (t) => {
  const view = await openLocalPage(t, browser, 'index.html', { answers: { launcher_language: { resolve: 'fr' } } });
  await view.waitForCalls(2);
  await view.settle('connect', 'reject', 'failed');
  await view.expectText('#status', TEXTS.fr.error);
  assert.equal(await view.page.evaluate(() => document.activeElement.id), 'connect', 'after the automatic connect');
  for (const press of [() => view.page.keyboard.press('Enter'), () => view.page.click('#connect')]) {
    const calls = (await view.calls()).length;
    await press();
    assert.deepEqual((await view.waitForCalls(calls + 1))[calls], { command: 'connect', args: { language: 'fr' } });
    await view.expectText('#status', TEXTS.fr.connecting);
    await view.settle('connect', 'reject', 'failed');
    await view.expectText('#status', TEXTS.fr.error);
    assert.equal(await view.page.evaluate(() => document.activeElement.id), 'connect', String(press));
  }
});

test('a window that an answered connect opened and that failed later: the error text, and the button retries', async (t) => {
  const view = await openLocalPage(t, browser, 'index.html', { answers: { launcher_language: { resolve: 'de' } } });
  await view.waitForCalls(2);
  await view.settle('connect', 'resolve');
  await view.expectText('#status', TEXTS.de.retry);
  // As the client tells it, from outside the page's scripts.
  await view.page.evaluate(() => window.dispatchEvent(new Event('quorvale-window-failed')));
  await view.expectText('#status', TEXTS.de.error);
  assert.equal(await view.page.evaluate(() => document.activeElement.id), 'connect');
  await view.page.keyboard.press('Enter');
  assert.deepEqual((await view.waitForCalls(3))[2], { command: 'connect', args: { language: 'de' } });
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
  await view.expectText('#connect', buttonText('de'));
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
    { colorScheme: 'light', body: 'rgb(244, 247, 251)', status: 'rgb(49, 90, 120)', footer: 'rgb(97, 116, 131)' },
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

test('Tab shows the focus ring in both colour schemes; a disabled button looks disabled and ignores hover', async (t) => {
  const view = await openLocalPage(t, browser, 'index.html', { answers: { launcher_language: { resolve: null } } });
  await view.waitForCalls(2);
  const look = () => view.page.$eval('#connect', (button) => {
    const style = getComputedStyle(button);
    return [style.opacity, style.cursor, style.backgroundColor];
  });
  const box = await view.page.locator('#connect').boundingBox();
  await view.page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
  assert.deepEqual(await look(), ['0.65', 'wait', 'rgb(23, 107, 155)'], 'disabled, hovered');
  await view.settle('connect', 'reject', 'failed');
  await view.expectText('#status', TEXTS.en.error);
  assert.deepEqual(await look(), ['1', 'pointer', 'rgb(17, 83, 122)'], 'enabled, hovered');
  // A click beside the button takes the focus away; Tab brings it back.
  await view.page.mouse.click(1, 1);
  assert.notEqual(await view.page.evaluate(() => document.activeElement.id), 'connect');
  await view.page.keyboard.press('Tab');
  for (const colorScheme of ['light', 'dark']) {
    await view.page.emulateMedia({ colorScheme });
    const ring = await view.focusRing();
    assert.deepEqual(ring, { id: 'connect', focusVisible: true, outline: 'solid 3px rgb(202, 123, 34)', offset: '4px',
      background: ring.background }, colorScheme);
    assert.notEqual(ring.background, 'rgb(202, 123, 34)', colorScheme);
  }
  // Scroll bars and form controls follow the system's mode, as the page's own colours do.
  assert.equal(await view.page.evaluate(() => getComputedStyle(document.documentElement).colorScheme), 'light dark');
});
