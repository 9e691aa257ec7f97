'use strict';
// The page scripts in the service's real pages.
const test = require('node:test');
const assert = require('node:assert/strict');
const { startBoth } = require('./harness');

test('the service page learns it runs on the desktop, loses its install offers and takes the language', async (t) => {
  const { client } = await startBoth(t, { driver: true, language: 'de' });
  await client.waitForEvent({ event: 'load-finished', window: 'main', uri: /^https:\/\/quorvale\.app\// });
  const reply = await client.call('main', `
    const label = document.getElementById('profile-desktop-version');
    return {
      client: window.__QUORVALE_CLIENT__,
      label: label && label.textContent,
      labelBeforeVersion: Boolean(label && label.nextElementSibling && label.nextElementSibling.id === 'profile-app-version'),
      installControls: document.querySelectorAll('[data-install-quorvale], .auth-install, #install-dialog, ' +
        '#alert-install-line, [data-i18n="install.button"], [data-i18n="install.installedButton"], #link-install-query').length,
      otherHostInstallLink: Boolean(document.getElementById('link-install-other')),
      language: localStorage.getItem('quorvale-ui-lang'),
    };`);
  assert.deepEqual(reply.value, {
    client: { kind: 'desktop', version: '0.5.7' },
    label: 'Desktop-Version 0.5.7',
    labelBeforeVersion: true,
    installControls: 0,
    otherHostInstallLink: true,
    language: 'de',
  });
});
