'use strict';
// Opens pages with the service page scripts added the way the client registers them with the
// service window: in registration order, at document creation, before the page's own scripts.
// Pages are served from the test itself, on the real service origin or any other one, under a
// paused fake clock installed before the first document.

const assert = require('node:assert/strict');
const { readWithDefaults } = require('./support');

const SERVICE_ROOT = 'https://quorvale.app/';
const SEED_TOKEN = '"@QUORVALE_SEED_LANGUAGE@"';

const SCRIPTS = [
  'client_description.js',
  'install_controls.js',
  'desktop_version_label.js',
  'translation_limits.js',
  'music_playlists.js',
];

// The seed script as the client builds it: the quoted token becomes the code as a JSON string.
function seedScript(language) {
  return readWithDefaults('src/page_scripts/language_seed.js', (text) => {
    assert.equal(text.split(SEED_TOKEN).length, 2, 'the seed token appears exactly once');
    return text.replace(SEED_TOKEN, JSON.stringify(language));
  });
}

function serviceScripts(seedLanguage) {
  const texts = SCRIPTS.map((name) => readWithDefaults(`src/page_scripts/${name}`));
  if (seedLanguage !== undefined) {
    texts.push(seedScript(seedLanguage));
  }
  return texts;
}

// Options: pages (full URL -> HTML; every other request gets a 404), url (the address opened,
// default the service root), seed (a language code: the seed script is added), storage
// (localStorage entries of the service origin), beforeScripts (a function run in every document
// before the page scripts). Uncaught page errors fail the test.
async function openServicePage(t, browser, options) {
  const { pages, url = SERVICE_ROOT, seed, storage, beforeScripts } = options;
  const storageState = storage && {
    cookies: [],
    origins: [{
      origin: new URL(SERVICE_ROOT).origin,
      localStorage: Object.entries(storage).map(([name, value]) => ({ name, value })),
    }],
  };
  const context = await browser.newContext(storageState ? { storageState } : {});
  const page = await context.newPage();
  const problems = [];
  page.on('pageerror', (error) => problems.push(error.message));
  t.after(async () => {
    await context.close();
    assert.deepEqual(problems, [], 'uncaught page errors');
  });
  await context.route('**/*', (route) => {
    const body = pages[route.request().url()];
    return body === undefined
      ? route.fulfill({ status: 404, body: '' })
      : route.fulfill({ contentType: 'text/html; charset=utf-8', body });
  });
  // Time stands still until the test moves it.
  await page.clock.install({ time: 0 });
  await page.clock.pauseAt(1000);
  if (beforeScripts) {
    await page.addInitScript(beforeScripts);
  }
  for (const content of serviceScripts(seed)) {
    await page.addInitScript({ content });
  }
  await page.goto(url);
  return page;
}

module.exports = { SERVICE_ROOT, openServicePage, serviceScripts };
