'use strict';
// Shared helpers for the page tests: repository files with their build-time values filled in,
// the headless browser, and the client's packed pages served under their content security policy
// with a recording stand-in for the native bridge.

const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { chromium } = require('playwright-core');

const REPO_ROOT = path.resolve(__dirname, '..', '..');

// The values a production build writes into page files and page scripts.
const BUILD_VALUES = {
  '@QUORVALE_VERSION@': '0.5.7',
  '@QUORVALE_SERVICE_HOST@': 'quorvale.app',
  '@QUORVALE_SERVICE_ORIGIN@': 'https://quorvale.app',
  '@QUORVALE_LOCAL_SCHEME@': 'quorvale',
};

// `prepare`, when given, edits the file's text first (for values that the client itself writes
// into a page script at run time).
function readWithDefaults(relativePath, prepare = (text) => text) {
  const text = prepare(fs.readFileSync(path.join(REPO_ROOT, relativePath), 'utf8'));
  return text.replace(/@QUORVALE_[A-Z_]+@/g, (name) => {
    if (!(name in BUILD_VALUES)) {
      throw new Error(`${relativePath}: unknown build placeholder ${name}`);
    }
    return BUILD_VALUES[name];
  });
}

function launchChromium() {
  return chromium.launch({
    executablePath: '/usr/bin/chromium',
    args: [
      '--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync',
    ],
  });
}

// The client's own scheme is not routable in Chromium; this origin stands in for it.
const LOCAL_ORIGIN = 'https://quorvale.localhost';

// The packed pages' policy exactly as the client sends it, written by the build (the
// quorvale_page_policy tool): a page that needs more than the client allows fails here too.
// QUORVALE_BUILD_DIR names the build folder (default: build).
function readPagePolicy() {
  const buildDir = path.resolve(REPO_ROOT, process.env.QUORVALE_BUILD_DIR || 'build');
  const file = path.join(buildDir, 'page-policy.txt');
  if (!fs.existsSync(file)) {
    throw new Error(`${file} is missing: build first (scripts/build ${path.relative(REPO_ROOT, buildDir)}), ` +
      'or name the build folder in QUORVALE_BUILD_DIR');
  }
  const policy = fs.readFileSync(file, 'utf8').trim();
  assert.match(policy, /^default-src 'self';/, `${file} does not hold a content security policy`);
  return policy;
}

let pagePolicy;

const CONTENT_TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.png': 'image/png',
};

async function serveUi(route, overrides) {
  const name = new URL(route.request().url()).pathname.slice(1) || 'index.html';
  const type = CONTENT_TYPES[path.extname(name)];
  const file = path.join(REPO_ROOT, 'ui', name);
  if (name in overrides) {
    return route.fulfill({ contentType: type, body: overrides[name] });
  }
  if (!type || !fs.existsSync(file)) {
    return route.fulfill({ status: 404, body: '' });
  }
  const body = name.endsWith('.png') ? fs.readFileSync(file) : readWithDefaults(`ui/${name}`);
  pagePolicy ??= readPagePolicy();
  const headers = name.endsWith('.html') ? { 'Content-Security-Policy': pagePolicy } : {};
  return route.fulfill({ contentType: type, headers, body });
}

// Runs in the page before its own scripts. `answers` maps a command to { resolve: value } or
// { reject: value }; calls of other commands stay pending until the test settles them.
function installBridge({ answers, rawBridge, language }) {
  if (language !== undefined) {
    Object.defineProperty(Navigator.prototype, 'language', { get: () => language });
  }
  if (rawBridge !== undefined) {
    window.QUORVALE_BRIDGE = rawBridge;
    return;
  }
  if (answers === undefined) {
    return;
  }
  const calls = [];
  const pending = [];
  window.__bridge = {
    calls,
    settle(command, outcome, value) {
      const index = pending.findIndex((call) => call.command === command);
      if (index < 0) {
        throw new Error(`no pending ${command} call`);
      }
      pending.splice(index, 1)[0][outcome](value);
    },
  };
  window.QUORVALE_BRIDGE = {
    core: {
      invoke(command, args) {
        calls.push(arguments.length > 1 ? { command, args: structuredClone(args) } : { command });
        const answer = answers[command];
        if (answer && 'resolve' in answer) {
          return Promise.resolve(answer.resolve);
        }
        if (answer && 'reject' in answer) {
          return Promise.reject(answer.reject);
        }
        return new Promise((resolve, reject) => pending.push({ command, resolve, reject }));
      },
    },
  };
}

// Opens a packed page in a fresh context that is closed after the test `t`. Options:
// locale (an underscore form is given to the page as written), colorScheme, answers (a stub
// bridge, see installBridge; none when left out), rawBridge (any other value for the bridge
// global), overrides (file name -> body served instead of the packed file), reducedMotion
// ('reduce' or 'no-preference'), clock (a paused fake clock is installed before the page loads).
// Uncaught page errors and policy violations fail the test.
async function openLocalPage(t, browser, file, options = {}) {
  const { locale = 'en-US', colorScheme = 'light', answers, rawBridge, overrides = {} } = options;
  const { reducedMotion = 'no-preference', clock = false, forcedColors = 'none' } = options;
  const context = await browser.newContext({ locale: locale.replace(/_/g, '-'), colorScheme, reducedMotion, forcedColors });
  const page = await context.newPage();
  const problems = [];
  page.on('pageerror', (error) => problems.push(error.message));
  page.on('console', (message) => {
    if (message.type() === 'error' && message.text().includes('Content Security Policy')) {
      problems.push(message.text());
    }
  });
  t.after(async () => {
    await context.close();
    assert.deepEqual(problems, [], 'page errors or policy violations');
  });
  await page.route(`${LOCAL_ORIGIN}/**`, (route) => serveUi(route, overrides));
  const language = locale.includes('_') ? locale : undefined;
  await page.addInitScript(installBridge, { answers, rawBridge, language });
  if (clock) {
    await page.clock.install({ time: 0 });
    await page.clock.pauseAt(1000);
  }
  await page.goto(`${LOCAL_ORIGIN}/${file}`);
  return new PageView(page, problems);
}

class PageView {
  constructor(page, problems) {
    this.page = page;
    this.problems = problems;
  }

  text(selector) {
    return this.page.locator(selector).textContent();
  }

  // Waits briefly for the text, then asserts it, so a mismatch reports the text actually shown.
  async expectText(selector, expected) {
    await this.page
      .waitForFunction(([s, e]) => document.querySelector(s)?.textContent === e, [selector, expected], {
        timeout: 5000,
      })
      .catch(() => {});
    assert.equal(await this.text(selector), expected, selector);
  }

  calls() {
    return this.page.evaluate(() => window.__bridge.calls);
  }

  async waitForCalls(count) {
    await this.page
      .waitForFunction((n) => window.__bridge.calls.length >= n, count, { timeout: 5000 })
      .catch(() => {});
    const calls = await this.calls();
    assert.ok(calls.length >= count, `expected ${count} bridge calls, got ${JSON.stringify(calls)}`);
    return calls;
  }

  settle(command, outcome, value = null) {
    return this.page.evaluate(([c, o, v]) => window.__bridge.settle(c, o, v), [command, outcome, value]);
  }

  // What assistive technology is told: the page's accessibility tree as Chromium builds it, as
  // a list of { role, name, description } for the nodes it does not ignore.
  async accessibleNodes() {
    const session = await this.page.context().newCDPSession(this.page);
    try {
      const { nodes } = await session.send('Accessibility.getFullAXTree');
      return nodes.filter((node) => !node.ignored).map((node) => ({
        role: node.role?.value,
        name: node.name?.value ?? '',
        description: node.description?.value ?? '',
      }));
    } finally {
      await session.detach();
    }
  }

  // The focused element's id and how its focus ring is drawn.
  focusRing() {
    return this.page.evaluate(() => {
      const element = document.activeElement;
      const style = getComputedStyle(element);
      return {
        id: element.id,
        focusVisible: element.matches(':focus-visible'),
        outline: `${style.outlineStyle} ${style.outlineWidth} ${style.outlineColor}`,
        offset: style.outlineOffset,
        background: [document.body, document.documentElement].map((e) => getComputedStyle(e).backgroundColor)
          .find((colour) => colour !== 'rgba(0, 0, 0, 0)'),
      };
    });
  }

  // Lets every promise reaction that is already due run before the test looks again.
  idle() {
    return this.page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 0)));
  }
}

module.exports = { readWithDefaults, launchChromium, openLocalPage, LOCAL_ORIGIN };
