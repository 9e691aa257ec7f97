// The download status panel: a row per download for five seconds after its last change, with a
// "Show in folder" action for finished files. In the client's downloads window (local mode) it
// talks to the native side; included by a page of the service (service mode) it only shows the
// panel in that page. Anywhere else, and inside frames, it does nothing.
(function () {
  'use strict';

  const SERVICE_ORIGIN = '@QUORVALE_SERVICE_ORIGIN@';
  const LOCAL_SCHEME = '@QUORVALE_LOCAL_SCHEME@';
  const LOCAL_ORIGINS = [
    `${LOCAL_SCHEME}://localhost`,
    `http://${LOCAL_SCHEME}.localhost`,
    `https://${LOCAL_SCHEME}.localhost`,
  ];
  const STATUS_EVENT = 'quorvale-download-status';
  const LANGUAGE_KEY = 'quorvale-ui-lang';
  const STATES = ['started', 'finished', 'failed'];
  const VISIBLE_FOR_MS = 5000;
  const SLIDE_MS = 220;

  // Per language: the labels of the three states, then the reveal action.
  const TEXTS = {
    en: ['Downloading…', 'Downloaded to Downloads', 'Download failed. Please try again.', 'Show in folder'],
    de: [
      'Wird heruntergeladen…',
      'Im Ordner Downloads gespeichert',
      'Download fehlgeschlagen. Bitte erneut versuchen.',
      'Im Ordner anzeigen',
    ],
    fr: [
      'Téléchargement en cours…',
      'Enregistré dans Téléchargements',
      'Échec du téléchargement. Réessayez.',
      'Afficher dans le dossier',
    ],
    es: ['Descargando…', 'Guardado en Descargas', 'Error de descarga. Inténtalo de nuevo.', 'Mostrar en la carpeta'],
    it: ['Download in corso…', 'Salvato in Download', 'Download non riuscito. Riprova.', 'Mostra nella cartella'],
    ru: ['Скачивание…', 'Сохранено в папке загрузок', 'Не удалось скачать. Повторите попытку.', 'Показать в папке'],
  };

  const PANEL_STYLE = {
    position: 'fixed',
    bottom: '20px',
    right: '20px',
    zIndex: '2147483647',
    width: 'min(360px, calc(100vw - 40px))',
    maxHeight: '45vh',
    overflow: 'auto',
    background: '#172433',
    color: '#fff',
    border: '1px solid #8aa0b5',
    borderRadius: '12px',
    padding: '12px',
    boxShadow: '0 4px 24px #0006',
    font: '14px/1.5 system-ui',
  };
  // The padding and border on both sides (26 px): the panel spans the whole window.
  const LOCAL_PANEL_STYLE = {
    bottom: '0',
    right: '0',
    width: 'calc(100% - 26px)',
    maxHeight: 'calc(100vh - 26px)',
    borderRadius: '8px',
  };
  const ROW_STYLE = { padding: '8px', overflowWrap: 'anywhere' };
  const BUTTON_STYLE = {
    display: 'block',
    width: '100%',
    textAlign: 'left',
    border: '0',
    background: 'transparent',
    color: 'inherit',
    font: 'inherit',
    cursor: 'pointer',
    padding: '0',
  };

  let topLevel;
  try {
    topLevel = window.top === window;
  } catch {
    topLevel = false;
  }
  const local = LOCAL_ORIGINS.includes(location.origin);
  if (!topLevel || (!local && location.origin !== SERVICE_ORIGIN)) {
    return;
  }

  let panel = null;
  // Items of "started" rows still waiting for their end event, oldest first.
  const pending = [];

  function callNative(command, args) {
    try {
      const core = window.QUORVALE_BRIDGE && window.QUORVALE_BRIDGE.core;
      return Promise.resolve(args === undefined ? core.invoke(command) : core.invoke(command, args));
    } catch (error) {
      return Promise.reject(error);
    }
  }

  function present(value) {
    return typeof value === 'string' && value !== '';
  }

  function storedLanguage() {
    try {
      return window.localStorage.getItem(LANGUAGE_KEY);
    } catch {
      return null;
    }
  }

  function textsFor(detail) {
    const tag = [detail.lang, storedLanguage(), document.documentElement.lang].find(present) || 'en';
    const code = tag.split('-')[0];
    return Object.prototype.hasOwnProperty.call(TEXTS, code) ? TEXTS[code] : TEXTS.en;
  }

  function reducedMotion() {
    return window.matchMedia('(prefers-reduced-motion: reduce)').matches;
  }

  function slide(element, direction) {
    if (reducedMotion() || typeof element.animate !== 'function') {
      return;
    }
    const hidden = { transform: 'translateY(calc(100% + 40px))', opacity: 0 };
    const shown = { transform: 'translateY(0)', opacity: 1 };
    element.animate(direction === 'in' ? [hidden, shown] : [shown, hidden], { duration: SLIDE_MS, easing: 'ease-out' });
  }

  function currentPanel() {
    return panel && panel.isConnected ? panel : null;
  }

  function createPanel() {
    const section = document.createElement('section');
    Object.assign(section.style, PANEL_STYLE, local ? LOCAL_PANEL_STYLE : {});
    section.setAttribute('aria-live', 'polite');
    return section;
  }

  function newItem(detail) {
    const row = document.createElement('div');
    Object.assign(row.style, ROW_STYLE);
    const status = document.createElement('span');
    row.append(status);
    return { id: detail.id, name: present(detail.name) ? detail.name : '', row, status, timer: undefined };
  }

  function forget(item) {
    const index = pending.indexOf(item);
    if (index >= 0) {
      pending.splice(index, 1);
    }
  }

  function revealButton(text, revealLabel, token) {
    const button = document.createElement('button');
    button.type = 'button';
    Object.assign(button.style, BUTTON_STYLE);
    button.textContent = `${text} · ${revealLabel}`;
    button.addEventListener('click', () => {
      button.disabled = true;
      callNative('reveal_download', { token }).catch(() => {
        button.disabled = false;
      });
    });
    return button;
  }

  function removeRow(item, host) {
    item.row.remove();
    if (host.childElementCount > 0) {
      return;
    }
    host.remove();
    if (panel === host) {
      panel = null;
    }
    if (local && !currentPanel()) {
      callNative('hide_downloads').catch(() => {});
    }
  }

  function expire(item) {
    forget(item);
    const host = item.row.parentNode;
    if (!host || host !== currentPanel()) {
      return;
    }
    slide(host.childElementCount === 1 ? host : item.row, 'out');
    if (reducedMotion()) {
      removeRow(item, host);
    } else {
      setTimeout(() => removeRow(item, host), SLIDE_MS);
    }
  }

  function onStatus(event) {
    const detail = event.detail;
    if (!detail || typeof detail !== 'object' || !STATES.includes(detail.state)) {
      return;
    }
    const texts = textsFor(detail);
    if (!document.body) {
      return;
    }
    let host = currentPanel();
    if (!host) {
      host = panel = createPanel();
      document.body.append(host);
      slide(host, 'in');
    }
    let item = detail.state === 'started' ? undefined : pending.find((candidate) => candidate.id === detail.id);
    if (!item) {
      item = newItem(detail);
      host.append(item.row);
      if (detail.state === 'started') {
        pending.push(item);
      }
    }
    clearTimeout(item.timer);
    const label = texts[STATES.indexOf(detail.state)];
    const name = present(detail.name) ? detail.name : item.name;
    const text = name ? `${label}: ${name}` : label;
    if (local && detail.state === 'finished' && typeof detail.reveal === 'string') {
      item.status.replaceChildren(revealButton(text, texts[3], detail.reveal));
    } else {
      item.status.textContent = text;
    }
    if (detail.state !== 'started') {
      forget(item);
    }
    item.timer = setTimeout(() => expire(item), VISIBLE_FOR_MS);
  }

  window.addEventListener(STATUS_EVENT, onStatus);
  if (local) {
    callNative('downloads_ready').catch(() => {});
  }
})();
