'use strict';
// The translation time limits page script in headless Chromium, on the fake clock.

const assert = require('node:assert/strict');
const { after, before, test } = require('node:test');
const { launchChromium } = require('./support');
const { SERVICE_ROOT, openServicePage } = require('./page_scripts_support');

let browser;
before(async () => {
  browser = await launchChromium();
});
after(() => browser.close());

// Stand-ins for the service's functions. Every call is held until the test settles it; a
// request also ends when its abort signal aborts, with the signal's reason, as fetch does.
const SERVICE_PAGE = `<!doctype html><html><head><meta charset="utf-8"></head><body><script>
  window.held = {};
  function hold(name, args) {
    return new Promise((resolve, reject) => { held[name] = { args, resolve, reject }; });
  }
  window.detectSourceLanguage = (...args) => hold('detect', args);
  window.translateOnDevice = (...args) => hold('onDevice', args);
  window.calls = [];
  window.api = function (path, options) {
    const signal = options && options.signal;
    const call = { path, options, signal, abortedAtCall: Boolean(signal && signal.aborted) };
    calls.push(call);
    return new Promise((resolve, reject) => {
      call.resolve = resolve;
      if (signal && signal.aborted) {
        reject(signal.reason);
      } else if (signal) {
        signal.addEventListener('abort', () => reject(signal.reason));
      }
    });
  };
  window.messagePlainText = (message) => message.text;
  window.translationSourceText = (message) => 'source:' + message.text;
  window.t = (key) => ({ 'translate.failed': 'Traduzione non riuscita' })[key] ?? key;

  // Records how a promise settles, for the test to read later.
  window.outcomes = {};
  window.watch = (name, promise) => {
    outcomes[name] = { state: 'pending' };
    promise.then(
      (value) => { outcomes[name] = { state: 'fulfilled', value }; },
      (reason) => { outcomes[name] = { state: 'rejected', reason: reason instanceof Error ? reason.message : reason }; },
    );
  };
</script></body></html>`;

function openTranslationPage(t, body = SERVICE_PAGE) {
  return openServicePage(t, browser, { pages: { [SERVICE_ROOT]: body } });
}

const outcome = (page, name) => page.evaluate((key) => window.outcomes[key], name);
const lastCall = (page) => page.evaluate(() => {
  const { path, signal, abortedAtCall } = window.calls.at(-1);
  const reason = signal.reason instanceof DOMException ? signal.reason.name : signal.reason;
  return { path, abortedAtCall, aborted: signal.aborted, reason };
});

test('operations that hang end with their fallback exactly at their limit', async (t) => {
  const TEXT = 'Traduzione non riuscita';
  const cases = [
    { name: 'language detection', limit: 2500, start: () => window.watch('op', window.detectSourceLanguage('ciao')),
      expected: { state: 'fulfilled', value: 'auto' } },
    { name: 'on-device translation', limit: 5000, start: () => window.watch('op', window.translateOnDevice('ciao', 'en')),
      expected: { state: 'fulfilled', value: null } },
    { name: 'translation request', limit: 20000, expected: { state: 'rejected', reason: TEXT } },
    { name: 'translation request without a text function', limit: 20000, text: 'none',
      expected: { state: 'rejected', reason: 'Translation failed' } },
    { name: 'translation request whose text function knows no text', limit: 20000, text: 'key',
      expected: { state: 'rejected', reason: 'Translation failed' } },
    { name: 'translation request whose text function fails', limit: 20000, text: 'throws',
      expected: { state: 'rejected', reason: 'Translation failed' } },
  ];
  const page = await openTranslationPage(t);
  for (const { name, limit, start, text, expected } of cases) {
    await page.evaluate((variant) => {
      const variants = {
        none: undefined,
        key: (key) => key,
        throws: () => { throw new Error('texts not loaded'); },
      };
      if (variant) {
        window.t = variants[variant];
      }
    }, text);
    await page.evaluate(start ?? (() => window.watch('op', window.api('/api/translate', { method: 'POST', body: '{}' }))));
    await page.clock.runFor(limit - 1);
    assert.deepEqual(await outcome(page, 'op'), { state: 'pending' }, `${name}: before the limit`);
    await page.clock.runFor(1);
    assert.deepEqual(await outcome(page, 'op'), expected, name);
    if (!start) {
      assert.deepEqual(await lastCall(page), {
        path: '/api/translate', abortedAtCall: false, aborted: true, reason: 'AbortError',
      }, `${name}: the request is aborted`);
    }
  }
});

test('an answer within the limit wins and stops the limit', async (t) => {
  const page = await openTranslationPage(t);
  await page.evaluate(() => {
    window.watch('detect', window.detectSourceLanguage('ciao', { hint: 'it' }));
    window.watch('onDevice', window.translateOnDevice('ciao'));
    window.watch('request', window.api('/api/translate', { body: 'ciao' }));
  });
  await page.clock.runFor(1000);
  await page.evaluate(() => {
    window.held.detect.resolve('it');
    window.held.onDevice.reject(new Error('model missing'));
    window.calls.at(-1).resolve({ text: 'hello' });
  });
  await page.clock.runFor(30000);
  assert.deepEqual(await page.evaluate(() => window.held.detect.args), ['ciao', { hint: 'it' }]);
  assert.deepEqual(await page.evaluate(() => window.outcomes), {
    detect: { state: 'fulfilled', value: 'it' },
    onDevice: { state: 'rejected', reason: 'model missing' },
    request: { state: 'fulfilled', value: { text: 'hello' } },
  });
  assert.deepEqual(await lastCall(page), {
    path: '/api/translate', abortedAtCall: false, aborted: false, reason: undefined,
  }, 'no abort after the answer');
});

test('the caller’s abort reaches the request with the caller’s reason', async (t) => {
  const page = await openTranslationPage(t);

  await page.evaluate(() => {
    window.caller = new AbortController();
    window.callerOptions = { body: 'ciao', signal: window.caller.signal };
    window.watch('request', window.api('/api/translate', window.callerOptions));
  });
  await page.clock.runFor(100);
  assert.deepEqual(await page.evaluate(() => {
    const { options } = window.calls.at(-1);
    return { body: options.body, ownSignal: options.signal !== window.caller.signal, callerOptionsKept: window.callerOptions.signal === window.caller.signal };
  }), { body: 'ciao', ownSignal: true, callerOptionsKept: true });
  await page.evaluate(() => window.caller.abort('conversation closed'));
  assert.deepEqual(await outcome(page, 'request'), { state: 'rejected', reason: 'conversation closed' });
  assert.deepEqual(await lastCall(page), {
    path: '/api/translate', abortedAtCall: false, aborted: true, reason: 'conversation closed',
  });

  await page.evaluate(() => {
    const early = new AbortController();
    early.abort('already gone');
    window.watch('early', window.api('/api/translate', { signal: early.signal }));
  });
  assert.deepEqual(await lastCall(page), {
    path: '/api/translate', abortedAtCall: true, aborted: true, reason: 'already gone',
  });
  assert.deepEqual(await outcome(page, 'early'), { state: 'rejected', reason: 'already gone' });
});

test('once the request has settled the caller’s signal no longer reaches it', async (t) => {
  const page = await openTranslationPage(t);
  for (const ending of ['answer', 'limit']) {
    // Counts the abort listeners on the caller's signal: after the limit the request's own signal
    // has aborted already and ignores a later abort, so only the listener shows the link.
    await page.evaluate(() => {
      window.caller = new AbortController();
      const { signal } = window.caller;
      window.callerListeners = 0;
      const add = signal.addEventListener.bind(signal);
      const remove = signal.removeEventListener.bind(signal);
      signal.addEventListener = (type, listener, options) => {
        window.callerListeners += type === 'abort' ? 1 : 0;
        add(type, listener, options);
      };
      signal.removeEventListener = (type, listener, options) => {
        window.callerListeners -= type === 'abort' ? 1 : 0;
        remove(type, listener, options);
      };
      window.watch('request', window.api('/api/translate', { signal }));
    });
    assert.equal(await page.evaluate(() => window.callerListeners), 1, `${ending}: linked while it runs`);
    if (ending === 'answer') {
      await page.evaluate(() => window.calls.at(-1).resolve({ text: 'hello' }));
    } else {
      await page.clock.runFor(20000);
    }
    assert.notDeepEqual(await outcome(page, 'request'), { state: 'pending' }, ending);
    assert.equal(await page.evaluate(() => window.callerListeners), 0, `${ending}: no listener left`);
    await page.evaluate(() => window.caller.abort('too late'));
    const { reason } = await lastCall(page);
    assert.notEqual(reason, 'too late', ending);
  }
});

test('requests other than translations pass through untouched', async (t) => {
  const page = await openTranslationPage(t);
  for (const path of ['/api/me', '/api/translations', '/api/conversations/3/messages?limit=200']) {
    const result = await page.evaluate((requested) => {
      const options = { method: 'GET', signal: new AbortController().signal };
      window.watch('request', window.api(requested, options));
      return window.calls.at(-1).options === options;
    }, path);
    assert.equal(result, true, `${path}: the same options`);
    await page.clock.runFor(60000);
    assert.deepEqual(await outcome(page, 'request'), { state: 'pending' }, `${path}: no limit`);
  }
});

test('a file message is translated by its caption, never by its file name', async (t) => {
  const cases = [
    [{ kind: 'text', text: 'ciao' }, 'source:ciao'],
    [{ kind: 'audio', mediaName: 'song.mp3', text: 'song.mp3' }, 'source:song.mp3'],
    [{ kind: 'file', communityText: '', mediaName: 'a.pdf', text: 'a.pdf' }, 'source:a.pdf'],
    [{ kind: 'file', mediaName: 'report.pdf', text: ' report.pdf ' }, ''],
    [{ kind: 'file', mediaName: ' report.pdf ', text: 'report.pdf' }, ''],
    [{ kind: 'file', mediaName: 'report.pdf', text: ' \n ' }, ''],
    [{ kind: 'file', mediaName: 'report.pdf', text: 'file' }, ''],
    [{ kind: 'file', mediaName: 'report.pdf', text: null }, ''],
    [{ kind: 'file', mediaName: 'report.pdf', text: '  Numbers for Q3 \n' }, 'Numbers for Q3'],
  ];
  const page = await openTranslationPage(t);
  const results = await page.evaluate((messages) => messages.map((message) => window.translationSourceText(message)),
    cases.map(([message]) => message));
  assert.deepEqual(results, cases.map(([, expected]) => expected));
});

test('missing service functions stay missing or unwrapped', async (t) => {
  const page = await openTranslationPage(t, `<!doctype html><html><body><script>
    window.sourceText = () => 'source';
    window.translationSourceText = window.sourceText;
  </script></body></html>`);
  assert.deepEqual(await page.evaluate(() => ({
    sourceTextKept: window.translationSourceText === window.sourceText,
    present: ['detectSourceLanguage', 'translateOnDevice', 'api'].filter((name) => name in window),
  })), { sourceTextKept: true, present: [] });
});
