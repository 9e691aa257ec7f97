'use strict';
// The error page's countdown to the client's next attempt, in Chromium (the Windows web view's
// engine) under the policy the Windows shell serves the page with: only this script may run.
const test = require('node:test');
const assert = require('node:assert/strict');
const crypto = require('node:crypto');
const fs = require('node:fs');
const path = require('node:path');
const { launchChromium } = require('./support');

const script = fs.readFileSync(path.join(__dirname, '..', '..', 'src/shell/error_countdown.js'), 'utf8');
const hash = crypto.createHash('sha256').update(script).digest('base64');
const policy = `default-src 'none'; style-src 'unsafe-inline'; script-src 'sha256-${hash}'`;

function page(seconds) {
  return `<!doctype html><html lang="en"><head><meta charset="utf-8"></head><body><a id="retry" href="https://quorvale.app/">Try again</a>
<p id="next-attempt" role="status" data-seconds="${seconds}" data-later="Trying again by itself in {time}"
 data-now="Trying again…">Trying again by itself in 9:99</p>
<script>${script}</script></body></html>`;
}

test('the countdown shows minutes and seconds to the attempt and then that it is made', async (t) => {
  const browser = await launchChromium();
  t.after(() => browser.close());
  const tab = await browser.newPage();
  const errors = [];
  tab.on('console', (message) => message.type() === 'error' && errors.push(message.text()));
  await tab.clock.install();
  await tab.route('https://quorvale.localhost/load-error', (route) => route.fulfill({
    status: 200, contentType: 'text/html', headers: { 'Content-Security-Policy': policy }, body: page(62),
  }));
  await tab.goto('https://quorvale.localhost/load-error');
  const shown = () => tab.textContent('#next-attempt');
  assert.equal(await shown(), 'Trying again by itself in 1:02');
  await tab.clock.runFor(1000);
  assert.equal(await shown(), 'Trying again by itself in 1:01');
  await tab.clock.runFor(2000);
  assert.equal(await shown(), 'Trying again by itself in 0:59');
  await tab.clock.runFor(50000);
  assert.equal(await shown(), 'Trying again by itself in 0:09');
  await tab.clock.runFor(9000);
  assert.equal(await shown(), 'Trying again…');
  assert.deepEqual(errors, [], 'the policy let the script run');
});

test('a wait the script cannot read leaves the line as the client wrote it', async (t) => {
  const browser = await launchChromium();
  t.after(() => browser.close());
  const tab = await browser.newPage();
  await tab.setContent(page('soon'));
  assert.equal(await tab.textContent('#next-attempt'), 'Trying again by itself in 9:99');
});
