'use strict';
// The names docks and task switchers match the client's windows to its desktop file by.
const test = require('node:test');
const assert = require('node:assert/strict');
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { startBoth, windowLabelled } = require('./harness');

const desktopFile = path.resolve(__dirname, '..', '..', 'packaging', 'app.quorvale.desktop.desktop');

test("every window's WM_CLASS is the desktop file's StartupWMClass, the application id", async (t) => {
  const entry = fs.readFileSync(desktopFile, 'utf8');
  const declared = /^StartupWMClass=(.*)$/m.exec(entry);
  assert.ok(declared, 'the desktop file declares StartupWMClass');
  assert.equal(declared[1], 'app.quorvale.desktop');

  const { client } = await startBoth(t, { driver: true });
  await client.waitForEvent({ event: 'load-finished', window: 'main', uri: /^https:\/\/quorvale\.app\// });
  const main = await windowLabelled('main', 20000);
  const wmClass = execFileSync('xprop', ['-id', main.id, 'WM_CLASS'], { encoding: 'utf8' }).trim();
  assert.equal(wmClass, `WM_CLASS(STRING) = "${declared[1]}", "${declared[1]}"`);
});
