'use strict';
// The tests' one wait (until.js): what it resolves with, when it gives up, and the mistakes it refuses.
const test = require('node:test');
const assert = require('node:assert/strict');
const { until } = require('./until.js');

test('resolves with the first truthy answer, awaiting an asynchronous check', async () => {
  let asked = 0;
  const answer = await until('the third answer', async () => (++asked === 3 ? { asked } : null), 5000, { everyMs: 1 });
  assert.deepEqual(answer, { asked: 3 });
});

test('a check that returns a promise of a falsy answer is asked again, not taken as an answer', async () => {
  let asked = 0;
  const answer = await until('a later answer', () => Promise.resolve(++asked > 2 && 'ready'), 5000, { everyMs: 1 });
  assert.equal(answer, 'ready');
  assert.equal(asked, 3);
});

test('gives up after its time naming what it waited for; timedOut and between make the error', async () => {
  await assert.rejects(until('the service window', () => false, 30, { everyMs: 5 }), /waiting for the service window/);
  await assert.rejects(until('x', () => false, 30, { everyMs: 5, timedOut: (what) => new Error(`no ${what}`) }), /^Error: no x$/);
  let between = 0;
  await assert.rejects(until('y', () => false, 5000, {
    everyMs: 1,
    between: () => {
      if (++between === 2) throw new Error('the client ended');
    },
  }), /the client ended/);
  assert.equal(between, 2);
});

test('the arguments in another order are refused at once', async () => {
  await assert.rejects(until(() => true, 1000, 'the check first'), TypeError);
  await assert.rejects(until('a promise for a check', Promise.resolve(true)), TypeError);
});
