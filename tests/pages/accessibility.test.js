'use strict';
// An independent accessibility checker (axe-core) over every packed page in headless Chromium,
// in both colour schemes, with the bridge stubbed so that every text is filled in: any violation
// of the WCAG 2 A or AA rules fails. Best-practice rules (landmarks, headings) are not run.

const assert = require('node:assert/strict');
const { after, before, test } = require('node:test');
const axe = require('axe-core');
const { launchChromium, openLocalPage, readWithDefaults } = require('./support');
const { START_PAGE } = require('./texts');

const WCAG_TAGS = ['wcag2a', 'wcag2aa'];
const SCHEMES = ['light', 'dark'];
const LANDMARK_ROLES = ['banner', 'complementary', 'contentinfo', 'form', 'main', 'navigation', 'region', 'search'];

let browser;
before(async () => {
  browser = await launchChromium();
});
after(() => browser.close());

// Runs axe-core in the page (through the driver, which the page's content security policy does not
// govern) and returns its violations as readable lines, with the elements and the reason.
async function violations(page) {
  await page.evaluate(axe.source);
  const result = await page.evaluate((tags) => window.axe.run(document, {
    runOnly: { type: 'tag', values: tags },
    resultTypes: ['violations'],
  }), WCAG_TAGS);
  return result.violations.flatMap((violation) => violation.nodes.map((node) =>
    `${violation.id}: ${node.target.join(' ')}: ${node.failureSummary.replace(/\s+/g, ' ')}`));
}

// Landmark roles in the page as Chromium tells assistive technology.
async function landmarks(page) {
  const session = await page.context().newCDPSession(page);
  try {
    const { nodes } = await session.send('Accessibility.getFullAXTree');
    return nodes.filter((node) => !node.ignored && LANDMARK_ROLES.includes(node.role?.value))
      .map((node) => node.role.value);
  } finally {
    await session.detach();
  }
}

function status(page, detail) {
  return page.evaluate((d) => window.dispatchEvent(new CustomEvent('quorvale-download-status', { detail: d })), detail);
}

// Each page in each of its states that shows other texts or colours.
const PAGES = [
  {
    name: 'start page, connecting',
    file: 'index.html',
    answers: { launcher_language: { resolve: 'en' } },
    async fill(view) {
      await view.waitForCalls(2);
      await view.expectText('#status', START_PAGE.en.connecting);
    },
  },
  {
    name: 'start page, after a failed connect',
    file: 'index.html',
    answers: { launcher_language: { resolve: 'en' } },
    async fill(view) {
      await view.waitForCalls(2);
      await view.settle('connect', 'reject', 'failed');
      await view.expectText('#status', START_PAGE.en.error);
    },
  },
  {
    name: 'update prompt',
    file: 'update.html',
    answers: { update_info: { resolve: { available: '0.6.0', installed: '0.5.7', language: 'en' } } },
    async fill(view) {
      await view.expectText('#title', 'Update available');
    },
  },
  {
    name: 'download status panel',
    file: 'download-status.html',
    answers: { downloads_ready: { resolve: null }, hide_downloads: { resolve: null } },
    async fill(view) {
      await view.waitForCalls(1);
      await status(view.page, { id: 'u1', lang: null, name: 'report.pdf', state: 'started' });
      await status(view.page, { id: 'u2', lang: null, name: 'photo.png', state: 'finished', reveal: '1' });
      await status(view.page, { id: 'u3', lang: null, name: 'notes.txt', state: 'started' });
      await status(view.page, { id: 'u3', lang: null, name: '', state: 'failed' });
      assert.equal(await view.page.locator('section > *').count(), 3);
    },
  },
];

test('no WCAG 2 A or AA violation on any packed page, in either colour scheme', async (t) => {
  for (const { name, file, answers, fill } of PAGES) {
    for (const colorScheme of SCHEMES) {
      await t.test(`${name}, ${colorScheme}`, async (t) => {
        // Without motion, so that nothing is caught half faded in.
        const view = await openLocalPage(t, browser, file, { answers, colorScheme, reducedMotion: 'reduce' });
        await fill(view);
        assert.deepEqual(await violations(view.page), []);
      });
    }
  }
});

test('the download panel adds no landmark, in its own window or inside a service page', async (t) => {
  await t.test('its own window', async (t) => {
    const view = await openLocalPage(t, browser, 'download-status.html', {
      answers: { downloads_ready: { resolve: null } }, reducedMotion: 'reduce',
    });
    await view.waitForCalls(1);
    await status(view.page, { id: 'u', lang: null, name: 'a.txt', state: 'finished', reveal: '1' });
    assert.equal(await view.page.locator('section button').count(), 1);
    assert.deepEqual(await landmarks(view.page), []);
  });

  await t.test('a service page', async (t) => {
    const context = await browser.newContext({ reducedMotion: 'reduce' });
    t.after(() => context.close());
    const page = await context.newPage();
    const script = readWithDefaults('ui/download-status.js');
    await context.route('**/*', (route) => (new URL(route.request().url()).pathname === '/download-status.js'
      ? route.fulfill({ contentType: 'text/javascript', body: script })
      : route.fulfill({ contentType: 'text/html', body: '<!doctype html><html lang="en"><title>Chat</title>' +
        '<main><h1>Chat</h1><p>Messages</p></main><script src="/download-status.js"></script>' })));
    await page.goto('https://quorvale.app/');
    const before = await landmarks(page);
    assert.deepEqual(before, ['main']);
    await status(page, { id: 'u', lang: null, name: 'a.txt', state: 'failed' });
    assert.equal(await page.locator('section').count(), 1);
    assert.deepEqual(await landmarks(page), before);
    assert.deepEqual(await violations(page), []);
  });
});

// In high contrast the browser paints every fill in the system's colours: a button drawn by its
// fill alone would be text floating on the page. Each keeps an edge of the system's colour.
async function edgeless(page, selector) {
  return page.$$eval(selector, (elements) => elements
    .filter((element) => element.getClientRects().length > 0)
    .filter((element) => {
      const style = getComputedStyle(element);
      return style.borderTopStyle === 'none' || parseFloat(style.borderTopWidth) === 0;
    })
    .map((element) => element.id || element.textContent.trim()));
}

test('in forced colours every button of the packed pages and the error page keeps its edge', async (t) => {
  // The download panel's rows are buttons drawn as text, with no fill to lose.
  for (const { name, file, answers, fill } of PAGES.filter((p) => p.file !== 'download-status.html')) {
    await t.test(name, async (t) => {
      const view = await openLocalPage(t, browser, file, { answers, forcedColors: 'active', reducedMotion: 'reduce' });
      await fill(view);
      assert.deepEqual(await edgeless(view.page, 'button'), []);
    });
  }
  await t.test('the error page', async (t) => {
    const fs = require('node:fs');
    const path = require('node:path');
    const html = fs.readFileSync(path.join(__dirname, '..', '..', 'src/shell/load_error.html'), 'utf8')
      .replace(/@[A-Z_]+@/g, (field) => (field === '@ADDRESS@' ? 'https://quorvale.app/' : 'Try again'));
    const context = await browser.newContext({ forcedColors: 'active' });
    t.after(() => context.close());
    const page = await context.newPage();
    await page.setContent(html);
    assert.deepEqual(await edgeless(page, 'a'), []);
  });
});
