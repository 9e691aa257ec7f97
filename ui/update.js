// The update prompt: shows the newer version and opens the download page on request.
(function () {
  'use strict';

  // Per language: heading, message ({new} and {old} stand for the versions), instruction,
  // "later" button, "download" button, and the message shown when the download page did not open.
  const TEXTS = {
    en: [
      'Update available',
      'Version {new} is available. You have {old}.',
      'Open the download page, then run the installer to update Quorvale.',
      'Later',
      'Open downloads',
      'Could not open the download page. Please try again.',
    ],
    de: [
      'Update verfügbar',
      'Version {new} ist verfügbar. Installiert ist {old}.',
      'Öffne die Downloadseite und führe das Installationsprogramm aus, um Quorvale zu aktualisieren.',
      'Später',
      'Downloads öffnen',
      'Die Downloadseite konnte nicht geöffnet werden. Bitte erneut versuchen.',
    ],
    fr: [
      'Mise à jour disponible',
      'La version {new} est disponible. Vous utilisez {old}.',
      'Ouvrez la page de téléchargement, puis lancez le programme d’installation pour mettre à jour Quorvale.',
      'Plus tard',
      'Ouvrir les téléchargements',
      'Impossible d’ouvrir la page de téléchargement. Réessayez.',
    ],
    es: [
      'Actualización disponible',
      'La versión {new} está disponible. Tienes la {old}.',
      'Abre la página de descargas y ejecuta el instalador para actualizar Quorvale.',
      'Más tarde',
      'Abrir descargas',
      'No se pudo abrir la página de descargas. Inténtalo de nuevo.',
    ],
    it: [
      'Aggiornamento disponibile',
      'È disponibile la versione {new}. Hai la {old}.',
      'Apri la pagina dei download, poi esegui il programma di installazione per aggiornare Quorvale.',
      'Più tardi',
      'Apri download',
      'Impossibile aprire la pagina dei download. Riprova.',
    ],
    ru: [
      'Доступно обновление',
      'Доступна версия {new}. У вас установлена {old}.',
      'Откройте страницу загрузок и запустите установщик, чтобы обновить Quorvale.',
      'Позже',
      'Открыть загрузки',
      'Не удалось открыть страницу загрузок. Повторите попытку.',
    ],
  };

  function isBlank(value) {
    return value === undefined || value === null || value === '';
  }

  function chooseLanguage(answered) {
    const tag = !isBlank(answered) ? String(answered) : navigator.language || 'en';
    const code = tag.replace(/_/g, '-').split('-')[0].toLowerCase();
    return Object.prototype.hasOwnProperty.call(TEXTS, code) ? code : 'en';
  }

  // A replacer function keeps "$" sequences in a version text literal.
  function fillVersions(template, available, installed) {
    return template
      .replace('{new}', () => String(available))
      .replace('{old}', () => String(installed));
  }

  async function load() {
    const bridge = window.QUORVALE_BRIDGE;
    const core = bridge && bridge.core;
    if (!core || typeof core.invoke !== 'function') {
      return;
    }

    let info;
    try {
      info = await core.invoke('update_info');
    } catch {
      return;
    }

    if (!info || isBlank(info.available)) {
      try {
        await core.invoke('dismiss_update');
      } catch {
        // Nothing to show either way.
      }
      return;
    }

    const language = chooseLanguage(info.language);
    const texts = TEXTS[language];
    document.documentElement.lang = language;

    const message = document.getElementById('message');
    const later = document.getElementById('later');
    const download = document.getElementById('download');
    document.getElementById('title').textContent = texts[0];
    message.textContent = fillVersions(texts[1], info.available, info.installed);
    document.getElementById('instruction').textContent = texts[2];
    later.textContent = texts[3];
    download.textContent = texts[4];

    later.addEventListener('click', async () => {
      try {
        await core.invoke('dismiss_update');
      } catch {
        // The prompt simply stays open.
      }
    });

    download.addEventListener('click', async () => {
      download.disabled = true;
      try {
        await core.invoke('open_update_downloads');
      } catch {
        message.textContent = texts[5];
        download.disabled = false;
        // Disabling the button took the focus away: give it back for a second try.
        download.focus();
      }
    });

    later.focus();
  }

  load();
})();
