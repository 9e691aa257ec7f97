// Texts of the start page in the six languages the client speaks.
(function () {
  'use strict';

  const SERVICE_HOST = '@QUORVALE_SERVICE_HOST@';

  window.QUORVALE_TRANSLATIONS = {
    en: {
      eyebrow: 'YOUR COMMUNITY, CLOSER',
      intro: 'Your conversations. Your people. A place to stay connected.',
      hint: 'Sign in with your existing Quorvale account. An internet connection is required.',
      desktop: 'Desktop',
      connect: 'Open Quorvale',
      connecting: 'Connecting to Quorvale…',
      retry: 'If Quorvale does not load, check your internet connection and try again. You can also visit ' +
        SERVICE_HOST + ' in your browser.',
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
      retry: 'Wenn Quorvale nicht lädt, prüfe deine Internetverbindung und versuche es erneut. Du kannst ' +
        SERVICE_HOST + ' auch in deinem Browser öffnen.',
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
      retry: 'Si Quorvale ne se charge pas, vérifiez votre connexion Internet et réessayez. Vous pouvez aussi ouvrir ' +
        SERVICE_HOST + ' dans votre navigateur.',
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
      retry: 'Si Quorvale no carga, comprueba tu conexión a Internet e inténtalo de nuevo. También puedes abrir ' +
        SERVICE_HOST + ' en tu navegador.',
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
      retry: 'Se Quorvale non si carica, controlla la connessione Internet e riprova. Puoi anche aprire ' +
        SERVICE_HOST + ' nel browser.',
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
      retry: 'Если Quorvale не загружается, проверьте подключение к Интернету и повторите попытку. ' +
        'Вы также можете открыть ' + SERVICE_HOST + ' в браузере.',
      error: 'Не удалось открыть Quorvale. Повторите попытку.',
      native: 'Откройте этот экран в приложении Quorvale для компьютера.',
    },
  };
})();
