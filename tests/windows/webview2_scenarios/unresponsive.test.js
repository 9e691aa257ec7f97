// The service page whose renderer stops answering: the runtime reports it again and again, the user
// is offered once to wait or reload, and the offer goes when the reports stop.
'use strict';
const assert = require('node:assert/strict');
const { afterEach, test } = require('node:test');
const { connected, limit, stopClients } = require('./harness.js');

afterEach(stopClients);

// Reports far more often than the runtime's "every few seconds": a client that answered each
// report with a prompt of its own would show dozens.
const every_ms = 200;

test('repeated unresponsive reports bring one offer after a short wait; "Reload" reloads, and the reports stop', limit, async () => {
  const { client, main } = await connected();
  const from = (await client.calls()).length;
  await client.call('renderer_unresponsive', { view: main.view, every_ms });
  // A page is given a few seconds of its own first.
  assert.equal((await client.call('permission_prompt', { wait_ms: 3000 })).text, null, 'offered at once');
  const offer = await client.call('permission_prompt', { answer: 'block', wait_ms: 10000 });
  assert.deepEqual(
    { title: offer.title, text: offer.text, reload: offer.allow, wait: offer.block, owner: offer.owner_view },
    { title: 'Quorvale', text: 'The page is not responding. Wait for it, or reload it?', reload: 'Reload', wait: 'Wait', owner: main.view },
  );
  // "Wait": the reports go on, and no other offer stands behind the one answered.
  assert.equal((await client.call('permission_prompt', { wait_ms: 3000 })).text, null, 'offered again at once');
  assert.ok((await client.calls()).slice(from).filter((c) => c.call === 'unresponsive reported').length > 20);
  assert.ok(!(await client.calls()).slice(from).some((c) => c.call === 'Reload'), 'reloaded on "Wait"');

  // The renderer answers again (the reports stop) and stops answering once more: a new spell.
  await client.call('renderer_responsive', { view: main.view });
  await new Promise((resolve) => setTimeout(resolve, 18000));
  await client.call('renderer_unresponsive', { view: main.view, every_ms });
  await client.call('permission_prompt', { answer: 'allow', wait_ms: 10000 });
  await client.waitForCall('main reloaded', (c) => c.call === 'Reload' && c.view === main.view, from);
  await client.waitForCall('the reports ended', (c) => c.call === 'renderer responsive' && c.view === main.view, from);
  assert.equal((await client.calls()).slice(from).filter((c) => c.call === 'Reload').length, 1);
  assert.equal((await client.call('permission_prompt', { wait_ms: 1000 })).text, null, 'an offer left after the reload');
  await client.call('close_window', { view: main.view });
  assert.equal(await client.finish(), 0);
});

test('reports that stop take the offer away unanswered', limit, async () => {
  const { client, main } = await connected();
  const from = (await client.calls()).length;
  await client.call('renderer_unresponsive', { view: main.view, every_ms });
  await client.call('permission_prompt', { wait_ms: 10000, answer: 'none' });
  await client.call('renderer_responsive', { view: main.view });
  // The runtime says nothing when the renderer is back: the client takes a silence for it.
  await new Promise((resolve) => setTimeout(resolve, 19000));
  assert.equal((await client.call('permission_prompt', { wait_ms: 500 })).text, null, 'the offer stayed');
  assert.ok(!(await client.calls()).slice(from).some((c) => c.call === 'Reload'), 'reloaded unasked');
  await client.call('close_window', { view: main.view });
  assert.equal(await client.finish(), 0);
});
