'use strict';
// The download status panel in headless Chromium, on a paused fake clock, with a recording
// stand-in for the native bridge (local mode) and on the routed service origin (service mode).

const assert = require('node:assert/strict');
const { after, before, test } = require('node:test');
const { launchChromium, openLocalPage, readWithDefaults } = require('./support');

const VISIBLE_FOR_MS = 5000;
const SLIDE_MS = 220;

const TEXTS = {
  en: ['Downloading…', 'Downloaded to Downloads', 'Download failed. Please try again.', 'Show in folder'],
  de: ['Wird heruntergeladen…', 'Im Ordner Downloads gespeichert', 'Download fehlgeschlagen. Bitte erneut versuchen.',
    'Im Ordner anzeigen'],
  fr: ['Téléchargement en cours…', 'Enregistré dans Téléchargements', 'Échec du téléchargement. Réessayez.',
    'Afficher dans le dossier'],
  es: ['Descargando…', 'Guardado en Descargas', 'Error de descarga. Inténtalo de nuevo.', 'Mostrar en la carpeta'],
  it: ['Download in corso…', 'Salvato in Download', 'Download non riuscito. Riprova.', 'Mostra nella cartella'],
  ru: ['Скачивание…', 'Сохранено в папке загрузок', 'Не удалось скачать. Повторите попытку.', 'Показать в папке'],
};

let browser;
before(async () => {
  browser = await launchChromium();
});
after(() => browser.close());

// The downloads window's page; `downloads_ready` and `hide_downloads` answer at once unless
// the test gives other answers.
async function openPanel(t, options = {}) {
  const answers = { downloads_ready: { resolve: null }, hide_downloads: { resolve: null }, ...options.answers };
  const view = await openLocalPage(t, browser, 'download-status.html', { clock: true, ...options, answers });
  await view.waitForCalls(1);
  return view;
}

function event(state, id, name, extra = {}) {
  return { id, lang: null, name, state, ...extra };
}

function deliver(page, detail) {
  return page.evaluate((d) => window.dispatchEvent(new CustomEvent('quorvale-download-status', { detail: d })), detail);
}

// What the panel shows: one entry per row, its text and whether it is a button (and enabled).
function rows(page) {
  return page.evaluate(() => {
    const panels = document.body.querySelectorAll('section');
    if (panels.length === 0) return null;
    if (panels.length > 1) return 'more than one panel';
    return [...panels[0].children].map((row) => {
      const button = row.querySelector('button');
      return button ? { button: button.textContent, disabled: button.disabled } : row.textContent;
    });
  });
}

// Records each slide the page starts: the element, its direction and its timing.
function recordSlides(page) {
  return page.evaluate(() => {
    window.__slides = [];
    const animate = Element.prototype.animate;
    Element.prototype.animate = function (keyframes, options) {
      window.__slides.push([this.tagName, keyframes[0].opacity === 0 ? 'in' : 'out', options.duration, options.easing]);
      return animate.call(this, keyframes, options);
    };
  });
}

function slides(page) {
  return page.evaluate(() => window.__slides.splice(0));
}

// Lets the promise reactions that are due run (the fake clock holds every timer).
function settled(page) {
  return page.evaluate(() => new Promise((resolve) => queueMicrotask(resolve)));
}

async function commands(view) {
  return (await view.calls()).map((call) => call.command);
}

test('downloads_ready is called once at start', async (t) => {
  const view = await openPanel(t);
  assert.deepEqual(await view.calls(), [{ command: 'downloads_ready' }]);
  assert.equal(await rows(view.page), null);
});

test('a row per download; an end event updates the older pending row of its URL', async (t) => {
  const view = await openPanel(t);
  const { page } = view;
  await deliver(page, event('started', 'https://quorvale.app/f/1', 'report.pdf'));
  await deliver(page, event('started', 'https://quorvale.app/f/1', 'report (1).pdf'));
  await deliver(page, event('started', 'https://quorvale.app/f/2', 'photo.png'));
  assert.deepEqual(await rows(page), ['Downloading…: report.pdf', 'Downloading…: report (1).pdf',
    'Downloading…: photo.png']);

  await deliver(page, event('finished', 'https://quorvale.app/f/1', 'report.pdf'));
  await deliver(page, event('failed', 'https://quorvale.app/f/1', ''));
  assert.deepEqual(await rows(page), ['Downloaded to Downloads: report.pdf',
    'Download failed. Please try again.: report (1).pdf', 'Downloading…: photo.png']);

  // No pending row of that URL is left: a third end event gets a row of its own.
  await deliver(page, event('failed', 'https://quorvale.app/f/1', ''));
  assert.equal((await rows(page))[3], 'Download failed. Please try again.');
});

test('texts: the event language, then the stored one, then the page language; English for others', async (t) => {
  const cases = [
    ...Object.keys(TEXTS).map((lang) => ({ lang, stored: null, expected: lang })),
    { lang: null, stored: null, expected: 'en' },
    { lang: null, stored: 'pt-BR', expected: 'en' },
    { lang: null, stored: 'fr-CA', expected: 'fr' },
    { lang: '', stored: 'it', expected: 'it' },
    { lang: 'de-AT', stored: 'ru', expected: 'de' },
    { lang: 'constructor', stored: null, expected: 'en' },
  ];
  const view = await openPanel(t, { answers: { reveal_download: { resolve: null } } });
  const { page } = view;
  for (const { lang, stored, expected } of cases) {
    await page.evaluate((s) => (s === null ? localStorage.clear() : localStorage.setItem('quorvale-ui-lang', s)),
      stored);
    const id = `https://quorvale.app/${lang}/${stored}`;
    await deliver(page, event('started', id, 'a.txt', { lang }));
    await deliver(page, event('started', `${id}/x`, 'b.txt', { lang }));
    await deliver(page, event('finished', id, 'a.txt', { lang, reveal: '7' }));
    await deliver(page, event('failed', `${id}/x`, '', { lang }));
    const shown = (await rows(page)).slice(-2);
    const texts = TEXTS[expected];
    assert.deepEqual(shown, [{ button: `${texts[1]}: a.txt · ${texts[3]}`, disabled: false },
      `${texts[2]}: b.txt`], `${lang} / ${stored}`);
  }
});

test('an empty name shows the label alone', async (t) => {
  const view = await openPanel(t);
  await deliver(view.page, event('started', 'u', ''));
  assert.deepEqual(await rows(view.page), ['Downloading…']);
});

test('a finished event without a token shows plain text; with one, the reveal button', async (t) => {
  const view = await openPanel(t);
  const { page } = view;
  await deliver(page, event('finished', 'u1', 'plain.txt'));
  await deliver(page, event('finished', 'u2', 'shown.txt', { reveal: '3' }));
  assert.deepEqual(await rows(page), ['Downloaded to Downloads: plain.txt',
    { button: 'Downloaded to Downloads: shown.txt · Show in folder', disabled: false }]);
  const button = page.locator('section button');
  assert.equal(await button.getAttribute('type'), 'button');

  // A failed reveal enables the button again; a successful one leaves it disabled. (The clock
  // stands still, so the panel's slide never ends: the click is dispatched, not aimed.)
  await button.dispatchEvent('click');
  assert.deepEqual((await view.waitForCalls(2))[1], { command: 'reveal_download', args: { token: '3' } });
  assert.equal(await button.isDisabled(), true);
  await view.settle('reveal_download', 'reject', 'Download no longer available');
  await settled(view.page);
  assert.equal(await button.isDisabled(), false);
  await button.dispatchEvent('click');
  await view.waitForCalls(3);
  await view.settle('reveal_download', 'resolve', null);
  await settled(view.page);
  assert.equal(await button.isDisabled(), true);
});

test('the reveal button is reachable by keyboard and shows a focus ring', async (t) => {
  const view = await openPanel(t);
  const { page } = view;
  await deliver(page, event('finished', 'u', 'a.txt', { reveal: '1' }));
  await page.keyboard.press('Tab');
  const focus = await page.evaluate(() => {
    const style = getComputedStyle(document.activeElement);
    return [document.activeElement.tagName, style.outlineStyle, style.outlineWidth, style.outlineColor];
  });
  assert.deepEqual(focus, ['BUTTON', 'solid', '2px', 'rgb(140, 202, 255)']);
  await page.keyboard.press('Enter');
  assert.deepEqual((await view.waitForCalls(2))[1], { command: 'reveal_download', args: { token: '1' } });
  assert.equal(await page.getAttribute('section', 'aria-live'), 'polite');
});

test('rows stay five seconds after their last change, then slide out; the last one hides the window', async (t) => {
  const view = await openPanel(t);
  const { page } = view;
  await recordSlides(page);
  await deliver(page, event('started', 'a', 'a.txt'));
  await page.clock.runFor(1000);
  await deliver(page, event('started', 'b', 'b.txt'));
  // The new panel slides in; a row added to it does not.
  assert.deepEqual(await slides(page), [['SECTION', 'in', SLIDE_MS, 'ease-out']]);
  await page.clock.runFor(3000);
  await deliver(page, event('finished', 'a', 'a.txt')); // at 4000: a's timer starts again
  await page.clock.runFor(1999);
  assert.equal((await rows(page)).length, 2);
  await page.clock.runFor(1); // at 6000 b leaves: the row alone slides, the panel stays
  assert.deepEqual(await slides(page), [['DIV', 'out', SLIDE_MS, 'ease-out']]);
  await page.clock.runFor(SLIDE_MS);
  assert.deepEqual(await rows(page), ['Downloaded to Downloads: a.txt']);
  await page.clock.runFor(9000 - 6000 - SLIDE_MS - 1);
  assert.deepEqual(await slides(page), []);
  assert.deepEqual(await commands(view), ['downloads_ready']);
  await page.clock.runFor(1); // at 9000 a leaves, the last row: the whole panel slides
  assert.deepEqual(await slides(page), [['SECTION', 'out', SLIDE_MS, 'ease-out']]);
  await page.clock.runFor(SLIDE_MS - 1);
  assert.equal((await rows(page)).length, 1);
  await page.clock.runFor(1);
  assert.equal(await rows(page), null);
  assert.deepEqual(await commands(view), ['downloads_ready', 'hide_downloads']);

  // The next event builds a new panel, which slides in.
  await deliver(page, event('started', 'c', 'c.txt'));
  assert.deepEqual(await rows(page), ['Downloading…: c.txt']);
  assert.deepEqual(await slides(page), [['SECTION', 'in', SLIDE_MS, 'ease-out']]);
});

test('with reduced motion nothing slides and rows vanish at once', async (t) => {
  const view = await openPanel(t, { reducedMotion: 'reduce' });
  const { page } = view;
  await recordSlides(page);
  await deliver(page, event('started', 'a', 'a.txt'));
  await deliver(page, event('started', 'b', 'b.txt'));
  await page.clock.runFor(VISIBLE_FOR_MS - 1);
  assert.equal((await rows(page)).length, 2);
  await page.clock.runFor(1);
  assert.equal(await rows(page), null);
  assert.deepEqual(await commands(view), ['downloads_ready', 'hide_downloads']);
  assert.deepEqual(await slides(page), []);
});

test('an event while the last row slides out joins that panel, which then stays', async (t) => {
  const view = await openPanel(t);
  const { page } = view;
  await deliver(page, event('started', 'a', 'a.txt'));
  await page.clock.runFor(VISIBLE_FOR_MS + 100);
  await deliver(page, event('started', 'b', 'b.txt'));
  await page.clock.runFor(SLIDE_MS);
  assert.deepEqual(await rows(page), ['Downloading…: b.txt']);
  assert.deepEqual(await commands(view), ['downloads_ready']);
});

test('malformed events are ignored', async (t) => {
  const view = await openPanel(t);
  const { page } = view;
  await page.evaluate(() => {
    window.dispatchEvent(new CustomEvent('quorvale-download-status'));
    window.dispatchEvent(new CustomEvent('quorvale-download-status', { detail: 'started' }));
    window.dispatchEvent(new CustomEvent('quorvale-download-status', { detail: { id: 'u', state: 'done' } }));
    window.dispatchEvent(new CustomEvent('quorvale-download-status', { detail: { id: 'u', state: 'toString' } }));
  });
  assert.equal(await rows(page), null);
});

test('failures of downloads_ready and hide_downloads are ignored', async (t) => {
  const view = await openPanel(t, {
    reducedMotion: 'reduce',
    answers: { downloads_ready: { reject: 'no' }, hide_downloads: { reject: 'no' } },
  });
  await deliver(view.page, event('started', 'a', 'a.txt'));
  await view.page.clock.runFor(VISIBLE_FOR_MS);
  await settled(view.page);
  assert.deepEqual(await commands(view), ['downloads_ready', 'hide_downloads']);
});

test('the local panel spans the window from its bottom-right corner', async (t) => {
  const view = await openPanel(t, { reducedMotion: 'reduce' });
  await view.page.setViewportSize({ width: 380, height: 100 });
  await deliver(view.page, event('started', 'a', 'a.txt'));
  const box = await view.page.evaluate(() => {
    const panel = document.querySelector('section');
    const rect = panel.getBoundingClientRect();
    return { right: rect.right, bottom: rect.bottom, width: rect.width, radius: panel.style.borderRadius };
  });
  assert.deepEqual(box, { right: 380, bottom: 100, width: 380, radius: '8px' });
});

// Service mode: the same script included by a page of the service origin, or of another one.
async function openHostPage(t, url, body) {
  // Without motion, so that the panel's place can be measured at once.
  const context = await browser.newContext({ reducedMotion: 'reduce' });
  const page = await context.newPage();
  const problems = [];
  page.on('pageerror', (error) => problems.push(error.message));
  t.after(async () => {
    await context.close();
    assert.deepEqual(problems, []);
  });
  const script = readWithDefaults('ui/download-status.js');
  await context.route('**/*', (route) => {
    const requested = new URL(route.request().url());
    if (requested.pathname === '/download-status.js') {
      return route.fulfill({ contentType: 'text/javascript', body: script });
    }
    if (requested.pathname === '/frame') {
      return route.fulfill({ contentType: 'text/html', body: '<script src="/download-status.js"></script>' });
    }
    return route.fulfill({ contentType: 'text/html', body });
  });
  // A bridge that records every call: service mode must never use it.
  await page.addInitScript(() => {
    window.__calls = [];
    window.QUORVALE_BRIDGE = { core: { invoke: (command) => window.__calls.push(command) && Promise.resolve(null) } };
  });
  await page.clock.install({ time: 0 });
  await page.goto(url);
  return page;
}

test('in a service page the panel floats in the page without native calls', async (t) => {
  const page = await openHostPage(t, 'https://quorvale.app/', '<body><script src="/download-status.js"></script>');
  await deliver(page, event('finished', 'u', 'a.txt', { reveal: '1' }));
  assert.deepEqual(await rows(page), ['Downloaded to Downloads: a.txt']);
  const box = await page.evaluate(() => {
    const panel = document.querySelector('section');
    const rect = panel.getBoundingClientRect();
    return [innerWidth - rect.right, innerHeight - rect.bottom, rect.width, panel.style.borderRadius];
  });
  assert.deepEqual(box, [20, 20, 360 + 26, '12px']);
  await page.clock.runFor(VISIBLE_FOR_MS + SLIDE_MS);
  assert.equal(await rows(page), null);
  assert.deepEqual(await page.evaluate(() => window.__calls), []);
});

test('on another origin or inside a frame the script does nothing', async (t) => {
  const cases = [
    { name: 'another origin', url: 'https://other.example/', body: '<body><script src="/download-status.js"></script>' },
    { name: 'a frame of the service', url: 'https://quorvale.app/', body: '<body><iframe src="/frame"></iframe>' },
  ];
  for (const { name, url, body } of cases) {
    await t.test(name, async (t) => {
      const page = await openHostPage(t, url, body);
      for (const frame of page.frames()) {
        await frame.waitForLoadState();
        await frame.evaluate((d) => window.dispatchEvent(new CustomEvent('quorvale-download-status', { detail: d })),
          event('started', 'u', 'a.txt'));
        assert.equal(await frame.evaluate(() => document.querySelectorAll('section').length), 0, name);
      }
      assert.deepEqual(await page.evaluate(() => window.__calls), []);
    });
  }
});
