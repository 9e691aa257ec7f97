'use strict';
// What the service page scripts cost a busy service page: a large page (5,000 links in its lists,
// a long conversation) on which the service toggles classes on <body> and inserts messages, with
// the scripts and without them, in headless Chromium. Prints the time of each and their ratio.
// The toggled class is one the page's styles do not use (an activity flag, as services set on every
// input), so the page's own cost of a toggle is small and what the scripts add shows.
//
//   node bench/page_scripts.js [ROUNDS]
const { launchChromium } = require('../tests/pages/support');
const { SERVICE_ROOT, serviceScripts } = require('../tests/pages/page_scripts_support');

const rounds = Number(process.argv[2] || 7);
const TOGGLES = 200;
const MESSAGES = 200;

function servicePage() {
  const rooms = Array.from({ length: 4000 }, (_, i) =>
    `<li><a href="/rooms/${i}" class="room" data-i18n="room.open">Room ${i}</a></li>`).join('');
  const people = Array.from({ length: 600 }, (_, i) =>
    `<li><a href="/people/${i}" class="person">Person ${i}</a></li>`).join('');
  const messages = Array.from({ length: 400 }, (_, i) =>
    `<article class="message"><a href="/people/${i % 600}" class="author">Person ${i % 600}</a>` +
    `<p>Message ${i} with a <a href="/rooms/${i % 4000}">room link</a>.</p><time>12:${i % 60}</time></article>`)
    .join('');
  return `<!doctype html><html lang="en"><head><title>Quorvale</title><style>
    body { font: 14px system-ui, sans-serif; display: grid; grid-template-columns: 220px 1fr 180px; margin: 0; }
    .message { padding: 6px 12px; border-bottom: 1px solid #ddd; }
    ul { list-style: none; margin: 0; padding: 0; }
  </style></head><body>
    <nav><ul id="rooms">${rooms}</ul></nav>
    <main id="conversation">${messages}</main>
    <aside><ul id="people">${people}</ul></aside>
  </body></html>`;
}

// Runs in the page: the service's own work, each step followed by the style and layout the
// browser does for it and by the microtasks (the scripts' observers) it queues.
async function busyPage({ toggles, messages }) {
  const conversation = document.getElementById('conversation');
  const started = performance.now();
  for (let i = 0; i < toggles; i++) {
    document.body.classList.toggle('user-active');
    void document.body.offsetHeight;
    await null;
  }
  for (let i = 0; i < messages; i++) {
    const message = document.createElement('article');
    message.className = 'message';
    message.innerHTML = `<a href="/people/${i}" class="author">Person ${i}</a>` +
      `<p>New message ${i}, see <a href="/rooms/${i}">room ${i}</a>.</p><time>13:${i % 60}</time>`;
    conversation.append(message);
    void document.body.offsetHeight;
    await null;
  }
  return performance.now() - started;
}

async function measure(browser, withScripts) {
  const context = await browser.newContext();
  try {
    const page = await context.newPage();
    page.on('crash', () => console.error('page crashed'));
    const html = servicePage();
    await context.route('**/*', (route) => (route.request().url() === SERVICE_ROOT
      ? route.fulfill({ contentType: 'text/html; charset=utf-8', body: html })
      : route.fulfill({ status: 404, body: '' })));
    if (withScripts) {
      for (const content of serviceScripts('en')) await page.addInitScript({ content });
    }
    await page.goto(SERVICE_ROOT);
    return await page.evaluate(busyPage, { toggles: TOGGLES, messages: MESSAGES });
  } finally {
    await context.close();
  }
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const spread = (values) => [Math.min(...values), median(values), Math.max(...values)]
  .map((v) => v.toFixed(1)).join(' / ');

async function main() {
  const browser = await launchChromium();
  try {
    await measure(browser, true); // warm-up
    const times = { without: [], with: [] };
    for (let round = 0; round < rounds; round++) {
      const order = round % 2 ? [false, true] : [true, false];
      for (const withScripts of order) times[withScripts ? 'with' : 'without'].push(await measure(browser, withScripts));
    }
    console.log(`${TOGGLES} class toggles on <body> and ${MESSAGES} messages inserted, page with 5,000 links; ` +
      `${rounds} rounds, min / median / max`);
    console.log(`without the page scripts: ${spread(times.without)} ms`);
    console.log(`with the page scripts:    ${spread(times.with)} ms`);
    console.log(`page script cost ratio ${(median(times.with) / median(times.without)).toFixed(2)}`);
  } finally {
    await browser.close();
  }
}

main().catch((error) => {
  console.error(error.stack || String(error));
  process.exit(1);
});
