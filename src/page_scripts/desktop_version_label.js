// Shows the installed client's version in the user's profile, directly before
// the service's own version, in the service's interface language.
(() => {
  'use strict';

  const SERVICE_ORIGIN = '@QUORVALE_SERVICE_ORIGIN@';

  if (location.origin !== SERVICE_ORIGIN || window.top !== window) {
    return;
  }

  const client = window.__QUORVALE_CLIENT__;
  if (!client || client.kind !== 'desktop' || typeof client.version !== 'string' || client.version === '') {
    return;
  }

  const LABELS = {
    en: 'Desktop version',
    de: 'Desktop-Version',
    fr: 'Version de bureau',
    es: 'Versión de escritorio',
    it: 'Versione desktop',
    ru: 'Версия для компьютера',
  };

  function serviceLanguage() {
    const i18n = window.I18n;
    if (i18n && typeof i18n.getLanguage === 'function') {
      try {
        const language = i18n.getLanguage();
        if (language) {
          return String(language);
        }
      } catch {
        // The service's language helper is not ready; the document says enough.
      }
    }
    return document.documentElement?.getAttribute('lang') || 'en';
  }

  function update() {
    const appVersion = document.getElementById('profile-app-version');
    if (!appVersion) {
      return;
    }
    let label = document.getElementById('profile-desktop-version');
    if (!label) {
      label = document.createElement('p');
      label.id = 'profile-desktop-version';
      label.className = 'muted profile-app-version';
      appVersion.before(label);
    }
    const language = serviceLanguage();
    const name = Object.hasOwn(LABELS, language) ? LABELS[language] : LABELS.en;
    const text = `${name} ${client.version}`;
    // The observer below sees this write too; the next run then finds nothing to change.
    if (label.textContent !== text) {
      label.textContent = text;
    }
  }

  update();
  new MutationObserver(update).observe(document, {
    childList: true,
    subtree: true,
    attributes: true,
    attributeFilter: ['lang'],
  });
})();
