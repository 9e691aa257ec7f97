'use strict';
// The service's text fields are spell-checked, with suggestions in the context menu.
const test = require('node:test');
const assert = require('node:assert/strict');
const { execFileSync } = require('node:child_process');
const { startBoth, visibleWindows, key, waitUntil } = require('./harness');

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

test('a misspelled word gets a suggestion in the context menu', async (t) => {
  const { client } = await startBoth(t, { driver: true, language: 'en' });
  await client.waitForEvent({ event: 'load-finished', window: 'main', uri: 'https://quorvale.app/' });
  await client.waitForEvent({ event: 'spelling-languages', subject: 'en_US' });
  await client.call('main', "location.assign('/spelling'); return null;");
  await client.waitForEvent({ event: 'load-finished', window: 'main', uri: /^https:\/\/quorvale\.app\/spelling/ });
  const main = await waitUntil(() => visibleWindows().find((w) => w.width === 1180), 10000, 'the service window');
  const box = (await client.call('main', `const text = document.getElementById('text');
    text.focus();
    const box = text.getBoundingClientRect();
    return [box.left, box.top];`)).value;
  execFileSync('xdotool', ['type', '--delay', '30', 'wrold ']);
  await waitUntil(async () => (await client.call('main', "return document.getElementById('text').value;")).value === 'wrold ',
    10000, 'the typed text');
  await sleep(500);
  // A right click on the word, then the context menu's first entry: the first suggestion.
  execFileSync('xdotool', ['mousemove', String(Math.round(main.x + box[0] + 12)), String(Math.round(main.y + box[1] + 10)),
    'click', '3']);
  await client.waitForEvent({ event: 'spelling-suggestions', window: 'main', subject: /^[1-9]\d*$/ });
  await sleep(300);
  key('Down');
  key('Return');
  const corrected = await waitUntil(async () => {
    const { value } = await client.call('main', "return document.getElementById('text').value;");
    return value !== 'wrold ' && value;
  }, 10000, 'the suggestion to replace the word');
  assert.equal(corrected, 'world ');
});
