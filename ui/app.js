// The start page: picks the language, fills the texts and opens the service at once.
(function () {
  'use strict';

  const translations = window.QUORVALE_TRANSLATIONS;
  const button = document.getElementById('connect');
  const status = document.getElementById('status');

  let language = 'en';
  let texts = translations.en;

  // The bridge exists only inside the client, so every use checks it again.
  function bridgeCore() {
    const bridge = window.QUORVALE_BRIDGE;
    const core = bridge && bridge.core;
    return core && typeof core.invoke === 'function' ? core : null;
  }

  function isSupported(code) {
    return typeof code === 'string' && Object.prototype.hasOwnProperty.call(translations, code);
  }

  function browserLanguage() {
    const tag = navigator.language || 'en';
    const code = tag.replace(/_/g, '-').split('-')[0].toLowerCase();
    return isSupported(code) ? code : 'en';
  }

  // The client loads this page again when its web process has ended. The service window is open by
  // then, and opening the service again would take it back to its start page: the page opens the
  // service by itself once per window (the window's session storage outlives its web process).
  function openedBefore() {
    try {
      const opened = sessionStorage.getItem('quorvale-opened') === 'yes';
      sessionStorage.setItem('quorvale-opened', 'yes');
      return opened;
    } catch {
      return false;
    }
  }

  async function storedLanguage(fallback) {
    const core = bridgeCore();
    if (!core) {
      return fallback;
    }
    try {
      const answer = await core.invoke('launcher_language');
      return isSupported(answer) ? answer : fallback;
    } catch {
      return fallback;
    }
  }

  async function openQuorvale() {
    if (button.disabled) {
      return;
    }
    const core = bridgeCore();
    if (!core) {
      status.textContent = texts.native;
      return;
    }
    button.disabled = true;
    status.textContent = texts.connecting;
    let failed = false;
    try {
      await core.invoke('connect', { language });
      status.textContent = texts.retry;
    } catch {
      status.textContent = texts.error;
      failed = true;
    }
    button.disabled = false;
    // Disabling the button took the focus away; after a failure the window is shown again, and
    // Enter should retry at once.
    if (failed) {
      button.focus();
    }
  }

  // The client says so when a window that an answered connect opened could not be made after all.
  window.addEventListener('quorvale-window-failed', () => {
    status.textContent = texts.error;
    button.disabled = false;
    button.focus();
  });

  async function start() {
    const version = window.QUORVALE_DESKTOP_VERSION;
    document.getElementById('desktop-version').textContent = typeof version === 'string' ? version : '';

    language = await storedLanguage(browserLanguage());
    texts = translations[language] || translations.en;
    document.documentElement.lang = isSupported(language) ? language : 'en';

    for (const key of ['eyebrow', 'intro', 'hint', 'desktop']) {
      document.getElementById(key).textContent = texts[key];
    }
    // The arrow is decoration: screen readers name the button by its text alone.
    const arrow = document.createElement('span');
    arrow.setAttribute('aria-hidden', 'true');
    arrow.textContent = ' →';
    button.replaceChildren(texts.connect, arrow);
    button.addEventListener('click', () => {
      openQuorvale();
    });

    if (!openedBefore()) {
      await openQuorvale();
    }
  }

  start();
})();
