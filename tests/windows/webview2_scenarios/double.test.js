// The WebView2 runtime double's own checks, each on a violation planted by a small host of its own.
'use strict';
const assert = require('node:assert/strict');
const { afterEach, test } = require('node:test');
const { limit, runProbe, stopClients } = require('./harness.js');

// A scenario that failed leaves no client behind.
afterEach(stopClients);

test("the double's checks: each planted violation gives its failure line, a clean host none", limit, () => {
  const cases = [
    ['clean', null],
    ['off_thread', /^FAIL called off the UI thread: get_BrowserVersionString/],
    ['close_in_event', /^FAIL controller 1 closed inside one of its own web view's events$/],
    ['closed_call', /^FAIL called on a closed controller: ICoreWebView2Controller::put_IsVisible/],
    ['not_implemented', /^FAIL not implemented: ICoreWebView2::GoBack$/],
    ['unclosed', /^FAIL controller 1 not closed before exit$/],
    ['unclosed', /^FAIL the environment was not released before exit$/],
    ['released', /^FAIL controller 1 released without being closed$/],
    ['leak', /^FAIL leaked at exit: Environment #\d+ still holds 1 reference\(s\)$/],
    ['string_kept', /^FAIL string never freed \(CoTaskMemFree\): from get_Source \("about:blank"\)$/],
    ['deferral_open', /^FAIL deferral never completed: taken in WebResourceRequested$/],
    // A modal loop inside an event runs the runtime's next work while the event is on the stack.
    ['loop_in_event', /^FAIL re-entered: the runtime's queue ran work while a handler of NavigationStarting was on the stack/],
    ['close_in_completion', /^FAIL controller 1 closed inside a handler of CreateCoreWebView2Controller's completion: Close's nested message loop/],
    // Close dispatches what was posted before it (the probe ends with status 4 otherwise).
    ['close_pumps', null],
  ];
  for (const [mode, expected] of cases) {
    const { status, lines } = runProbe(mode);
    assert.equal(status, 0, mode);
    assert.ok(lines.includes('END checks at exit done'), `${mode}: the checks at exit did not run`);
    const failures = lines.filter((line) => line.startsWith('FAIL '));
    if (expected) assert.ok(failures.some((line) => expected.test(line)), `${mode}: ${JSON.stringify(failures)}`);
    else assert.deepEqual(failures, [], mode);
  }
});
