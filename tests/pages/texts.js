'use strict';
// Every text the start page and the update prompt show, in the six languages, written out here on
// their own (not read from the pages' files) so that a text missing or wrong in a page fails.

const HOST = 'quorvale.app';

const START_PAGE = {
  en: {
    eyebrow: 'YOUR COMMUNITY, CLOSER',
    intro: 'Your conversations. Your people. A place to stay connected.',
    hint: 'Sign in with your existing Quorvale account. An internet connection is required.',
    desktop: 'Desktop',
    connect: 'Open Quorvale',
    connecting: 'Connecting to Quorvale…',
    retry: `If Quorvale does not load, check your internet connection and try again. You can also visit ${HOST} in your browser.`,
    error: 'Could not open Quorvale. Please try again.',
    native: 'Open this launcher in the Quorvale desktop app.',
  },
  de: {
    eyebrow: 'DEINE GEMEINSCHAFT, NÄHER',
    intro: 'Deine Gespräche. Deine Menschen. Ein Ort, um verbunden zu bleiben.',
    hint: 'Melde dich mit deinem bestehenden Quorvale-Konto an. Eine Internetverbindung ist erforderlich.',
    desktop: 'Desktop',
    connect: 'Quorvale öffnen',
    connecting: 'Verbindung zu Quorvale wird hergestellt…',
    retry: `Wenn Quorvale nicht lädt, prüfe deine Internetverbindung und versuche es erneut. Du kannst ${HOST} auch in deinem Browser öffnen.`,
    error: 'Quorvale konnte nicht geöffnet werden. Bitte versuche es erneut.',
    native: 'Öffne diese Startseite in der Quorvale-Desktop-App.',
  },
  fr: {
    eyebrow: 'VOTRE COMMUNAUTÉ, PLUS PROCHE',
    intro: 'Vos conversations. Vos proches. Un lieu pour garder le contact.',
    hint: 'Connectez-vous avec votre compte Quorvale existant. Une connexion Internet est nécessaire.',
    desktop: 'Bureau',
    connect: 'Ouvrir Quorvale',
    connecting: 'Connexion à Quorvale…',
    retry: `Si Quorvale ne se charge pas, vérifiez votre connexion Internet et réessayez. Vous pouvez aussi ouvrir ${HOST} dans votre navigateur.`,
    error: 'Impossible d’ouvrir Quorvale. Veuillez réessayer.',
    native: 'Ouvrez cet écran dans l’application de bureau Quorvale.',
  },
  es: {
    eyebrow: 'TU COMUNIDAD, MÁS CERCA',
    intro: 'Tus conversaciones. Tu gente. Un lugar para seguir en contacto.',
    hint: 'Inicia sesión con tu cuenta de Quorvale. Se necesita conexión a Internet.',
    desktop: 'Escritorio',
    connect: 'Abrir Quorvale',
    connecting: 'Conectando con Quorvale…',
    retry: `Si Quorvale no carga, comprueba tu conexión a Internet e inténtalo de nuevo. También puedes abrir ${HOST} en tu navegador.`,
    error: 'No se pudo abrir Quorvale. Inténtalo de nuevo.',
    native: 'Abre esta pantalla en la aplicación de escritorio Quorvale.',
  },
  it: {
    eyebrow: 'LA TUA COMUNITÀ, PIÙ VICINA',
    intro: 'Le tue conversazioni. Le tue persone. Un luogo per restare in contatto.',
    hint: 'Accedi con il tuo account Quorvale esistente. È necessaria una connessione Internet.',
    desktop: 'Desktop',
    connect: 'Apri Quorvale',
    connecting: 'Connessione a Quorvale…',
    retry: `Se Quorvale non si carica, controlla la connessione Internet e riprova. Puoi anche aprire ${HOST} nel browser.`,
    error: 'Impossibile aprire Quorvale. Riprova.',
    native: 'Apri questa schermata nell’app desktop Quorvale.',
  },
  ru: {
    eyebrow: 'ВАШЕ СООБЩЕСТВО СТАЛО БЛИЖЕ',
    intro: 'Ваши разговоры. Ваши близкие. Место, где можно оставаться на связи.',
    hint: 'Войдите с существующей учётной записью Quorvale. Требуется подключение к Интернету.',
    desktop: 'Для компьютера',
    connect: 'Открыть Quorvale',
    connecting: 'Подключение к Quorvale…',
    retry: `Если Quorvale не загружается, проверьте подключение к Интернету и повторите попытку. Вы также можете открыть ${HOST} в браузере.`,
    error: 'Не удалось открыть Quorvale. Повторите попытку.',
    native: 'Откройте этот экран в приложении Quorvale для компьютера.',
  },
};

// The update prompt's texts by name; `message` with {new} and {old} for the two versions.
const PROMPT = {
  en: {
    title: 'Update available',
    message: 'Version {new} is available. You have {old}.',
    instruction: 'Open the download page, then run the installer to update Quorvale.',
    later: 'Later',
    download: 'Open downloads',
    failed: 'Could not open the download page. Please try again.',
  },
  de: {
    title: 'Update verfügbar',
    message: 'Version {new} ist verfügbar. Installiert ist {old}.',
    instruction: 'Öffne die Downloadseite und führe das Installationsprogramm aus, um Quorvale zu aktualisieren.',
    later: 'Später',
    download: 'Downloads öffnen',
    failed: 'Die Downloadseite konnte nicht geöffnet werden. Bitte erneut versuchen.',
  },
  fr: {
    title: 'Mise à jour disponible',
    message: 'La version {new} est disponible. Vous utilisez {old}.',
    instruction: 'Ouvrez la page de téléchargement, puis lancez le programme d’installation pour mettre à jour Quorvale.',
    later: 'Plus tard',
    download: 'Ouvrir les téléchargements',
    failed: 'Impossible d’ouvrir la page de téléchargement. Réessayez.',
  },
  es: {
    title: 'Actualización disponible',
    message: 'La versión {new} está disponible. Tienes la {old}.',
    instruction: 'Abre la página de descargas y ejecuta el instalador para actualizar Quorvale.',
    later: 'Más tarde',
    download: 'Abrir descargas',
    failed: 'No se pudo abrir la página de descargas. Inténtalo de nuevo.',
  },
  it: {
    title: 'Aggiornamento disponibile',
    message: 'È disponibile la versione {new}. Hai la {old}.',
    instruction: 'Apri la pagina dei download, poi esegui il programma di installazione per aggiornare Quorvale.',
    later: 'Più tardi',
    download: 'Apri download',
    failed: 'Impossibile aprire la pagina dei download. Riprova.',
  },
  ru: {
    title: 'Доступно обновление',
    message: 'Доступна версия {new}. У вас установлена {old}.',
    instruction: 'Откройте страницу загрузок и запустите установщик, чтобы обновить Quorvale.',
    later: 'Позже',
    download: 'Открыть загрузки',
    failed: 'Не удалось открыть страницу загрузок. Повторите попытку.',
  },
};

const LANGUAGES = Object.keys(START_PAGE);

// The English texts that a page in `language` must not show: all but those the two share.
function englishOnly(table, language) {
  return Object.keys(table.en).filter((key) => table.en[key] !== table[language][key]).map((key) => table.en[key]);
}

module.exports = { HOST, START_PAGE, PROMPT, LANGUAGES, englishOnly };
