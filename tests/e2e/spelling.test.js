'use strict';
// The service's text fields are spell-checked, with suggestions in the context menu.
const test = require('node:test');
const assert = require('node:assert/strict');
const { execFileSync } = require('node:child_process');
const { startBoth, key, until, windowLabelled } = require('./harness');

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// The dictionaries load when a text field first has the focus: in the page itself, or in a frame of
// the page's own that the client's scripts do not reach.
const fields = [
  { title: 'a misspelled word gets a suggestion in the context menu', path: '/spelling',
    field: "document.getElementById('text')", frame: 'null' },
  // Where the context menu lands in a frame is not this test's concern: the dictionaries loading is.
  { title: 'a text field in a srcdoc frame has the dictionaries loaded when it first has the focus',
    path: '/spelling-frame', field: "document.getElementById('editor').contentDocument.getElementById('text')",
    frame: "document.getElementById('editor')" },
];

for (const { title, path, field, frame } of fields) test(title, async (t) => {
  const { client } = await startBoth(t, { driver: true, language: 'en' });
  await client.waitForEvent({ event: 'load-finished', window: 'main', uri: 'https://quorvale.app/' });
  await client.waitForEvent({ event: 'spelling-languages', subject: 'en_US' });
  await client.call('main', `location.assign('${path}'); return null;`);
  await client.waitForEvent({ event: 'load-finished', window: 'main', uri: new RegExp(`^https://quorvale\\.app${path}`) });
  const main = await windowLabelled('main', 10000);
  await until('the text field', async () => (await client.call('main', `return Boolean(${field});`)).value, 10000);
  // Nothing has had the focus yet: no dictionary is loaded.
  assert.equal(client.eventsMatching({ event: 'spelling-loaded' }).length, 0);
  const box = (await client.call('main', `const text = ${field};
    text.focus();
    const frame = ${frame};
    const offset = frame ? frame.getBoundingClientRect() : { left: 0, top: 0 };
    const box = text.getBoundingClientRect();
    return [offset.left + box.left, offset.top + box.top];`)).value;
  await client.waitForEvent({ event: 'spelling-loaded', window: 'main', subject: 'en_US' });
  if (frame !== 'null') return;
  execFileSync('xdotool', ['type', '--delay', '30', 'wrold ']);
  await until('the typed text',
    async () => (await client.call('main', `return ${field}.value;`)).value === 'wrold ', 10000);
  await sleep(500);
  // A right click on the word, then the context menu's first entry: the first suggestion.
  execFileSync('xdotool', ['mousemove', String(Math.round(main.x + box[0] + 12)), String(Math.round(main.y + box[1] + 10)),
    'click', '3']);
  await client.waitForEvent({ event: 'spelling-suggestions', window: 'main', subject: /^[1-9]\d*$/ });
  await sleep(300);
  key('Down');
  key('Return');
  const corrected = await until('the suggestion to replace the word', async () => {
    const { value } = await client.call('main', `return ${field}.value;`);
    return value !== 'wrold ' && value;
  }, 10000);
  assert.equal(corrected, 'world ');
});
