// Gives the service the language chosen for the client as its first interface
// language. A language that the user or the service already stored wins.
(() => {
  'use strict';

  const SERVICE_ORIGIN = '@QUORVALE_SERVICE_ORIGIN@';
  const STORAGE_KEY = 'quorvale-ui-lang';
  // The client writes the language code here, as a JSON string, when it opens the service window.
  const language = "@QUORVALE_SEED_LANGUAGE@";

  if (location.origin !== SERVICE_ORIGIN) {
    return;
  }

  try {
    const storage = window.localStorage;
    if (storage.getItem(STORAGE_KEY) === null) {
      storage.setItem(STORAGE_KEY, language);
    }
  } catch {
    // Storage that is switched off or full: the service keeps its own default.
  }
})();
