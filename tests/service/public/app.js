// The service's own page script: interface texts and language, the authenticated request helper,
// the message text helpers used by translation, the page state with its web socket, and a little
// rendering. It runs on every service page.
'use strict';

const LANGUAGES = ['en', 'de', 'fr', 'es', 'it', 'ru'];
const LANGUAGE_KEY = 'quorvale-ui-lang';

const TEXTS = {
  en: {
    'translate.failed': 'The translation could not be loaded.',
    'install.button': 'Install app',
    'install.installedButton': 'Installed',
    'profile.title': 'Profile',
  },
  de: {
    'translate.failed': 'Die Übersetzung konnte nicht geladen werden.',
    'install.button': 'App installieren',
    'install.installedButton': 'Installiert',
    'profile.title': 'Profil',
  },
  fr: {
    'translate.failed': 'La traduction n’a pas pu être chargée.',
    'install.button': 'Installer l’application',
    'install.installedButton': 'Installée',
    'profile.title': 'Profil',
  },
  es: {
    'translate.failed': 'No se pudo cargar la traducción.',
    'install.button': 'Instalar la aplicación',
    'install.installedButton': 'Instalada',
    'profile.title': 'Perfil',
  },
  it: {
    'translate.failed': 'Impossibile caricare la traduzione.',
    'install.button': 'Installa l’app',
    'install.installedButton': 'Installata',
    'profile.title': 'Profilo',
  },
  ru: {
    'translate.failed': 'Не удалось загрузить перевод.',
    'install.button': 'Установить приложение',
    'install.installedButton': 'Установлено',
    'profile.title': 'Профиль',
  },
};

function storedLanguage() {
  try {
    const value = localStorage.getItem(LANGUAGE_KEY);
    return LANGUAGES.includes(value) ? value : null;
  } catch {
    return null;
  }
}

// Writing the attribute only when it changes matters: observers of `lang` would otherwise see a change
// on every read of the language.
function applyLanguage(language) {
  if (document.documentElement.lang !== language) document.documentElement.lang = language;
  for (const element of document.querySelectorAll('[data-i18n]')) {
    const text = window.t(element.getAttribute('data-i18n'));
    if (element.textContent !== text) element.textContent = text;
  }
}

window.I18n = {
  languages: LANGUAGES.slice(),
  getLanguage() {
    const language = storedLanguage() || 'en';
    if (document.documentElement.lang !== language) document.documentElement.lang = language;
    return language;
  },
  setLanguage(language) {
    if (!LANGUAGES.includes(language)) throw new Error(`Unsupported language: ${language}`);
    try {
      localStorage.setItem(LANGUAGE_KEY, language);
    } catch {
      // Storage switched off: the language holds for this page only.
    }
    applyLanguage(language);
  },
};

window.t = function t(key) {
  const language = document.documentElement.lang;
  const texts = TEXTS[language] || TEXTS.en;
  return texts[key] || TEXTS.en[key] || key;
};

// Requests to the service itself only; answers are JSON. `options.signal` aborts the request.
window.api = async function api(path, options = {}) {
  const url = new URL(path, location.origin);
  if (url.origin !== location.origin) throw new Error(`Not a service address: ${path}`);
  const init = {
    method: options.method || 'GET',
    headers: { Accept: 'application/json' },
    credentials: 'same-origin',
    signal: options.signal,
  };
  if (options.body !== undefined) {
    init.headers['Content-Type'] = 'application/json';
    init.body = typeof options.body === 'string' ? options.body : JSON.stringify(options.body);
  }
  const response = await window.fetch(url, init);
  const data = await response.json().catch(() => null);
  if (!response.ok) throw new Error((data && data.error) || `Request failed with status ${response.status}`);
  return data;
};

window.messagePlainText = function messagePlainText(message) {
  return message && typeof message.text === 'string' ? message.text : '';
};

// The service translates a file message by its caption, or by its file name when it has none.
window.translationSourceText = function translationSourceText(message) {
  if (!message) return '';
  if (typeof message.communityText === 'string') return message.communityText;
  return window.messagePlainText(message) || message.mediaName || '';
};

window.detectSourceLanguage = async function detectSourceLanguage(text) {
  const value = String(text || '');
  if (/[а-яё]/i.test(value)) return 'ru';
  if (/[äöüß]/i.test(value)) return 'de';
  return 'en';
};

window.translateOnDevice = async function translateOnDevice(text, target) {
  return `[${target || window.I18n.getLanguage()}] ${text}`;
};

function readInitialState() {
  const element = document.getElementById('quorvale-initial-state');
  try {
    return element ? JSON.parse(element.textContent) : {};
  } catch {
    return {};
  }
}

function openSocket() {
  if (typeof WebSocket !== 'function') return null;
  try {
    return new WebSocket(`${location.protocol === 'http:' ? 'ws' : 'wss'}://${location.host}/ws`);
  } catch {
    return null;
  }
}

const initial = readInitialState();

let state = {
  me: { id: 1, name: 'Demo user' },
  musicPlaylistsEnabled: true,
  conversations: Array.isArray(initial.conversations) ? initial.conversations : [],
  messages: Array.isArray(initial.messages) ? initial.messages : [],
  activeId: initial.activeId ?? null,
  ws: openSocket(),
};

function renderConversations() {
  const list = document.getElementById('conversation-list');
  if (!list) return;
  list.replaceChildren(...state.conversations.map((conversation) => {
    const item = document.createElement('li');
    item.id = `conversation-${conversation.id}`;
    const last = conversation.lastMessage;
    item.textContent = `${conversation.title || `Conversation ${conversation.id}`}: ${last ? window.messagePlainText(last) || last.mediaName || '' : ''}`;
    return item;
  }));
}

function onSocketMessage(event) {
  let data;
  try {
    data = JSON.parse(event.data);
  } catch {
    return;
  }
  if (!data || data.type !== 'message' || !data.message) return;
  const conversation = state.conversations.find((c) => c.id === data.message.conversationId);
  if (conversation) conversation.lastMessage = data.message;
  if (data.message.conversationId === state.activeId) state.messages.push(data.message);
  renderConversations();
}

if (state.ws) state.ws.addEventListener('message', onSocketMessage);

const popupButton = document.getElementById('button-open');
if (popupButton) popupButton.addEventListener('click', () => window.open('https://example.org/popup'));

applyLanguage(window.I18n.getLanguage());
renderConversations();

// Reports where the links and buttons are (client-area CSS pixels) for tests that click them.
function reportLayout() {
  const layout = {};
  for (const element of document.querySelectorAll('[id^="link-"], [id^="button-"]')) {
    const box = element.getBoundingClientRect();
    layout[element.id] = [Math.round(box.left), Math.round(box.top), Math.round(box.width), Math.round(box.height)];
  }
  fetch('/api/layout', { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(layout) })
    .catch(() => {});
}
window.addEventListener('load', () => requestAnimationFrame(reportLayout));
