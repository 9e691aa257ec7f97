// Publishes a small read-only description of the desktop client, so that the
// service's pages (and the later page scripts) can tell they run inside it.
(() => {
  'use strict';

  const SERVICE_ORIGIN = '@QUORVALE_SERVICE_ORIGIN@';
  const CLIENT_VERSION = '@QUORVALE_VERSION@';

  if (location.origin !== SERVICE_ORIGIN || window.top !== window) {
    return;
  }

  Object.defineProperty(window, '__QUORVALE_CLIENT__', {
    value: Object.freeze({ kind: 'desktop', version: CLIENT_VERSION }),
    writable: false,
    configurable: false,
  });
})();
